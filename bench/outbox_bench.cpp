// The local-changes listing on a large school's outbox (10,000 rows by default: most sent, some
// waiting, some refused). Every figure is a ratio against the floor measured in the same run: the
// bare newest 20 rows by id through the same DB-thread round trip. The listing must stay within
// 10 ms a page; the absolute figure is printed beside the ratio for that reason only.
#include "store_run.hpp"
#include "timing.hpp"

#include "store/database.hpp"
#include "store/outbox.hpp"
#include "store/schema.hpp"

#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;
using bench::check;
using bench::Clock;
using bench::medianOf;

// Waits on the loop rather than polling it: the floor here is a fraction of a millisecond.
template <class T>
T runOn(asio::io_context& io, Task<T> task) {
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.restart();
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    io.run_for(std::chrono::milliseconds(1));
    io.restart();
  }
  return future.get();
}

// A payment or a student as the write path stores them, about the size real ones have.
json::object payloadOf(int i) {
  if (i % 3 == 0)
    return {{"id", 1733000000000 + i},
            {"uuid", "e-" + std::to_string(i)},
            {"nom", "Kanku"},
            {"postnom", "Mbuyi"},
            {"prenom", "Grâce"},
            {"sexe", "F"},
            {"classe_id", 12},
            {"section_id", 3},
            {"adresse", "Avenue de la Paix 12, Kinshasa"},
            {"year_id", 2},
            {"ecole_id", 1}};
  return {{"id", 1733000000000 + i},
          {"uuid", "p-" + std::to_string(i)},
          {"eleve_id", 100 + i % 5000},
          {"eleve", "Kanku Mbuyi Grâce"},
          {"montant", 25000},
          {"devise", "FC"},
          {"mode", "especes"},
          {"frais", "MINERVAL"},
          {"reference", "LOC" + std::to_string(1000000 + i)},
          {"agent", "Mme Kavira"},
          {"statut", "Payé"},
          {"date", "2026-01-12T08:30:00.000Z"},
          {"year_id", 2},
          {"ecole_id", 1}};
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 21;

  const auto dir =
      std::filesystem::temp_directory_path() / ("orp-outbox-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  try {
    asio::io_context io;
    auto db = check(store::Database::open(dir / "orp_tamuri.db"), "open");
    check(runOn(io, store::initSchema(*db)), "schema");
    // Filled in one transaction: how the rows got there does not matter here.
    check(runOn(io, db->transaction([rows](store::Connection& c) -> Result<void> {
            std::vector<std::string> sent;
            for (int i = 0; i < rows; ++i) {
              store::OutboxEntry entry{i % 3 == 0 ? "eleve" : "paiement",
                                       "uuid-" + std::to_string(i),
                                       "CREATE",
                                       payloadOf(i),
                                       "bench",
                                       1};
              auto uuid = store::Outbox::appendIn(c, entry, 1765800000000 + i);
              if (!uuid) return uuid.error();
              // Three rows in five sent, one in twenty refused, the rest waiting.
              const char* status = i % 20 == 7 ? "failed" : i % 5 < 3 ? "synced" : nullptr;
              if (!status) continue;
              auto marked = c.execute(
                  "UPDATE sync_outbox SET sync_status = ?, last_error = ? WHERE operation_uuid = ?",
                  store::Values{status, "Montant invalide.", *uuid});
              if (!marked) return marked;
            }
            return {};
          })),
          "fill");
    store::Outbox outbox(db);
    // The first listing makes its index; that happens once per database, not per page.
    check(runOn(io, outbox.listPage({})), "first listing");

    const double floor = medianOf(runs, [&] {
      check(runOn(io, db->select("SELECT * FROM sync_outbox ORDER BY id DESC LIMIT 20")), "floor");
    });
    struct Case {
      const char* name;
      store::OutboxFilter filter;
    } cases[] = {
        {"first page, every state and kind", {}},
        {"middle page, every state and kind", {.page = 100}},
        {"last page, every state and kind", {.page = 1000000}},
        {"refused payments, first page", {.syncStatus = "failed", .entityType = "paiement"}},
        {"waiting students, last page",
         {.syncStatus = "pending", .entityType = "eleve", .page = 1000000}},
        {"sent, first page", {.syncStatus = "synced"}},
    };
    std::printf("outbox: %d rows\n", rows);
    std::printf("floor: newest 20 rows by id through the DB thread = %.3f ms (1.00)\n", floor);
    double worst = 0;
    for (const auto& c : cases) {
      std::size_t listed = 0;
      const double t = medianOf(runs, [&] {
        listed = check(runOn(io, outbox.listPage(c.filter)), "listPage").rows.size();
      });
      worst = std::max(worst, t);
      std::printf("listPage %-36s %6.2f x floor  (%zu rows, %.2f ms)\n", c.name, t / floor, listed,
                  t);
    }
    std::printf("slowest page %.2f ms: %s the 10 ms a page may take\n", worst,
                worst <= 10 ? "within" : "OVER");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "outbox_bench: %s\n", e.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
