/*
 * Launches the school server as a child with its standard output on a pipe, learns the port and
 * control token from the lines it prints, and then talks to it over loopback HTTP. The constructor
 * returns only once both values are known, so request and the fault calls built on it can use
 * them. From then on a thread reads the pipe until it ends. stop ends the child first, which lets
 * that thread finish and be joined before the descriptor is closed.
 */
#include "support/school_server_process.hpp"

#include "core/json_fields.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace orp::testing {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(60);

// Closes a descriptor when leaving scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// send may take only part of the data, so the loop goes on from the first unsent byte. With
// MSG_NOSIGNAL a connection closed by the server becomes a false return; otherwise SIGPIPE would
// end the test process.
bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string jsonQuote(const std::string& text) {
  std::string out;
  fields::appendJsonString(out, text);
  return out;
}

namespace {

// $ORP_BINARY_DIR when CTest sets it, else the build folder that holds this test executable.
std::string serverBinary() {
  const std::string relative = "/tools/school-server/school-server";
  if (const char* dir = std::getenv("ORP_BINARY_DIR"); dir != nullptr && *dir != '\0') {
    return dir + relative;
  }
  std::error_code ec;
  // Climbs from the executable's folder towards the root and takes the first ancestor that holds
  // the server: a test in build/tests finds build/tools/school-server/school-server. When the link
  // cannot be read, ec skips the loop.
  auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir.string() + relative)) return dir.string() + relative;
  }
  throw std::runtime_error("school-server not found: set ORP_BINARY_DIR to the build folder");
}

}  // namespace

SchoolServerProcess::SchoolServerProcess(std::vector<std::string> extraArgs) {
  const std::string binary = serverBinary();
  std::vector<std::string> args{binary, "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // These pointers lead into the strings of args, so args must not change before the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of the child; only the copy made by adddup2 below, its standard
  // output, stays open there.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // Only the read end is kept: with the parent's write end still open, a read would never report
  // the end after the child exits.
  stdoutFd_ = pipeFds[0];
  // posix_spawn returns the error number itself. The destructor does not run when a constructor
  // throws, so each failure from here on cleans up by hand.
  if (rc != 0) {
    ::close(stdoutFd_);
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
  }

  // Read the banner until both the port and the control token are known.
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (port_ == 0 || controlToken_.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{stdoutFd_, POLLIN, 0};
    // Each wait gets only what remains of the limit, so output that trickles in cannot extend it.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      stop();
      throw std::runtime_error("school server did not start in time");
    }
    char chunk[4096];
    ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
    if (n <= 0) {
      stop();
      throw std::runtime_error("school server exited before listening");
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t eol;
    // A read can stop in the middle of a line; the unfinished part stays in buffer for the next
    // chunk.
    while ((eol = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, eol);
      buffer.erase(0, eol + 1);
      const std::string listening = "listening on 127.0.0.1:";
      const std::string token = "control token ";
      if (line.rfind(listening, 0) == 0) port_ = std::atoi(line.c_str() + listening.size());
      if (line.rfind(token, 0) == 0) controlToken_ = line.substr(token.size());
    }
  }
  // Keep reading so the server never blocks on a full pipe.
  drain_ = std::thread([fd = stdoutFd_] {
    char chunk[4096];
    while (::read(fd, chunk, sizeof chunk) > 0) {
    }
  });
}

SchoolServerProcess::~SchoolServerProcess() {
  stop();
}

// Can be called again: the second call finds nothing to stop and returns -1. Otherwise the result
// is the raw waitpid status, to be read with WIFEXITED and its kin.
int SchoolServerProcess::stop() {
  int status = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_ || done < 0) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(10000);
    }
    pid_ = -1;
  }
  // The join comes before the close because the thread still reads this descriptor, whose number
  // could be reused once it is closed.
  if (drain_.joinable()) drain_.join();
  if (stdoutFd_ >= 0) {
    ::close(stdoutFd_);
    stdoutFd_ = -1;
  }
  return status;
}

SchoolServerProcess::Reply SchoolServerProcess::request(const std::string& method,
                                                        const std::string& target,
                                                        const std::string& body,
                                                        const std::string& bearer) const {
  Reply reply;
  Fd sock{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return reply;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return reply;
  // Asking for "Connection: close" lets the receive loop take the end of the stream as the end of
  // the answer.
  std::string head = method + " " + target +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                     "\r\nConnection: close\r\nAccept: application/json\r\n"
                     "Content-Type: application/json\r\nX-Control-Token: " +
                     controlToken_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!bearer.empty()) head += "Authorization: Bearer " + bearer + "\r\n";
  if (!sendAll(sock.fd, head + "\r\n" + body)) return reply;
  std::string raw;
  char chunk[65536];
  ssize_t n;
  while ((n = ::recv(sock.fd, chunk, sizeof chunk, 0)) > 0)
    raw.append(chunk, static_cast<std::size_t>(n));
  std::size_t split = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || split == std::string::npos) return reply;
  // In "HTTP/1.1 200 OK" the status digits start at index 9.
  reply.status = std::atoi(raw.c_str() + 9);
  std::string headers = raw.substr(0, split);
  reply.body = raw.substr(split + 4);
  // Chunked answers are joined back into one body.
  for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (headers.find("transfer-encoding: chunked") != std::string::npos) {
    std::string joined;
    std::size_t pos = 0;
    // Each chunk is a hexadecimal size, a line end, the data and a line end. For
    // "5\r\nhello\r\n0\r\n\r\n", lineEnd is 1, the data starts at 3 and pos moves to 10, where
    // size 0 ends the loop.
    while (pos < reply.body.size()) {
      std::size_t lineEnd = reply.body.find("\r\n", pos);
      if (lineEnd == std::string::npos) break;
      std::size_t size = std::strtoul(reply.body.c_str() + pos, nullptr, 16);
      if (size == 0) break;
      joined += reply.body.substr(lineEnd + 2, size);
      pos = lineEnd + 2 + size + 2;
    }
    reply.body = std::move(joined);
  }
  return reply;
}

// The texts go through jsonQuote, so a fault body that is itself JSON keeps its quotes intact.
bool SchoolServerProcess::setFault(const ServerFault& fault) {
  std::string body =
      "{\"path\":" + jsonQuote(fault.path) + ",\"method\":" + jsonQuote(fault.method) +
      ",\"delay_ms\":" + std::to_string(fault.delayMs) +
      ",\"status\":" + std::to_string(fault.status) + ",\"body\":" + jsonQuote(fault.body) +
      ",\"content_type\":" + jsonQuote(fault.contentType) + ",\"mode\":" + jsonQuote(fault.mode) +
      ",\"times\":" + std::to_string(fault.times) +
      ",\"entity_type\":" + jsonQuote(fault.entityType) + ",\"file\":" + jsonQuote(fault.file) +
      "}";
  return request("POST", "/__control/fault", body).status == 200;
}

bool SchoolServerProcess::resetFaults() {
  return request("POST", "/__control/reset", "{}").status == 200;
}

}  // namespace orp::testing
