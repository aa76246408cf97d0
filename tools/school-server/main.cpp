// The reference school server: answers the Desktop API with generated demo data.
#include "generator.hpp"
#include "options.hpp"
#include "server.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace {

using namespace orp::school;

// A temporary database file, removed with its WAL companions when the server stops.
class TemporaryDatabase {
 public:
  TemporaryDatabase() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orp-school-server-XXXXXX").string();
    // mkstemp overwrites the six X characters in place, so pattern must be a writable string and
    // holds the real file name only after this call.
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary database file");
    // Only the name is kept; the storage opens the file by path, and the file left on disk keeps
    // that name taken.
    close(fd);
    path_ = pattern;
  }
  ~TemporaryDatabase() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and a companion that was never
    // created is simply passed over.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The order of the locals matters: temporary is declared before the storage and the server, so it
// is destroyed after them and the files go only once their owners are gone.
int serve(const Options& options) {
  std::unique_ptr<TemporaryDatabase> temporary;
  std::string path = options.dbPath;
  if (path.empty()) {
    temporary = std::make_unique<TemporaryDatabase>();
    path = temporary->path();
  }
  auto storage = Storage::open(path);
  if (!storage) {
    std::cerr << "school-server: " << storage.error().message << '\n';
    return 1;
  }
  // A temporary database does not outlive the process: waiting for the disk buys nothing.
  if (temporary) storage->db().exec("PRAGMA synchronous=OFF");
  // A database that already holds data is served as it is, so the generation options do not alter
  // it.
  if (storage->isEmpty()) {
    auto start = std::chrono::steady_clock::now();
    generateDemoData(*storage, options.generation);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::cerr << "school-server: demo school generated in " << ms << " ms ("
              << storage->meta("size").value_or("") << ")\n";
  } else {
    std::cerr << "school-server: using the existing data of " << path << '\n';
  }

  // Signals are taken by one thread; every other thread (the HTTP pool) inherits the block.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The block has to come before any thread starts, since threads copy the mask of their creator;
  // an unblocked SIGTERM could end the process instead of reaching sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then returns an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // The storage is moved into the server here, so later code must go through server.
  SchoolServer server(std::move(*storage), options.server);
  auto warmStart = std::chrono::steady_clock::now();
  server.warmUp();
  std::cerr << "school-server: catalogs prepared in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - warmStart)
                   .count()
            << " ms\n";
  auto port = server.bind();
  if (!port) {
    std::cerr << "school-server: " << port.error().message << '\n';
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << *port << '\n'
            << "control token " << options.server.controlToken << '\n';
  // A password supplied by the user is never printed, only where it came from.
  if (options.demoPasswordSource == "default") {
    std::cout << "demo password " << options.generation.demoPassword << '\n';
  } else {
    std::cout << "demo password (set by " << options.demoPasswordSource << ")\n";
  }
  for (const auto& login : demoLogins()) {
    std::cout << "demo login " << login.email << " / " << login.telephone << " — " << login.role
              << '\n';
  }
  // run() blocks, and a piped stdout is buffered, so without the flush a parent process could wait
  // for these lines indefinitely.
  std::cout << std::flush;

  std::thread signalThread([&server, stopSignals] {
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  });
  const bool ok = server.run();
  // Wake the signal thread when the server ended on its own.
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  std::cerr << "school-server: stopped\n";
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* env = std::getenv("ORP_DEMO_PASSWORD");
  // A std::string cannot be built from null, so an unset variable is passed as empty text.
  auto options = parseOptions(args, env ? env : "");
  if (!options) {
    std::cerr << "school-server: " << options.error().message << "\n\n" << usage();
    return 2;
  }
  if (options->help) {
    std::cout << usage();
    return 0;
  }
  // Catching here guarantees that the stack unwinds, so the temporary database is removed on an
  // exception too.
  try {
    return serve(*options);
  } catch (const std::exception& e) {
    std::cerr << "school-server: " << e.what() << '\n';
    return 1;
  }
}
