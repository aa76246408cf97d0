/*
 * Serves the school API, its documents and a control channel for tests over HTTP on the loopback
 * address. The constructor registers the routes; bind() must then come before run(), which blocks
 * until stop(). API requests pass through one wrapper that logs them and may inject a fault, and
 * handlers that need a session then call authenticate(), which sends the 401 itself. Storage and
 * the cached catalog lists are shared by the worker threads under dataMutex_: push() writes and
 * drops stale lists within one hold of it, while bootstrap() collects the cached texts under it
 * and streams them after releasing it.
 */
#include "server.hpp"

#include "catalog.hpp"
#include "crypto.hpp"
#include "documents.hpp"
#include "generator.hpp"
#include "push.hpp"
#include "results.hpp"
#include "school_model.hpp"

#include <httplib.h>
#include <cctype>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

namespace orp::school {

namespace {

// The refusal message in push() spells this number out, so the two must change together.
constexpr std::size_t kMaxOperationsPerPush = 200;
constexpr const char* kJson = "application/json";
constexpr const char* kHtml = "text/html; charset=utf-8";
// Marks an answer as injected. The error handler set in routes() leaves such an answer alone even
// when its body is empty, which an empty-body fault depends on.
constexpr const char* kFaultHeader = "X-Orp-Fault";

// Streams a file as the answer, a slice at a time, so that a test can send a body far larger
// than the server would hold in memory.
void serveFile(const Fault& fault, httplib::Response& res) {
  std::error_code ec;
  // The overload with an error code does not throw; a missing file is reported below as a 500 with
  // a readable message.
  const auto size = std::filesystem::file_size(fault.file, ec);
  // Shared because the content provider runs after this function has returned, and because a
  // stream cannot be copied into the callback while a pointer can.
  auto in = std::make_shared<std::ifstream>(fault.file, std::ios::binary);
  res.set_header(kFaultHeader, "1");
  if (ec || !*in) {
    res.status = 500;
    res.set_content("Fichier de panne illisible : " + fault.file, "text/plain; charset=utf-8");
    return;
  }
  // A status of 0 in the fault means that none was chosen.
  res.status = fault.status != 0 ? fault.status : 200;
  res.set_content_provider(static_cast<std::size_t>(size),
                           fault.contentType.empty() ? kJson : fault.contentType.c_str(),
                           [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // At most 64 KiB (1 << 16 = 65,536 bytes) per call. The library calls
                             // again with a higher offset until the announced size has been sent.
                             std::vector<char> slice(std::min<std::size_t>(length, 1 << 16));
                             in->seekg(static_cast<std::streamoff>(offset));
                             in->read(slice.data(), static_cast<std::streamsize>(slice.size()));
                             const auto got = static_cast<std::size_t>(in->gcount());
                             // Reached when the file holds fewer bytes than announced; returning
                             // false ends the transfer, as the promised length can no longer be
                             // met.
                             if (got == 0) return false;
                             return sink.write(slice.data(), got);
                           });
}

// The fault of the request this thread is handling, if any.
thread_local const Fault* currentFault = nullptr;

// UTC with milliseconds. gmtime_r fills a local structure, so threads do not share a buffer as
// they would with gmtime. Each field is padded with zeros (7 ms prints as 007), so the texts have
// a fixed width and sort in time order.
std::string nowIso() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buffer;
}

void sendJson(httplib::Response& res, int status, const json::value& body) {
  res.status = status;
  res.set_content(toJson(body), kJson);
}

void sendMessage(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, json::object{{"message", message}});
}

// A refused or incomplete form answers like a validation failure: the message, and the same
// text under errors.email, which the client reads when there is no message.
void sendLoginRefusal(httplib::Response& res, const std::string& message) {
  sendJson(res, 422,
           json::object{{"message", message},
                        {"errors", json::object{{"email", json::array{json::value(message)}}}}});
}

void sendHtmlError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(errorPage(status, message), kHtml);
}

// Gives nothing both for unreadable JSON and for JSON that is not an object, so callers have a
// single failure case to handle.
std::optional<json::object> jsonBody(const httplib::Request& req) {
  auto value = parseJson(req.body);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(value->as_object());
}

// An absent parameter gives 0 and a negative one is raised to 0, the value that queries treat as
// "not chosen". The text is wrapped in a JSON value because intOf() reads those.
std::int64_t queryInt(const httplib::Request& req, const char* key) {
  if (!req.has_param(key)) return 0;
  json::value v(req.get_param_value(key));
  return std::max<std::int64_t>(0, intOf(&v));
}

// Text made of blanks alone also works: the first search finds nothing and erases everything, then
// the second returns npos, which plus 1 wraps to 0, a valid position in the empty string.
std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

// One matching key is enough. A profile without a permissions array holds none, so access is
// refused by default.
bool holdsAny(const Account& account, std::initializer_list<std::string_view> keys) {
  const auto* held = account.profile.if_contains("permissions");
  if (held == nullptr || !held->is_array()) return false;
  for (const auto& k : held->as_array()) {
    for (auto key : keys) {
      if (k.is_string() && k.as_string() == key) return true;
    }
  }
  return false;
}

// Either flag is enough; the permission checks below let such an account through without looking
// at its keys.
bool isAdmin(const Account& account) {
  return isTrue(account.profile.if_contains("is_full_admin")) ||
         isTrue(account.profile.if_contains("is_admin_ecole"));
}

// Shuts down the accepted connections on a local port, those of one peer port only when one is
// given. cpp-httplib does not hand sockets to handlers, so descriptors are found by their
// endpoints; they are only shut down, never closed here, so the library still owns them.
void shutdownConnections(int localPort, int peerPort = -1) {
  // This directory lists the open descriptors of the process on Linux. Where it cannot be opened,
  // no connection is shut down and the function returns quietly.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, closedir);
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    // Skips the standard streams, and also the entries "." and "..", which atoi() turns into 0.
    if (fd <= 2) continue;
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    // Fails for descriptors that are not sockets, such as open files, and thereby filters them
    // out.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != localPort) continue;
    // A listening socket has no peer and fails here, so the loop leaves it open even though its
    // local port matches.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (peerPort >= 0 && ntohs(peer.sin_port) != peerPort) continue;
    shutdown(fd, SHUT_RDWR);
    // On one local port a loopback peer is identified by its own port, so there is no second match
    // to look for.
    if (peerPort >= 0) return;
  }
}

// Closes the connection a request came on without answering it.
void dropConnection(const httplib::Request& req) {
  // The peer port singles out this request's connection; other clients of the server keep theirs.
  shutdownConnections(req.local_port, req.remote_port);
}

}  // namespace

// What authenticate() learns about the caller. It carries the hash of the token, which logout()
// needs to revoke it, and the device the token was issued to, used when a request names no usable
// device.
struct SchoolServer::Session {
  Account account;
  std::string tokenHash;
  std::string deviceUuid;
};

// Opens no socket: it sets the library's limits and registers the routes, so that they are in
// place before bind() and run().
SchoolServer::SchoolServer(Storage storage, ServerSettings settings)
    : http_(std::make_unique<httplib::Server>()),
      settings_(std::move(settings)),
      storage_(std::move(storage)) {
  // The seed must stay the same for a given database, since the marks are derived from it. It is
  // stored as text and counts as "0" when absent.
  json::value seed(storage_.meta("seed").value_or("0"));
  seed_ = static_cast<std::uint64_t>(intOf(&seed));
  // The library takes ownership of the returned pool. A kept-alive connection occupies a worker
  // while it is open, so the thread count bounds how many clients are served at once.
  http_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // 64 MiB, that is 67,108,864 bytes, for one request body.
  http_->set_payload_max_length(64 * 1024 * 1024);
  http_->set_keep_alive_max_count(1000);
  // Headers and body leave in separate writes: without this each small answer waits for the
  // client's delayed acknowledgement (about 40 ms on loopback).
  http_->set_tcp_nodelay(true);
  routes();
}

// Defined here because destroying the unique_ptr needs the complete httplib::Server type, which
// this source includes.
SchoolServer::~SchoolServer() = default;

// Builds the catalog lists of the last year of each school ahead of time, the year bootstrap()
// picks when none is asked for. The returned parts are dropped; what matters is that catalogs_ is
// now filled. The lock is held throughout, so requests that need the data wait until it is done.
void SchoolServer::warmUp() {
  std::lock_guard lock(dataMutex_);
  auto st = storage_.db().prepare("SELECT id FROM schools ORDER BY id");
  while (st.step()) {
    const std::int64_t schoolId = st.int64(0);
    auto years = storage_.years(schoolId);
    if (!years.empty()) catalogParts(schoolId, years.back().id);
  }
}

Result<int> SchoolServer::bind() {
  // Port 0 lets the system choose a free port. The real number is kept in port_, which stop()
  // needs to find the connections.
  if (settings_.port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return makeError("Impossible d’écouter sur 127.0.0.1.");
    return port_;
  }
  if (!http_->bind_to_port("127.0.0.1", settings_.port)) {
    return makeError("Le port " + std::to_string(settings_.port) + " est déjà utilisé.");
  }
  port_ = settings_.port;
  return port_;
}

// Blocks the calling thread until stop() is called, and needs a successful bind() first.
bool SchoolServer::run() {
  return http_->listen_after_bind();
}

// Called from another thread than run(). The flag comes first so that delays end, then the
// listener stops, then the open connections are shut down.
void SchoolServer::stop() {
  {
    // Setting the flag under the mutex prevents a lost wake-up: sleepFor() cannot test the flag,
    // miss the notification and then wait for its full time.
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  http_->stop();
  // Idle keep-alive connections would otherwise hold the worker threads for their time-out.
  shutdownConnections(port_);
}

// Returns true when the full time has passed and false when the server is stopping, so a long
// injected delay does not hold up the shutdown.
bool SchoolServer::sleepFor(int ms) {
  std::unique_lock lock(stopMutex_);
  return !stopSignal_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// Wraps a handler with the request log, fault injection and a catch for exceptions, then registers
// it. A method other than GET is registered as POST.
void SchoolServer::api(const std::string& method, const std::string& pattern, Handler handler) {
  auto wrapped = [this, handler = std::move(handler)](const httplib::Request& req,
                                                      httplib::Response& res) {
    {
      // Logged before the fault is looked up, so requests that are delayed, dropped or answered by
      // a fault are counted too. The inner scope releases the mutex before any waiting starts.
      std::lock_guard lock(requestLogMutex_);
      std::string query;
      for (const auto& [name, value] : req.params)
        query += (query.empty() ? "" : "&") + name + "=" + value;
      requestLog_.emplace_back(req.path, std::move(query));
    }
    std::optional<Fault> fault = faults_.take(req.method, req.path);
    // The delay applies whatever the mode of the fault, so a status or a drop can also come late.
    // If the server stops meanwhile, the client gets a 503 and the handler does not run.
    if (fault && fault->delayMs > 0 && !sleepFor(fault->delayMs)) {
      sendMessage(res, 503, "Serveur en cours d’arrêt.");
      return;
    }
    if (fault) {
      // Modes that return here replace the handler, so nothing is read or written in storage.
      // Those that break let it run.
      switch (fault->mode) {
        case FaultMode::kStatus:
        case FaultMode::kEmpty:
          res.status = fault->status;
          res.set_header(kFaultHeader, "1");
          res.set_content(fault->mode == FaultMode::kEmpty ? "" : fault->body,
                          fault->contentType.empty() ? kJson : fault->contentType.c_str());
          return;
        case FaultMode::kNonJson:
          res.status = 200;
          res.set_content(fault->body.empty()
                              ? "<html><body><h1>Maintenance en cours</h1></body></html>"
                              : fault->body,
                          fault->contentType.empty() ? kHtml : fault->contentType.c_str());
          return;
        // The default body is JSON cut off in the middle, sent with status 200, so that the
        // client's parser fails and not its status check.
        case FaultMode::kMalformed:
          res.status = 200;
          res.set_content(
              fault->body.empty() ? R"({"accepted": [{"operation_uuid": )" : fault->body, kJson);
          return;
        case FaultMode::kDrop:
          dropConnection(req);
          return;
        case FaultMode::kFile:
          serveFile(*fault, res);
          return;
        // The delay has already taken place above, a refusal is carried out by push(), and the
        // drop after applying comes once the handler is done.
        case FaultMode::kDelay:
        case FaultMode::kDropAfterApply:
        case FaultMode::kRefuse:
          break;
      }
    }
    try {
      // A request is handled on one thread from start to end, so the handler finds its fault
      // there without every handler taking it as an argument.
      currentFault = fault ? &*fault : nullptr;
      handler(req, res);
      // Cleared on both the normal and the exception path: the worker thread goes on to other
      // requests, and the pointer refers to a local of this call.
      currentFault = nullptr;
    } catch (const std::exception& e) {
      // Only the message of the exception is available here; the request stays contained and the
      // server goes on with the next one.
      currentFault = nullptr;
      std::cerr << "school-server: " << req.method << ' ' << req.path << ": " << e.what()
                << std::endl;
      sendHtmlError(res, 500, std::string("Erreur interne du serveur : ") + e.what());
    }
    // By now the handler's writes are stored but its answer has not been sent. The client sees a
    // lost connection and has to retry, which exercises the repeated sending of operations already
    // applied.
    if (fault && fault->mode == FaultMode::kDropAfterApply) dropConnection(req);
  };
  if (method == "GET") {
    http_->Get(pattern, wrapped);
  } else {
    http_->Post(pattern, wrapped);
  }
}

// Registers a route for tests. It bypasses the log and the faults of api(), so a test can still
// reset or inspect the server while a fault covers the API.
void SchoolServer::control(const std::string& method, const std::string& pattern, Handler handler) {
  auto wrapped = [this, handler = std::move(handler)](const httplib::Request& req,
                                                      httplib::Response& res) {
    // The comparison does not stop at the first difference, so its duration does not reveal how
    // much of the token was right.
    if (!constantTimeEquals(req.get_header_value("X-Control-Token"), settings_.controlToken)) {
      sendMessage(res, 403, "Jeton de contrôle invalide.");
      return;
    }
    handler(req, res);
  };
  if (method == "GET") {
    http_->Get(pattern, wrapped);
  } else {
    http_->Post(pattern, wrapped);
  }
}

// Binds each path to its handler. Digits captured by a pattern reach the handler as
// req.matches[1]; because they accept digits alone, "resultats/coupons" cannot be taken for a
// student id.
void SchoolServer::routes() {
  using namespace std::placeholders;
  api("GET", "/api/desktop/branding", std::bind(&SchoolServer::branding, this, _1, _2));
  api("POST", "/api/desktop/auth/login", std::bind(&SchoolServer::login, this, _1, _2));
  api("POST", "/api/desktop/auth/logout", std::bind(&SchoolServer::logout, this, _1, _2));
  api("GET", "/api/desktop/bootstrap", std::bind(&SchoolServer::bootstrap, this, _1, _2));
  api("GET", "/api/desktop/sync/status", std::bind(&SchoolServer::syncStatus, this, _1, _2));
  api("POST", "/api/desktop/device/heartbeat", std::bind(&SchoolServer::heartbeat, this, _1, _2));
  api("POST", "/api/desktop/sync/push", std::bind(&SchoolServer::push, this, _1, _2));
  api("GET", "/api/desktop/documents/resultats",
      std::bind(&SchoolServer::resultsList, this, _1, _2));
  api("GET", "/api/desktop/documents/resultats/coupons",
      std::bind(&SchoolServer::coupons, this, _1, _2));
  api("GET", R"(/api/desktop/documents/resultats/(\d+))",
      std::bind(&SchoolServer::studentResult, this, _1, _2));
  api("GET", R"(/api/desktop/documents/bulletins/(\d+))",
      std::bind(&SchoolServer::reportCard, this, _1, _2));
  api("GET", R"(/api/desktop/documents/paiements/(\d+)/recu-caisse)",
      std::bind(&SchoolServer::receipt, this, _1, _2));
  api("GET", "/download/desktop-version.json", std::bind(&SchoolServer::versionFile, this, _1, _2));
  // The two accepted names are those that versionFile() publishes as download addresses, so they
  // must change together.
  api("GET", R"(/download/orp-tamuri-(macos\.dmg|windows\.exe))",
      [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Installateur de démonstration du serveur de référence.\n",
                        "application/octet-stream");
      });
  api("GET", "/images/orp-tamuri-logo.svg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(logoSvg("OT", "#0ea5e9"), "image/svg+xml");
  });
  api("GET", R"(/images/ecoles/(\d+)/(logo|signature)\.svg)",
      [this](const httplib::Request& req, httplib::Response& res) {
        json::value id(std::string(req.matches[1]));
        std::optional<json::object> school;
        {
          std::lock_guard lock(dataMutex_);
          school = storage_.school(intOf(&id));
        }
        if (!school) {
          sendHtmlError(res, 404, "Image introuvable.");
          return;
        }
        std::string name = textOf(school->if_contains("designation"));
        std::string initials;
        for (std::size_t i = 0; i < name.size(); ++i) {
          bool start = i == 0 || name[i - 1] == ' ';
          // Takes the upper-case ASCII letter that starts a word, three at most: "Complexe
          // Scolaire de la Paix" gives CSP, as "de" and "la" start in lower case.
          if (start && std::isupper(static_cast<unsigned char>(name[i])) && initials.size() < 3) {
            initials.push_back(name[i]);
          }
        }
        res.set_content(
            req.matches[2] == "logo" ? logoSvg(initials, "#0f3557") : signatureSvg("La Direction"),
            "image/svg+xml");
      });
  auto discovery = [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(discoveryPage(baseUrl()), kHtml);
  };
  api("GET", "/decouverte-orp-tamuri", discovery);
  api("GET", "/", discovery);

  control("POST", "/__control/fault", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = parseJson(req.body);
    // An unreadable body is turned into the same kind of error as a fault that parseFault()
    // rejects, so one test below covers both.
    auto fault = body ? parseFault(*body) : Result<Fault>(makeError("Corps JSON illisible.", 400));
    if (!fault) {
      sendMessage(res, 400, fault.error().message);
      return;
    }
    // Described before the fault is moved into the store, as the moved object can no longer be
    // relied on.
    json::object described = describeFault(*fault);
    faults_.set(std::move(*fault));
    sendJson(res, 200, json::object{{"ok", true}, {"fault", std::move(described)}});
  });
  control("POST", "/__control/reset", [this](const httplib::Request&, httplib::Response& res) {
    faults_.reset();
    sendJson(res, 200, json::object{{"ok", true}});
  });
  // The API requests received for one path (`path`, exactly as requested), oldest first, each
  // with its decoded query parameters.
  control(
      "GET", "/__control/requests", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.get_param_value("path");
        json::array queries;
        std::lock_guard lock(requestLogMutex_);
        for (const auto& [requested, query] : requestLog_)
          if (requested == path) queries.emplace_back(query);
        sendJson(res, 200,
                 json::object{
                     {"path", path}, {"count", queries.size()}, {"queries", std::move(queries)}});
      });
  control("GET", "/__control/faults", [this](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, json::object{{"faults", faults_.list()}});
  });
  // Lets a test look at stored records directly. The count is always given; uuid, id and all each
  // add to the answer. The school defaults to 1 and, for all, the year to 2.
  control("GET", "/__control/records", [this](const httplib::Request& req, httplib::Response& res) {
    std::string list = req.get_param_value("list");
    std::int64_t schoolId = req.has_param("school_id") ? queryInt(req, "school_id") : 1;
    std::lock_guard lock(dataMutex_);
    json::object answer{{"list", list}, {"count", storage_.countRecords(list, schoolId)}};
    if (req.has_param("uuid")) {
      auto r = storage_.recordByUuid(list, req.get_param_value("uuid"), schoolId);
      answer["record"] = r ? json::value(r->payload) : json::value(nullptr);
    }
    if (req.has_param("id")) {
      // When both uuid and id are given, this lookup replaces the record found by uuid.
      auto r = storage_.record(list, queryInt(req, "id"), schoolId);
      answer["record"] = r ? json::value(r->payload) : json::value(nullptr);
    }
    if (req.has_param("all")) {
      // Every record of the list for a year (and those shared by all years).
      const std::int64_t yearId = req.has_param("year_id") ? queryInt(req, "year_id") : 2;
      json::array records;
      for (auto& r : storage_.records(list, schoolId, yearId))
        records.push_back(std::move(r.payload));
      answer["records"] = std::move(records);
    }
    sendJson(res, 200, answer);
  });

  // Runs for error statuses and fills in a body where there is none, such as for an unknown route.
  // Paths under /api/ get JSON, which the client parses, and the others an HTML page.
  http_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Answers built by handlers or injected by a test keep their own body.
    if (!res.body.empty() || res.has_header(kFaultHeader)) return;
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    if (req.path.rfind("/api/", 0) == 0) {
      sendMessage(res, res.status,
                  res.status == 404 ? "Route introuvable : " + req.path + "." : "Requête refusée.");
    } else {
      sendHtmlError(res, res.status, res.status == 404 ? "Page introuvable." : "Requête refusée.");
    }
  });
}

// Returns the session of a valid bearer token. Otherwise it has already written the 401, and the
// caller must return without touching the answer. It takes dataMutex_ itself and releases it on
// return, so handlers call it before locking.
std::optional<SchoolServer::Session> SchoolServer::authenticate(const httplib::Request& req,
                                                                httplib::Response& res) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // A header with another scheme leaves the token empty, which leads to the same 401 as an unknown
  // token.
  std::string token = header.rfind(kBearer, 0) == 0 ? trimmed(header.substr(kBearer.size())) : "";
  if (!token.empty()) {
    // Tokens are stored and looked up by hash, never in clear. The hash is computed before locking
    // to keep the locked part short.
    std::string hash = sha256Hex(token);
    std::lock_guard lock(dataMutex_);
    if (auto owner = storage_.activeToken(hash)) {
      // A token that is still active but whose account is not found falls through to the 401 as
      // well.
      if (auto account = storage_.account(owner->accountId)) {
        return Session{std::move(*account), hash, owner->deviceUuid};
      }
    }
  }
  // The code in the text lets the client recognise an expired session whatever the wording.
  sendMessage(res, 401, "Non authentifié (401) : jeton absent, invalide ou révoqué.");
  return std::nullopt;
}

json::object SchoolServer::brandingObject() const {
  return {{"app_name", "ORP Tamuri"},
          {"slogan", "Gestion scolaire professionnelle"},
          {"logo_url", baseUrl() + "/images/orp-tamuri-logo.svg"},
          {"web_url", baseUrl()}};
}

// Call with dataMutex_ held. The settings are taken out because the catalog sends them as
// school_settings, and the image addresses follow the /images/ecoles/ route. An unknown school
// yields an object with these two addresses alone.
json::object SchoolServer::schoolView(std::int64_t schoolId) {
  json::object school = storage_.school(schoolId).value_or(json::object{});
  school.erase("settings");
  const std::string images = baseUrl() + "/images/ecoles/" + std::to_string(schoolId);
  school["logo_url"] = images + "/logo.svg";
  school["signature_url"] = images + "/signature.svg";
  return school;
}

// Call with dataMutex_ held. The order is that of storage, where bootstrap() and push() take the
// last entry as the default year.
json::array SchoolServer::yearsOf(std::int64_t schoolId) {
  json::array years;
  for (const auto& y : storage_.years(schoolId)) {
    years.push_back(json::object{{"id", y.id}, {"annee", y.annee}});
  }
  return years;
}

// Returns the catalog object as a sequence of text pieces, building the lists missing from the
// cache. Call with dataMutex_ held. The pieces are shared and constant, so a list that push()
// later drops from the cache stays alive for an answer still being sent.
SchoolServer::CatalogParts SchoolServer::catalogParts(std::int64_t schoolId, std::int64_t yearId) {
  CatalogParts& lists = catalogs_[std::make_pair(schoolId, yearId)];
  // A new cache entry becomes a row of null pointers, one per list. Null means "to be built", the
  // state push() restores for lists it has changed.
  lists.resize(kCatalogLists.size());
  for (std::size_t i = 0; i < kCatalogLists.size(); ++i) {
    if (lists[i]) continue;
    lists[i] = std::make_shared<const std::string>(buildListText(
        storage_, schoolId, yearId, kCatalogLists[i].key, kCatalogLists[i].newestFirst));
  }
  // The settings are read on each call and not cached, so they need no invalidation.
  json::object school = storage_.school(schoolId).value_or(json::object{});
  json::value settings = json::object{};
  if (const auto* s = school.if_contains("settings"); s && s->is_object()) settings = *s;
  CatalogParts parts;
  auto comma = std::make_shared<const std::string>(",");
  parts.push_back(std::make_shared<const std::string>("{"));
  // Each list is followed by a comma, the last one too, which is valid because school_settings
  // closes the object. With 24 lists this makes 1 + 48 + 1 = 50 pieces.
  for (const auto& list : lists) {
    parts.push_back(list);
    parts.push_back(comma);
  }
  parts.push_back(
      std::make_shared<const std::string>("\"school_settings\":" + toJson(settings) + "}"));
  return parts;
}

void SchoolServer::branding(const httplib::Request&, httplib::Response& res) {
  sendJson(res, 200, brandingObject());
}

// Checks the credentials, then issues a token and sends what the client needs to start. The lock
// is taken twice, for the lookup and for storing the token, and the slow password hashing happens
// between the two without it.
void SchoolServer::login(const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req);
  std::string login = body ? textOf(body->if_contains("email")) : "";
  std::string password = body ? textOf(body->if_contains("password")) : "";
  // An unreadable body leaves both texts empty and ends here too, which is why body can be
  // dereferenced further down.
  if (trimmed(login).empty() || password.empty()) {
    sendLoginRefusal(res, "L’identifiant et le mot de passe sont obligatoires.");
    return;
  }
  std::optional<Storage::Credentials> credentials;
  {
    std::lock_guard lock(dataMutex_);
    credentials = storage_.findLogin(login);
  }
  // The hash is computed for unknown logins too, so timing does not tell which accounts exist.
  static const PasswordHash kDecoy = hashPassword("decoy-password");
  const bool valid = credentials
                         ? verifyPassword(password, {credentials->saltHex, credentials->hashHex,
                                                     credentials->iterations})
                         : (verifyPassword(password, kDecoy), false);
  if (!valid) {
    sendLoginRefusal(res, "Identifiant ou mot de passe incorrect.");
    return;
  }
  std::string device = trimmed(textOf(body->if_contains("device_uuid")));
  // A missing or overlong device id is replaced by a random one, which the answer reports so that
  // the client can keep it.
  if (device.empty() || device.size() > 100) device = randomHex(16);
  std::string deviceName = textOf(body->if_contains("device_name"));
  if (deviceName.size() > 200) deviceName.resize(200);
  // The clear token leaves in this answer alone; storage receives its hash, so it cannot be read
  // back later.
  const std::string token = randomHex(32);
  const std::string now = nowIso();
  // Refers into credentials, which must therefore live until the answer is built.
  const Account& account = credentials->account;
  json::object answer;
  {
    std::lock_guard lock(dataMutex_);
    storage_.storeToken(sha256Hex(token), account.id, device, now);
    storage_.touchDevice(device, account.schoolId, account.id, deviceName, now);
    answer = {{"token", token},
              {"token_type", "Bearer"},
              {"user", account.profile},
              {"school", schoolView(account.schoolId)},
              {"branding", brandingObject()},
              {"years", yearsOf(account.schoolId)},
              {"device", json::object{{"uuid", device}, {"name", deviceName}}}};
  }
  sendJson(res, 200, answer);
}

void SchoolServer::logout(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  {
    std::lock_guard lock(dataMutex_);
    // Revokes the token of this request alone; other sessions of the same account stay open.
    storage_.revokeToken(session->tokenHash, nowIso());
  }
  sendJson(res, 200, json::object{{"message", "Déconnexion effectuée."}});
}

// Sends the user, the school, the years and the whole catalog of one year in a single JSON
// document. Everything is gathered under the lock, then streamed without it, so a slow client does
// not block the others.
void SchoolServer::bootstrap(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  const std::int64_t schoolId = session->account.schoolId;
  std::int64_t yearId = queryInt(req, "year_id");
  std::string prefix;
  CatalogParts catalog;
  {
    std::lock_guard lock(dataMutex_);
    auto years = storage_.years(schoolId);
    if (years.empty()) {
      sendMessage(res, 404, "Aucune année scolaire pour cette école.");
      return;
    }
    // Without a year_id the last year of the list is taken.
    if (yearId == 0) yearId = years.back().id;
    // Searching the school's own years also rejects a year id that belongs to another school.
    auto year =
        std::find_if(years.begin(), years.end(), [&](const Year& y) { return y.id == yearId; });
    if (year == years.end()) {
      sendMessage(res, 404, "Année scolaire introuvable pour cette école.");
      return;
    }
    catalog = catalogParts(schoolId, yearId);
    // Recorded when the answer is prepared, not once the client has received it.
    storage_.setLastSync(session->deviceUuid, schoolId, nowIso());
    json::object head{{"user", session->account.profile},
                      {"branding", brandingObject()},
                      {"school", schoolView(schoolId)},
                      {"year", json::object{{"id", year->id}, {"annee", year->annee}}},
                      {"years", yearsOf(schoolId)},
                      {"server_time", nowIso()}};
    prefix = toJson(head);
  }
  // The cached lists are spliced in as they are: the 35 MB of a large school are never copied.
  prefix.pop_back();
  // The closing brace of the head has just been removed, so the object goes on:
  // {"user":...,"server_time":"..." is followed by ,"catalog": then the pieces of the catalog,
  // then a last brace.
  prefix += ",\"catalog\":";
  auto parts = std::make_shared<CatalogParts>();
  parts->push_back(std::make_shared<const std::string>(std::move(prefix)));
  parts->insert(parts->end(), catalog.begin(), catalog.end());
  parts->push_back(std::make_shared<const std::string>("}"));
  // This sum is announced as the length of the body, so it must equal the bytes written to the
  // last one.
  std::size_t total = 0;
  for (const auto& p : *parts) total += p->size();
  res.status = 200;
  res.set_content_provider(
      total, kJson, [parts](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Finds the piece that holds the offset by subtracting the sizes of those before it. With
        // pieces of 100 and 50 bytes, offset 120 becomes 20 in the second, and at most 30 bytes
        // are written. Each call writes from one piece, 1 MiB at most, and the library asks again
        // for the rest. Empty pieces are stepped over.
        for (const auto& p : *parts) {
          if (offset >= p->size()) {
            offset -= p->size();
            continue;
          }
          std::size_t n = std::min(p->size() - offset, std::min<std::size_t>(length, 1 << 20));
          return sink.write(p->data() + offset, n);
        }
        return false;
      });
}

void SchoolServer::syncStatus(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  std::optional<Device> device;
  {
    std::lock_guard lock(dataMutex_);
    device = storage_.device(session->deviceUuid, session->account.schoolId);
  }
  // A device that is unknown or has not synchronised yet gets null, not an empty text.
  json::value last = device && !device->lastSyncAt.empty() ? json::value(device->lastSyncAt)
                                                           : json::value(nullptr);
  sendJson(
      res, 200,
      json::object{
          {"last_sync_at", last}, {"device_uuid", session->deviceUuid}, {"server_time", nowIso()}});
}

// Records a sign of life of the device. The body is optional: without a usable device id the one
// tied to the token is taken.
void SchoolServer::heartbeat(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  auto body = jsonBody(req);
  std::string device = body ? trimmed(textOf(body->if_contains("device_uuid"))) : "";
  if (device.empty() || device.size() > 100) device = session->deviceUuid;
  {
    std::lock_guard lock(dataMutex_);
    storage_.touchDevice(device, session->account.schoolId, session->account.id, "", nowIso());
  }
  sendJson(res, 200,
           json::object{{"ok", true}, {"device_uuid", device}, {"server_time", nowIso()}});
}

// Checks the envelope of a push, lets applyPush() handle the operations and then drops the cached
// lists they changed. The answer is 200 even when operations failed, since each one is reported in
// accepted or failed.
void SchoolServer::push(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  auto body = jsonBody(req);
  // Points into body, which must stay alive until applyPush() has read the operations.
  const json::value* operations = body ? body->if_contains("operations") : nullptr;
  if (operations == nullptr || !operations->is_array()) {
    sendMessage(res, 422, "La liste des opérations est absente ou illisible.");
    return;
  }
  // Refused as a whole before anything is applied, so the client can split the batch and send it
  // again.
  if (operations->as_array().size() > kMaxOperationsPerPush) {
    sendMessage(res, 422, "Trop d’opérations dans un envoi : 200 au plus.");
    return;
  }
  PushRequest request;
  request.account = &session->account;
  request.deviceUuid = trimmed(textOf(body->if_contains("device_uuid")));
  if (request.deviceUuid.empty() || request.deviceUuid.size() > 100) {
    request.deviceUuid = session->deviceUuid;
  }
  request.yearId = intOf(body->if_contains("year_id"));
  request.now = nowIso();
  // Set by the api() wrapper on this same thread. The refusal travels inside the request, so
  // applyPush() reports these operations as failed, as it would real ones.
  if (currentFault && currentFault->mode == FaultMode::kRefuse) {
    request.refusedEntityType = currentFault->entityType;
    request.refusalMessage = currentFault->body.empty()
                                 ? "Opération refusée par le serveur (panne de test)."
                                 : currentFault->body;
  }
  PushOutcome outcome;
  {
    std::lock_guard lock(dataMutex_);
    auto years = storage_.years(session->account.schoolId);
    if (request.yearId == 0 && !years.empty()) request.yearId = years.back().id;
    outcome = applyPush(storage_, request, operations->as_array());
    storage_.touchDevice(request.deviceUuid, session->account.schoolId, session->account.id, "",
                         request.now);
    storage_.setLastSync(request.deviceUuid, session->account.schoolId, request.now);
    // Covers the cached years of this school, not just the one pushed to, because some records are
    // shared by all years. It happens under the same lock as the writes, so no bootstrap can pick
    // up a stale list in between. Lists that were not written keep their text.
    for (auto& [key, lists] : catalogs_) {
      if (key.first != session->account.schoolId) continue;
      for (std::size_t i = 0; i < lists.size() && i < kCatalogLists.size(); ++i) {
        if (outcome.changedLists.contains(kCatalogLists[i].key)) lists[i].reset();
      }
    }
  }
  // The time given is the one used for the writes, so the client and the stored records agree.
  sendJson(res, 200,
           json::object{{"accepted", std::move(outcome.accepted)},
                        {"failed", std::move(outcome.failed)},
                        {"server_time", request.now}});
}

namespace {

// Absent filters come out as 0 and let everything through. A year of 0 is not meaningful to
// ResultsBook, so the handlers replace it with the current year before using the query.
ResultQuery readResultQuery(const httplib::Request& req) {
  ResultQuery q;
  q.yearId = queryInt(req, "year_id");
  q.sectionId = queryInt(req, "section_id");
  q.optionId = queryInt(req, "option_id");
  q.classeId = queryInt(req, "classe_id");
  q.indiceId = queryInt(req, "indice_id");
  q.semestreId = queryInt(req, "semestre_id");
  q.periodeId = queryInt(req, "periode_id");
  q.search = trimmed(req.get_param_value("search"));
  return q;
}

bool mayReadResults(const Account& account) {
  return isAdmin(account) || holdsAny(account, {"resultats.voir", "resultats.gerer"});
}

// Wider than mayReadResults(): the eleves.bulletin permission opens report cards without opening
// the results.
bool mayReadReportCards(const Account& account) {
  return isAdmin(account) ||
         holdsAny(account, {"eleves.bulletin", "resultats.voir", "resultats.gerer"});
}

// A student code placed in a verification address, percent-encoded as one path segment.
std::string pathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // These are the characters a URL may carry unescaped. Others are written byte by byte, so
    // "A/12" becomes "A%2F12" and the slash cannot split the segment. The unsigned type keeps both
    // halves of a byte between 0 and 15 as indexes.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

constexpr const char* kDenied =
    "Accès refusé : votre compte n’a pas le droit de consulter ce document.";

}  // namespace

void SchoolServer::resultsList(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  if (!mayReadResults(session->account)) {
    sendMessage(res, 403, kDenied);
    return;
  }
  ResultQuery query = readResultQuery(req);
  json::object answer;
  {
    std::lock_guard lock(dataMutex_);
    if (query.yearId == 0) query.yearId = kCurrentYearId;
    // The book is built for this one call and refers to storage_, so it must not outlive the lock.
    answer =
        ResultsBook(storage_, session->account.schoolId, seed_, kCurrentYearId).listAnswer(query);
  }
  sendJson(res, 200, answer);
}

void SchoolServer::studentResult(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  if (!mayReadResults(session->account)) {
    sendMessage(res, 403, kDenied);
    return;
  }
  json::value idText(std::string(req.matches[1]));
  ResultQuery query = readResultQuery(req);
  // A placeholder that is overwritten inside the locked block; it exists so that the result can be
  // read after the lock is released.
  Result<json::object> answer = makeError("", 500);
  {
    std::lock_guard lock(dataMutex_);
    if (query.yearId == 0) query.yearId = kCurrentYearId;
    json::object school = storage_.school(session->account.schoolId).value_or(json::object{});
    auto student = storage_.record("students", intOf(&idText), session->account.schoolId);
    // For an unknown student the code stays empty, and studentAnswer() then makes the 404 itself.
    std::string code = student ? textOf(student->payload.if_contains("code")) : "";
    answer = ResultsBook(storage_, session->account.schoolId, seed_, kCurrentYearId)
                 .studentAnswer(intOf(&idText), query, school,
                                baseUrl() + "/verification/eleves/" + pathSegment(code));
  }
  if (!answer) {
    sendMessage(res, answer.error().status, answer.error().message);
    return;
  }
  sendJson(res, 200, *answer);
}

// Prints the results of a whole class. Data is gathered under the lock and the HTML is built after
// it.
void SchoolServer::coupons(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  if (!mayReadResults(session->account)) {
    sendMessage(res, 403, kDenied);
    return;
  }
  ResultQuery query = readResultQuery(req);
  if (query.classeId == 0) {
    sendHtmlError(res, 422, "Choisissez une classe pour imprimer les coupons.");
    return;
  }
  CouponsData data;
  {
    std::lock_guard lock(dataMutex_);
    if (query.yearId == 0) query.yearId = kCurrentYearId;
    ResultsBook book(storage_, session->account.schoolId, seed_, kCurrentYearId);
    data.results = book.rank(query);
    data.periodLabel = book.periodLabel(query, data.results.nursery);
    data.school = storage_.school(session->account.schoolId).value_or(json::object{});
    for (const auto& y : storage_.years(session->account.schoolId)) {
      if (y.id == query.yearId) data.yearLabel = y.annee;
    }
  }
  // Removes students after the ranking, so those left keep their place in the class and are not
  // numbered afresh.
  if (!query.search.empty()) {
    std::string needle = query.search;
    std::erase_if(data.results.ranked, [&](const StudentOutcome& o) {
      return fullName(o.student).find(needle) == std::string::npos;
    });
  }
  res.set_content(couponsHtml(data), kHtml);
}

// Combines two views of the same marks: rank() gives the place in the class over the year, and
// cardLines() the marks period by period.
void SchoolServer::reportCard(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  if (!mayReadReportCards(session->account)) {
    sendHtmlError(res, 403, kDenied);
    return;
  }
  json::value idText(std::string(req.matches[1]));
  const std::int64_t studentId = intOf(&idText);
  std::int64_t yearId = queryInt(req, "year_id");
  ReportCardData data;
  {
    std::lock_guard lock(dataMutex_);
    if (yearId == 0) yearId = kCurrentYearId;
    auto record = storage_.record("students", studentId, session->account.schoolId);
    // A student who exists but was not enrolled in that year gets the same 404 as an unknown one.
    auto student = record ? studentForYear(record->payload, yearId) : std::nullopt;
    if (!student) {
      sendHtmlError(res, 404, "Élève introuvable pour cette année scolaire.");
      return;
    }
    ResultsBook book(storage_, session->account.schoolId, seed_, kCurrentYearId);
    // Holds the year and the class alone, so the place covers all proclaimed periods, whatever
    // filters the address carries.
    ResultQuery classQuery;
    classQuery.yearId = yearId;
    classQuery.classeId = intOf(student->if_contains("classe_id"));
    ClassResults results = book.rank(classQuery);
    for (const auto& o : results.ranked) {
      // Stays empty when no period of the year has been proclaimed.
      if (o.student.at("id") == studentId) data.place = o.place;
    }
    data.classSize = results.ranked.size();
    data.nursery = results.nursery;
    // Must come before the student is moved into data on the next line.
    data.lines = book.cardLines(*student, yearId, data.nursery);
    data.student = std::move(*student);
    data.school = storage_.school(session->account.schoolId).value_or(json::object{});
    for (const auto& y : storage_.years(session->account.schoolId)) {
      if (y.id == yearId) data.yearLabel = y.annee;
    }
  }
  const std::string images =
      baseUrl() + "/images/ecoles/" + std::to_string(session->account.schoolId);
  data.logoUrl = images + "/logo.svg";
  data.signatureUrl = images + "/signature.svg";
  res.set_content(reportCardHtml(data), kHtml);
}

// Builds the cash receipt of one payment. A payment without a matching student is still printed,
// with the student left empty.
void SchoolServer::receipt(const httplib::Request& req, httplib::Response& res) {
  auto session = authenticate(req, res);
  if (!session) return;
  if (!isAdmin(session->account) &&
      !holdsAny(session->account, {"paiements.voir", "paiements.gerer", "paiements.creer"})) {
    sendHtmlError(res, 403, kDenied);
    return;
  }
  json::value idText(std::string(req.matches[1]));
  ReceiptData data;
  {
    std::lock_guard lock(dataMutex_);
    auto payment = storage_.record("payments", intOf(&idText), session->account.schoolId);
    if (!payment) {
      sendHtmlError(res, 404, "Paiement introuvable.");
      return;
    }
    data.payment = std::move(payment->payload);
    auto student = storage_.record("students", intOf(data.payment.if_contains("eleve_id")),
                                   session->account.schoolId);
    if (student) {
      // The student is shown as enrolled in the year of the payment, so an old receipt keeps its
      // class. If there is no enrolment for that year, the plain record is used.
      data.student = studentForYear(student->payload, payment->yearId);
      if (!data.student) data.student = std::move(student->payload);
    }
    data.school = storage_.school(session->account.schoolId).value_or(json::object{});
    for (const auto& y : storage_.years(session->account.schoolId)) {
      if (y.id == payment->yearId) data.yearLabel = y.annee;
    }
  }
  data.logoUrl =
      baseUrl() + "/images/ecoles/" + std::to_string(session->account.schoolId) + "/logo.svg";
  res.set_content(receiptHtml(data), kHtml);
}

// Needs no session. The header keeps caches from storing the answer, so a change in the published
// version is seen at the next check. The download paths are relative to this server.
void SchoolServer::versionFile(const httplib::Request&, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  sendJson(res, 200,
           json::object{{"version", settings_.publishedVersion},
                        {"versionCode", settings_.publishedVersionCode},
                        {"required", settings_.updateRequired},
                        {"notes", json::array{"Synchronisation plus rapide des grandes écoles.",
                                              "Corrections sur les reçus de caisse."}},
                        {"macosUrl", "/download/orp-tamuri-macos.dmg"},
                        {"windowsUrl", "/download/orp-tamuri-windows.exe"}});
}

}  // namespace orp::school
