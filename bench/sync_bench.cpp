// Sync engine on a large generated school: a full manual run and a push of 200 operations, each
// as a ratio against the floor measured in the same run (download of the same catalog, parse,
// one save of the document). A quiet push rewrites the whole document only when the id remap
// changed ids in it: counted, and the run fails otherwise. Beside the full run, the longest
// stretch the core thread went without a turn during it (a frozen window, as a user sees it).
//   usage: sync_bench [rounds] [students] [payments]
#include "api/desktop_api.hpp"
#include "api/http_client.hpp"
#include "core/json_fields.hpp"
#include "session/credential_store.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/ids.hpp"
#include "store/outbox.hpp"
#include "store/preferences.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"
#include "support/school_server_process.hpp"
#include "sync/sync_engine.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;
using Clock = std::chrono::steady_clock;
using orp::testing::runTask;

constexpr std::int64_t kYearId = 2;
constexpr int kRows = 200;

template <class T>
T check(Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The longest stretch the core thread went without a turn (what a user sees as a frozen window)
// while `work` ran on it: a timer asks for a turn every millisecond.
class StallProbe {
 public:
  explicit StallProbe(asio::io_context& io) : timer_(io) {}
  void start() {
    longest_ = {};
    last_ = Clock::now();
    running_ = true;
    tick();
  }
  double stop() {
    running_ = false;
    timer_.cancel();
    return std::chrono::duration<double, std::milli>(longest_).count();
  }

 private:
  void tick() {
    timer_.expires_after(std::chrono::milliseconds(1));
    timer_.async_wait([this](boost::system::error_code ec) {
      const auto now = Clock::now();
      if (ec || !running_) return;
      longest_ = std::max(longest_, now - last_);
      last_ = now;
      tick();
    });
  }
  asio::steady_timer timer_;
  Clock::time_point last_;
  Clock::duration longest_{};
  bool running_ = false;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Client {
  explicit Client(const std::string& baseUrl) {
    db = check(store::Database::open(dir.path() / "orp_tamuri.db"), "open");
    check(run(store::initSchema(*db)), "schema");
    credentials =
        std::make_unique<session::CredentialStore>(session::CredentialStore::Backend::MemoryOnly);
    sessions = std::make_unique<session::SessionStore>(*db, *credentials);
    catalog = std::make_unique<store::CatalogStore>(io.get_executor(), db,
                                                    [this] { return sessions->session(); });
    outbox = std::make_unique<store::Outbox>(db);
    prefs = std::make_unique<store::Preferences>(
        check(store::Preferences::load(dir.path() / "preferences.json"), "prefs"));
    state = std::make_unique<sync::SyncState>(*prefs, [this] { return outbox->countWaiting(); });
    http = std::make_unique<api::HttpClient>(baseUrl);
    desktop = std::make_unique<api::DesktopApi>(*http);
    engine = std::make_unique<sync::SyncEngine>(io.get_executor(), *state, *sessions, *catalog,
                                                *outbox, *desktop);
  }

  template <class T>
  T run(Task<T> task) {
    return runTask(io, std::move(task), std::chrono::minutes(10));
  }

  void signIn(const std::string& password) {
    auto answer =
        check(run(desktop->login({"direction@orp-tamuri.test", password, "bench"})), "login");
    json::object record{{"token", answer.token},
                        {"user", answer.user},
                        {"school", answer.school},
                        {"branding", answer.branding ? *answer.branding : json::object()},
                        {"year", json::object{{"id", kYearId}, {"annee", "2025-2026"}}},
                        {"years", answer.years},
                        {"deviceUuid", answer.deviceUuid.value_or("bench")},
                        {"authenticatedAt", sessions->nowIso()}};
    check(run(sessions->setSession(std::move(record))), "session");
    check(run(catalog->hydrateCatalog()), "hydrate");
  }

  // 200 students created on the device, written straight to the outbox (creating them one by one
  // through the catalog store would save the whole document 200 times).
  void addWaitingStudents(const json::object& classe, int round) {
    const auto* session = sessions->session();
    for (int i = 0; i < kRows; ++i) {
      const std::string uuid = store::newUuid();
      json::object payload{{"id", store::nextLocalId(store::systemNowMs())},
                           {"uuid", uuid},
                           {"nom", "Bench" + std::to_string(round)},
                           {"postnom", "Eleve" + std::to_string(i)},
                           {"prenom", "Test"},
                           {"sexe", i % 2 ? "M" : "F"},
                           {"section_id", classe.at("section_id")},
                           {"classe_id", classe.at("id")},
                           {"local", true},
                           {"year_id", kYearId},
                           {"ecole_id", session->at("school").at("id")}};
      check(
          run(outbox->append({"eleve", uuid, "CREATE", std::move(payload),
                              fields::text(*session, "deviceUuid"), session->at("user").at("id")})),
          "append");
    }
  }

  // A quiet run that only pushes (the download is fresh); its time, and the whole-document saves
  // it made in lastPushSaves.
  double quietPush(const char* what) {
    const auto saves = catalog->writePath().wholeSaves();
    const auto t0 = Clock::now();
    run(engine->runManualSync(sync::SyncOptions::automaticRequest()));
    const double took = seconds(Clock::now() - t0);
    lastPushSaves = catalog->writePath().wholeSaves() - saves;
    if (state->value().lastError)
      throw std::runtime_error(std::string(what) + ": " + *state->value().lastError);
    if (state->value().pending != 0)
      throw std::runtime_error(std::string(what) + " left rows waiting");
    return took;
  }

  std::int64_t lastPushSaves = 0;
  asio::io_context io;
  orp::testing::TempDir dir;
  std::shared_ptr<store::Database> db;
  std::unique_ptr<session::CredentialStore> credentials;
  std::unique_ptr<session::SessionStore> sessions;
  std::unique_ptr<store::CatalogStore> catalog;
  std::unique_ptr<store::Outbox> outbox;
  std::unique_ptr<store::Preferences> prefs;
  std::unique_ptr<sync::SyncState> state;
  std::unique_ptr<api::HttpClient> http;
  std::unique_ptr<api::DesktopApi> desktop;
  std::unique_ptr<sync::SyncEngine> engine;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  try {
    orp::testing::SchoolServerProcess server({"--seed", "11", "--students",
                                              argc > 2 ? argv[2] : "5000", "--payments",
                                              argc > 3 ? argv[3] : "60000"});
    Client client(server.baseUrl());
    client.signIn(server.demoPassword());
    const std::string token(client.sessions->token());
    const std::string bootstrapPath = "/desktop/bootstrap?year_id=" + std::to_string(kYearId);

    // A class the server accepts for the generated students.
    auto first = check(client.run(client.desktop->bootstrap(token, kYearId)), "bootstrap");
    const json::object classe = first.body.at("catalog").at("classes").at(0).as_object();

    std::vector<double> floors, fullRuns, pushes, unmappedPushes, stalls;
    StallProbe probe(client.io);
    std::int64_t pushedSaves = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
      // Floor: the same download, parsed, and one save of the document.
      auto t0 = Clock::now();
      api::JsonRequestOptions get;
      get.token = token;
      get.timeout = api::kBootstrapTimeout;
      auto raw = check(client.run(client.http->jsonRequest(bootstrapPath, get)), "download");
      std::string text = json::serialize(raw.body.at("catalog"));
      bytes = text.size();
      check(client.run(client.db->execute(
                "INSERT OR REPLACE INTO catalog (key, payload) VALUES ('bench', ?)",
                store::Values{json::value(std::move(text))})),
            "save");
      floors.push_back(seconds(Clock::now() - t0));

      // Full manual run: heartbeat, a push the server leaves unreported (so the 200 rows stay
      // waiting), download, merge of the 200 waiting rows, store, status.
      client.addWaitingStudents(classe, round);
      server.setFault({.path = "/desktop/sync/push",
                       .status = 200,
                       .body = R"({"accepted":[],"failed":[]})",
                       .times = 1});
      t0 = Clock::now();
      probe.start();
      client.run(client.engine->runManualSync());
      fullRuns.push_back(seconds(Clock::now() - t0));
      stalls.push_back(probe.stop());
      if (client.state->value().lastError)
        throw std::runtime_error("full run: " + *client.state->value().lastError);

      // Push of the 200 operations by a quiet run after a fresh download: push, id remap, store.
      // The merged students carry local ids the server replaces: one whole save, no more.
      pushes.push_back(client.quietPush("push"));
      if (client.lastPushSaves != 1)
        throw std::runtime_error("push with new ids: " + std::to_string(client.lastPushSaves) +
                                 " whole-document saves instead of 1");
      pushedSaves += client.lastPushSaves;

      // The same push when the catalog holds none of the records (rows straight in the outbox):
      // no id changes in the document, so it is not rewritten at all.
      client.addWaitingStudents(classe, rounds + round);
      unmappedPushes.push_back(client.quietPush("push without remap"));
      if (client.lastPushSaves != 0)
        throw std::runtime_error("push without remap: " + std::to_string(client.lastPushSaves) +
                                 " whole-document saves instead of 0");
    }

    const double floor = median(floors);
    std::printf("catalog: %.1f MB, %d rounds\n", bytes / 1e6, rounds);
    std::printf("floor (download + parse + one save): median %.3f s\n", floor);
    std::printf("full manual run (200 waiting rows merged): median %.3f s = %.2f x floor\n",
                median(fullRuns), median(fullRuns) / floor);
    std::printf(
        "  the core thread's longest stretch without a turn during it: median %.1f ms "
        "= %.3f x floor\n",
        median(stalls), median(stalls) / 1000 / floor);
    std::printf(
        "push of 200 operations (quiet run):       median %.3f s = %.2f x floor, "
        "%lld whole-document saves in %d runs (the id remap changed ids each time)\n",
        median(pushes), median(pushes) / floor, static_cast<long long>(pushedSaves), rounds);
    std::printf(
        "push of 200 operations not in the catalog: median %.3f s = %.2f x floor, "
        "0 whole-document saves\n",
        median(unmappedPushes), median(unmappedPushes) / floor);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sync_bench: %s\n", e.what());
    return 1;
  }
}
