#pragma once
// A school server stand-in on a loopback port, answering every request with the test's reply.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orp::api::testing {

struct SeenRequest {
  std::string method, target, body;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<absent>") : it->second;
  }
};

class LoopbackServer {
 public:
  using Reply = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit LoopbackServer(Reply reply) : reply_(std::move(reply)) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        seen_ = {req.method, req.target, req.body, req.headers};
      }
      reply_(req, res);
    };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the accept loop runs would be missed and leave the thread in accept().
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~LoopbackServer() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string apiBase() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }

  SeenRequest last() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // For a reply that must not answer in time: waits until the test ends (at most 10 s).
  void hang() {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, std::chrono::seconds(10), [this] { return isReleased_; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    isReleased_ = true;
    released_.notify_all();
  }

 private:
  Reply reply_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool isReleased_ = false;
  SeenRequest seen_;
};

// A loopback port nobody listens on: bound, read, then closed again.
inline int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace orp::api::testing
