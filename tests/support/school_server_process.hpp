#pragma once
// Runs the reference school server as a child process for a test: a free loopback port, its
// control token, fault injection, and SIGTERM at the end. Standard library and POSIX only,
// since this file is built into every test executable.
#include <sys/types.h>
#include <string>
#include <thread>
#include <vector>

namespace orp::testing {

// One injected fault; see tools/school-server/README.md for the modes.
struct ServerFault {
  std::string path;    // "/api/desktop/sync/push" (or "/desktop/sync/push"); "*" suffix = prefix
  std::string method;  // empty = any method
  int delayMs = 0;     // wait before answering (any mode)
  int status = 0;      // status of mode "status" or "empty"
  std::string body;    // body of mode "status" (or "non_json", "malformed")
  std::string contentType;
  std::string mode;        // "delay", "status", "empty", "non_json", "malformed", "drop",
                           // "drop_after_apply", "refuse", "file"; empty = "status"/"empty" with a
                           // status, else "delay"
  int times = 0;           // requests affected; 0 = until reset
  std::string entityType;  // mode "refuse": the entity type refused (empty = every one)
  std::string file;        // mode "file": absolute path of the file served as the answer
};

class SchoolServerProcess {
 public:
  // Starts $ORP_BINARY_DIR/tools/school-server/school-server --port 0 plus extraArgs and
  // waits until it listens. Throws std::runtime_error when it cannot start.
  explicit SchoolServerProcess(std::vector<std::string> extraArgs = {});
  ~SchoolServerProcess();
  SchoolServerProcess(const SchoolServerProcess&) = delete;
  SchoolServerProcess& operator=(const SchoolServerProcess&) = delete;

  int port() const { return port_; }
  const std::string& controlToken() const { return controlToken_; }
  // The client's API base URL: "http://127.0.0.1:PORT/api".
  std::string baseUrl() const { return rootUrl() + "/api"; }
  std::string rootUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  static const char* demoPassword() { return "orp-demo-2025"; }

  // Each returns true when the server accepted the request.
  bool setFault(const ServerFault& fault);
  bool resetFaults();

  struct Reply {
    int status = 0;  // 0 when no answer came
    std::string body;
  };
  // A small blocking HTTP request to the server (control endpoints carry the token).
  Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                const std::string& bearer = {}) const;

  // Stops the server now (SIGTERM, then SIGKILL after 5 s); returns its exit status.
  int stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string controlToken_;
  int stdoutFd_ = -1;
  std::thread drain_;
};

// JSON string literal of a text (quotes and escapes), for hand-built request bodies.
std::string jsonQuote(const std::string& text);

}  // namespace orp::testing
