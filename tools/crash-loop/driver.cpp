// The crash loop's driver: records catalog changes through the real write path, one after the
// other, and prints each one on its own line once the store reports it durable:
//   ack <entity type> <action> <record id> [<name written>]
// It never stops by itself; the harness kills it with SIGKILL at random moments and starts it
// again on the same database. Checkpoints are made frequent so that kills land inside them.
//   crash_driver <database file> <seed>
#include "core/async.hpp"
#include "core/json_fields.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/outbox.hpp"
#include "store/schema.hpp"

#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include <cstdio>
#include <cstdlib>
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
      auto p = co_await catalog.addPayment(json::object{{"eleve_id", 1 + n % 400}, {"montant", n}});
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crash_driver <database file> <seed>\n");
    return 2;
  }
  asio::io_context io;
  auto done = asio::co_spawn(io, drive(io, argv[1], static_cast<unsigned>(std::atoll(argv[2]))),
                             asio::use_future);
  io.run();
  return done.get();
}
