#pragma once
// The Desktop API over HTTP on 127.0.0.1, with the version file, images, the discovery page and
// the loopback control endpoints for fault injection.
#include "faults.hpp"
#include "storage.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orp::school {

struct ServerSettings {
  int port = 8787;
  std::string controlToken;
  std::string publishedVersion = "1.0.6";
  int publishedVersionCode = 5;
  bool updateRequired = false;
};

class SchoolServer {
 public:
  SchoolServer(Storage storage, ServerSettings settings);
  ~SchoolServer();
  SchoolServer(const SchoolServer&) = delete;
  SchoolServer& operator=(const SchoolServer&) = delete;

  // Builds the current year's catalog of every school now, so that no client waits for it.
  void warmUp();
  // Binds 127.0.0.1 (port 0 = any free port) and returns the port.
  Result<int> bind();
  // Serves until stop(); returns false when the server failed.
  bool run();
  // Safe from any thread; cuts injected delays short.
  void stop();

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Session;
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  void routes();
  void api(const std::string& method, const std::string& pattern, Handler handler);
  void control(const std::string& method, const std::string& pattern, Handler handler);
  bool sleepFor(int ms);
  std::optional<Session> authenticate(const httplib::Request& req, httplib::Response& res);

  void branding(const httplib::Request&, httplib::Response&);
  void login(const httplib::Request&, httplib::Response&);
  void logout(const httplib::Request&, httplib::Response&);
  void bootstrap(const httplib::Request&, httplib::Response&);
  void syncStatus(const httplib::Request&, httplib::Response&);
  void heartbeat(const httplib::Request&, httplib::Response&);
  void push(const httplib::Request&, httplib::Response&);
  void resultsList(const httplib::Request&, httplib::Response&);
  void studentResult(const httplib::Request&, httplib::Response&);
  void coupons(const httplib::Request&, httplib::Response&);
  void reportCard(const httplib::Request&, httplib::Response&);
  void receipt(const httplib::Request&, httplib::Response&);
  void versionFile(const httplib::Request&, httplib::Response&);

  json::object brandingObject() const;
  json::object schoolView(std::int64_t schoolId);
  json::array yearsOf(std::int64_t schoolId);
  // The catalog document in pieces (one per list), each built once and kept until a push
  // writes to that list.
  using CatalogParts = std::vector<std::shared_ptr<const std::string>>;
  CatalogParts catalogParts(std::int64_t schoolId, std::int64_t yearId);

  std::unique_ptr<httplib::Server> http_;
  ServerSettings settings_;
  int port_ = 0;
  std::uint64_t seed_ = 0;

  std::mutex dataMutex_;  // guards storage_ and the catalog cache
  Storage storage_;
  std::map<std::pair<std::int64_t, std::int64_t>, CatalogParts> catalogs_;

  FaultTable faults_;
  // Every API request as path and query, for tests that count what a screen asked for.
  std::mutex requestLogMutex_;
  std::vector<std::pair<std::string, std::string>> requestLog_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
};

}  // namespace orp::school
