// The crash loop's driver: records catalog changes through the real write path, one after the
// other, and prints each one on its own line once the store reports it durable:
//   ack <entity type> <action> <record id> [<name written>]
// It never stops by itself; the harness kills it with SIGKILL at random moments and starts it
// again on the same database. Checkpoints are made frequent so that kills land inside them.
//   crash_driver <database file> <seed>
// With a school server's API address, it signs in as a device of that school, downloads the year
// and also pushes and merges downloads (by hand now and then, and automatically after changes),
// so that kills land inside pushes and sync merges too; every acknowledgement then names the
// record's key (uuid, expense reason or name written). With "flush" as well, it only synchronises
// until nothing waits, prints "flushed" and ends.
//   crash_driver <database file> <seed> <API base URL> [flush]
#include "api/desktop_api.hpp"
#include "api/http_client.hpp"
#include "cashier/payment_entry.hpp"
#include "core/async.hpp"
#include "core/json_fields.hpp"
#include "session/credential_store.hpp"
#include "session/permissions.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/outbox.hpp"
#include "store/preferences.hpp"
#include "store/schema.hpp"
#include "sync/sync_engine.hpp"
#include "sync/sync_state.hpp"

#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;

// A school large enough that writing its document takes a while (about 2 MB of text).
json::object startingSchool() {
  json::array students, payments;
  for (int i = 1; i <= 400; ++i)
    students.push_back(json::object{{"id", i},
                                    {"uuid", "s-" + std::to_string(i)},
                                    {"nom", "Élève " + std::to_string(i)},
                                    {"classe_id", i % 12}});
  for (int i = 1; i <= 8000; ++i)
    payments.push_back(json::object{{"id", i},
                                    {"uuid", "p-" + std::to_string(i)},
                                    {"eleve_id", 1 + i % 400},
                                    {"montant", 1000 + i},
                                    {"motif", "Frais scolaires du premier trimestre"},
                                    {"date", "2026-10-01T08:00:00.000Z"}});
  return json::object{{"students", std::move(students)}, {"payments", std::move(payments)}};
}

void ack(const char* type, const char* action, const json::value& id,
         const std::string& extra = {}) {
  std::printf("ack %s %s %s%s%s\n", type, action, fields::text(&id).c_str(),
              extra.empty() ? "" : " ", extra.c_str());
  std::fflush(stdout);
}

// A record of the list created on this device, picked at random.
const json::value* pickLocal(const json::object& catalog, std::string_view list,
                             std::mt19937& rng) {
  std::vector<const json::value*> ids;
  for (const auto& v : catalog.at(list).as_array())
    if (const auto* id = v.as_object().if_contains("id");
        id && fields::integerOr0(v.as_object(), "id") >= 1'000'000'000'000)
      ids.push_back(id);
  if (ids.empty()) return nullptr;
  return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(rng)];
}

Task<int> drive(asio::io_context& io, const char* file, unsigned seed) {
  std::mt19937 rng(seed);
  auto db = store::Database::open(file);
  if (!db) co_return std::fprintf(stderr, "open: %s\n", db.error().message.c_str()), 2;
  if (auto schema = co_await store::initSchema(**db); !schema) co_return 2;
  const auto session = json::parse(R"({"deviceUuid":"crash-loop","user":{"id":1,"name":"Caisse"},
                                       "school":{"id":1},"year":{"id":1}})")
                           .as_object();
  store::CatalogStore catalog(io.get_executor(), *db, [&session] { return &session; });
  catalog.writePath().setCheckpointPolicy(
      {std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 40)(rng)),
       std::uniform_int_distribution<std::int64_t>(2, 25)(rng)});
  if (auto hydrated = co_await catalog.hydrateCatalog(); !hydrated) co_return 2;
  if (catalog.catalog().at("payments").as_array().empty())
    if (auto stored = co_await catalog.setCatalog(startingSchool()); !stored) co_return 2;
  std::printf("ready\n");
  std::fflush(stdout);

  store::Outbox outbox(*db);
  std::uniform_int_distribution<int> percent(0, 99);
  for (std::int64_t n = 0;; ++n) {
    const int roll = percent(rng);
    std::optional<Error> failed;
    if (roll < 50) {
      auto p = co_await catalog.addPayment(cashier::withPaymentDefaults(
          json::object{{"eleve_id", 1 + n % 400}, {"montant", n}}, session::sessionUser(&session)));
      if (p)
        ack("paiement", "CREATE", p->at("id"));
      else
        failed = p.error();
    } else if (roll < 62) {
      auto s = co_await catalog.addStudent(json::object{{"nom", "C" + std::to_string(n)}});
      if (s)
        ack("eleve", "CREATE", s->at("id"));
      else
        failed = s.error();
    } else if (roll < 74) {
      if (const auto* id = pickLocal(catalog.catalog(), "students", rng)) {
        const json::value target = *id;
        const std::string name = "U" + std::to_string(seed) + "-" + std::to_string(n);
        auto u = co_await catalog.updateStudent(target, json::object{{"nom", name}});
        if (u)
          ack("eleve", "UPDATE", target, name);
        else
          failed = u.error();
      }
    } else if (roll < 86) {
      auto e = co_await catalog.addExpense(json::object{{"motif", "Craie"}, {"montant", n}});
      if (e)
        ack("depense", "CREATE", e->at("id"));
      else
        failed = e.error();
    } else if (roll < 94) {
      if (const auto* id = pickLocal(catalog.catalog(), "expenses", rng)) {
        const json::value target = *id;
        auto d = co_await catalog.deleteExpense(target);
        if (d)
          ack("depense", "DELETE", target);
        else
          failed = d.error();
      }
    } else if (roll < 98) {
      // What a push does to the rows it sent: they are synced, whether or not checkpointed.
      auto waiting = co_await outbox.listWaiting(5);
      if (waiting && !waiting->empty()) {
        std::vector<std::string> uuids;
        for (auto& row : *waiting) uuids.push_back(row.operationUuid);
        (void)co_await outbox.markSynced(std::move(uuids));
      }
    } else {
      // A whole new document, as after a download: saved whole, never journaled.
      json::object copy = catalog.catalog();
      auto stored = co_await catalog.setCatalog(std::move(copy));
      if (!stored) failed = stored.error();
    }
    if (failed) {
      std::fprintf(stderr, "change failed: %s\n", failed->message.c_str());
      co_return 3;
    }
  }
}

constexpr std::int64_t kYearId = 2;

// A record of the list, picked at random among those that satisfy `keep`.
const json::object* pickWhere(const json::object& catalog, std::string_view list, std::mt19937& rng,
                              const std::function<bool(const json::object&)>& keep) {
  std::vector<const json::object*> found;
  for (const auto& v : catalog.at(list).as_array())
    if (v.is_object() && keep(v.as_object())) found.push_back(&v.as_object());
  if (found.empty()) return nullptr;
  return found[std::uniform_int_distribution<std::size_t>(0, found.size() - 1)(rng)];
}

bool isLocal(const json::object& r) {
  return fields::integerOr0(r, "id") >= 1'000'000'000'000;
}

Task<int> driveWithServer(asio::io_context& io, const char* file, unsigned seed,
                          std::string baseUrl, bool flush) {
  std::mt19937 rng(seed);
  auto db = store::Database::open(file);
  if (!db) co_return std::fprintf(stderr, "open: %s\n", db.error().message.c_str()), 2;
  if (auto schema = co_await store::initSchema(**db); !schema) co_return 2;
  session::CredentialStore credentials(session::CredentialStore::Backend::MemoryOnly);
  session::SessionStore sessions(**db, credentials);
  if (auto hydrated = co_await sessions.hydrate(); !hydrated) co_return 2;
  store::CatalogStore catalog(io.get_executor(), *db, [&sessions] { return sessions.session(); });
  catalog.writePath().setCheckpointPolicy(
      {std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 40)(rng)),
       std::uniform_int_distribution<std::int64_t>(2, 25)(rng)});
  store::Outbox outbox(*db);
  auto prefs =
      store::Preferences::load(std::filesystem::path(file).parent_path() / "preferences.json");
  if (!prefs) co_return 2;
  sync::SyncState state(*prefs, [&outbox] { return outbox.countWaiting(); });
  api::HttpClient http(baseUrl);
  api::DesktopApi desktop(http);
  sync::SyncEngine engine(io.get_executor(), state, sessions, catalog, outbox, desktop);

  // A fresh token at every start (the token is kept in memory only), the same device throughout.
  auto answer =
      co_await desktop.login({"direction@orp-tamuri.test", "orp-demo-2025", "crash-loop"});
  if (!answer) co_return std::fprintf(stderr, "login: %s\n", answer.error().message.c_str()), 2;
  json::object record{{"token", answer->token},
                      {"user", answer->user},
                      {"school", answer->school},
                      {"branding", answer->branding ? *answer->branding : json::object()},
                      {"year", json::object{{"id", kYearId}, {"annee", "2025-2026"}}},
                      {"years", answer->years},
                      {"deviceUuid", answer->deviceUuid.value_or("crash-loop")},
                      {"authenticatedAt", sessions.nowIso()}};
  if (auto set = co_await sessions.setSession(std::move(record)); !set) co_return 2;
  if (auto hydrated = co_await catalog.hydrateCatalog(); !hydrated) co_return 2;
  if (flush) {
    for (int attempt = 0; attempt < 30; ++attempt) {
      co_await engine.runManualSync();
      auto waiting = co_await outbox.countWaiting();
      if (waiting && *waiting == 0) {
        std::printf("flushed\n");
        std::fflush(stdout);
        co_return 0;
      }
    }
    co_return std::fprintf(stderr, "changes still waiting after 30 synchronisations\n"), 3;
  }
  if (catalog.catalog().at("classes").as_array().empty()) co_await engine.runManualSync();
  const auto& classes = catalog.catalog().at("classes").as_array();
  if (classes.empty()) co_return std::fprintf(stderr, "no class downloaded\n"), 3;
  const json::object classe = classes.front().as_object();
  std::printf("ready\n");
  std::fflush(stdout);
  // Changes ask for automatic runs as on the signed-in screens, so pushes also start on their own.
  engine.signedInScreenShown(true);

  std::uniform_int_distribution<int> percent(0, 99);
  const std::string tag = std::to_string(seed);
  // "syncing" and "synced" lines let the harness count the kills that land inside a run.
  bool syncing = false;
  auto report = [&syncing](bool running) {
    if (running == syncing) return;
    syncing = running;
    std::printf(running ? "syncing\n" : "synced\n");
    std::fflush(stdout);
  };
  for (std::int64_t n = 0;; ++n) {
    report(engine.running());
    const int roll = percent(rng);
    std::optional<Error> failed;
    const auto& doc = catalog.catalog();
    if (roll < 36) {
      const auto* s =
          pickWhere(doc, "students", rng, [](const json::object& r) { return !isLocal(r); });
      if (s) {
        auto p = co_await catalog.addPayment(
            cashier::withPaymentDefaults(json::object{{"eleve_id", s->at("id")},
                                                      {"montant", 100 + n},
                                                      {"devise", "FC"},
                                                      {"frais", "MINERVAL"}},
                                         session::sessionUser(sessions.session())));
        if (p)
          ack("paiement", "CREATE", p->at("id"), fields::text(*p, "uuid"));
        else
          failed = p.error();
      }
    } else if (roll < 48) {
      auto s =
          co_await catalog.addStudent(json::object{{"nom", "C" + tag + "-" + std::to_string(n)},
                                                   {"postnom", "Crash"},
                                                   {"prenom", "Boucle"},
                                                   {"sexe", "F"},
                                                   {"section_id", classe.at("section_id")},
                                                   {"classe_id", classe.at("id")}});
      if (s)
        ack("eleve", "CREATE", s->at("id"), fields::text(*s, "uuid"));
      else
        failed = s.error();
    } else if (roll < 60) {
      if (const auto* s = pickWhere(doc, "students", rng, isLocal)) {
        const json::value target = s->at("id");
        const std::string uuid = fields::text(*s, "uuid");
        const std::string name = "U" + tag + "-" + std::to_string(n);
        // By uuid, as the screens do: a sync may give the student its server id meanwhile.
        auto u = co_await catalog.updateStudent(store::RecordKey{target, uuid},
                                                json::object{{"nom", name}});
        if (u)
          ack("eleve", "UPDATE", target, name + " " + uuid);
        else
          failed = u.error();
      }
    } else if (roll < 74) {
      const std::string motif = "Craie-" + tag + "-" + std::to_string(n);
      auto e = co_await catalog.addExpense(json::object{
          {"motif", motif}, {"montant", 100 + n}, {"devise", "FC"}, {"beneficiaire", "Papeterie"}});
      if (e)
        ack("depense", "CREATE", e->at("id"), motif);
      else
        failed = e.error();
    } else if (roll < 82) {
      if (const auto* e = pickWhere(doc, "expenses", rng, isLocal)) {
        const json::value target = e->at("id");
        const std::string motif = fields::text(*e, "motif");
        auto d = co_await catalog.deleteExpense(store::RecordKey{target, fields::text(*e, "uuid")});
        if (d)
          ack("depense", "DELETE", target, motif);
        else
          failed = d.error();
      }
    } else if (roll < 92) {
      // A push and a download merged with what waits, as the sync button does.
      report(true);
      co_await engine.runManualSync();
      report(engine.running());
    } else {
      // Lets the automatic runs go on while nothing else happens.
      asio::steady_timer pause(io, std::chrono::milliseconds(20));
      co_await pause.async_wait(asio::use_awaitable);
    }
    if (failed) {
      std::fprintf(stderr, "change failed: %s\n", failed->message.c_str());
      co_return 3;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crash_driver <database file> <seed> [<API base URL> [flush]]\n");
    return 2;
  }
  asio::io_context io;
  const auto seed = static_cast<unsigned>(std::atoll(argv[2]));
  auto done = asio::co_spawn(io,
                             argc > 3 ? driveWithServer(io, argv[1], seed, argv[3],
                                                        argc > 4 && std::string(argv[4]) == "flush")
                                      : drive(io, argv[1], seed),
                             asio::use_future);
  io.run();
  return done.get();
}
