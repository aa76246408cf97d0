// Every screen's next render after a change, on a large generated school held by a real catalog
// store (5,000 students and 60,000 payments by default; 20000 240000 for a school four times
// larger). A run makes one change through the store (a payment recorded, a student changed) and
// draws the screen: what the core thread spends from the change to the drawn screen, the indexes
// every screen keeps included (all of them are built first, as after a tour of the screens). The
// wait for the change to be durable (its outbox row, on the DB thread) is not counted.
// Figures are medians, as ratios against cashier_bench's floor measured in the same run: one pass
// over the payments adding their amounts. Goal: 0.3 x at most, and 20 ms on the larger school.
//   usage: change_bench [students] [payments] [runs]
#include "large_school.hpp"
#include "store_run.hpp"
#include "timing.hpp"

#include "cashier/collections_screen.hpp"
#include "cashier/inventory_screen.hpp"
#include "cashier/payments_report_screen.hpp"
#include "cashier/student_payments_screen.hpp"
#include "core/json_arena.hpp"
#include "core/json_fields.hpp"
#include "shell/dashboard.hpp"
#include "store/catalog_cache.hpp"
#include "store/catalog_store.hpp"
#include "store/schema.hpp"
#include "students/student_list_screen.hpp"

#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace orp;
using bench::check;
using bench::Clock;
using bench::median;
using bench::medianOf;
using bench::runOn;
using bench::sink;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  auto options = bench::schoolFromArgs(argc, argv);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
  const auto dir = fs::temp_directory_path() / ("orp-change-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  try {
    asio::io_context io;
    auto db = check(store::Database::open(dir / "orp_tamuri.db"), "open");
    check(runOn(io, store::initSchema(*db)), "schema");
    const auto session = json::parse(R"({"token":"","deviceUuid":"bench",
        "user":{"id":1,"name":"Caisse","is_admin_ecole":true,"permissions":["eleves.voir",
          "eleves.gerer","paiements.voir","paiements.gerer","depenses.voir","rapports.voir",
          "inventaire.voir"]},"school":{"id":1,"modules":[]},"year":{"id":2,"annee":"2025-2026"}})")
                             .as_object();
    store::CatalogStore store(io.get_executor(), db, [&] { return &session; });
    check(runOn(io, store.hydrateCatalog()), "hydrate");
    check(runOn(io, store.setCatalog(bench::generateLargeSchool(options))), "save the school");
    const auto& catalog = store.catalog();
    const auto& payments = catalog.at("payments").as_array();
    std::printf("catalog: %d students, %d payments, %d expenses\n", options.students,
                options.payments, options.expenses);

    const double floor = medianOf(runs, [&] {
      double total = 0;
      for (const auto& p : payments) total += fields::numberOr0(p.as_object(), "montant");
      sink = sink + static_cast<std::size_t>(total);
    });

    // What each screen draws, from the indexes the store keeps (the payment page keeps its own).
    // Copied: new payments are put before it, and the list grows.
    const auto first = payments.front().as_object();
    const auto studentId = fields::text(first, "eleve_id");
    const auto fee = fields::text(first, "frais");
    store::CatalogCache<cashier::PaymentIndex, std::string> pageIndex;
    store::CatalogCache<cashier::ReportIndex> reportIndex;
    cashier::ReportFilters report;
    report.config = fields::text(first, "frais_ecole_id");
    const sync::SyncSnapshot syncShown;
    struct Screen {
      const char* name;
      std::function<std::size_t()> draw;
    };
    const Screen screens[] = {
        {"collections overview",
         [&] {
           cashier::CollectionsFilters filters{fee, "", "", "", 1};
           return cashier::renderCollections(catalog, cashier::sharedCollectionsIndex(store),
                                             filters)
               .str()
               .size();
         }},
        {"student payment page",
         [&] {
           cashier::PageInputs in{&catalog, &session, &pageIndex.of(store, studentId), studentId};
           return cashier::renderStudentPayments(in, {}, {}, {}).str().size();
         }},
        {"payments report",
         [&] {
           return cashier::renderPaymentsReport(catalog, cashier::sharedCollectionsIndex(store),
                                                reportIndex.of(store), report)
               .str()
               .size();
         }},
        {"financial inventory",
         [&] {
           return cashier::renderInventory(catalog, cashier::sharedCollectionsIndex(store).payments,
                                           store::sharedIndex<cashier::InventoryIndex>(store), {})
               .str()
               .size();
         }},
        {"student list",
         [&] {
           const students::StudentFilters filters;
           return students::renderStudentList({&session, catalog, filters, 1,
                                               students::CalendarDate{2026, 12, 15}, 1,
                                               &store::sharedIndex<students::StudentIndex>(store)})
               .str()
               .size();
         }},
        {"home",
         [&] {
           const shell::DashboardTotals totals(*store.summary());
           return shell::renderDashboard(&session, &totals, syncShown).str().size();
         }},
    };
    // Built once, as after a tour of the screens; then each change keeps them up to date.
    std::vector<double> built;
    for (const auto& screen : screens) {
      const auto start = Clock::now();
      sink = sink + screen.draw();
      built.push_back(since(start));
    }

    // One change through the store, then the screen: timed together on the core loop.
    const auto changeThenDraw = [&](const std::function<Task<Result<void>>()>& change,
                                    const Screen& screen) {
      double took = 0;
      std::future<Result<void>> durable;
      runOn(io, [&]() -> Task<void> {
        const auto before = store.revision();
        const auto start = Clock::now();
        // Runs at once up to its first wait: the edit is made and told before this returns.
        durable = asio::co_spawn(io, change(), asio::use_future);
        if (store.revision() == before)
          throw std::runtime_error("the change was not made before the screen was drawn");
        sink = sink + screen.draw();
        took = since(start);
        co_return;
      }());
      while (durable.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (io.stopped()) io.restart();
        if (io.poll_one() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      check(durable.get(), "the change");
      return took;
    };
    const auto payment = [&]() -> Task<Result<void>> {
      auto added = co_await store.addPayment(cashier::withPaymentDefaults(
          {{"eleve_id", first.at("eleve_id")}, {"frais", fee}, {"montant", 1000}, {"devise", "FC"}},
          nullptr));
      if (!added) co_return added.error();
      co_return Result<void>{};
    };
    int moves = 0;
    const auto studentChanged = [&]() -> Task<Result<void>> {
      const auto phone = "+2438100" + std::to_string(++moves);
      co_return co_await store.updateStudent(first.at("eleve_id"), {{"tuteur_telephone", phone}});
    };

    std::printf("floor: one pass adding the payments' amounts = %.2f ms (1.00)\n", floor);
    std::printf("after a change (the change and the next render), goal 0.3 x:\n");
    for (std::size_t i = 0; i < std::size(screens); ++i) {
      const auto& screen = screens[i];
      const bool students = std::string_view(screen.name) == "student list";
      std::vector<double> times;
      for (int r = 0; r < runs; ++r)
        times.push_back(changeThenDraw(students
                                           ? std::function<Task<Result<void>>()>(studentChanged)
                                           : std::function<Task<Result<void>>()>(payment),
                                       screen));
      const double ms = median(times);
      const double steady = medianOf(runs, [&] { sink = sink + screen.draw(); });
      std::printf("  %-22s %-18s %6.2f x floor (%6.2f ms; the render alone %6.2f ms)\n",
                  screen.name, students ? "student changed" : "payment recorded", ms / floor, ms,
                  steady);
    }
    // What the change itself costs the core thread, every index above following it.
    const Screen nothing{"", [] { return std::size_t{0}; }};
    std::vector<double> alone;
    for (int r = 0; r < runs; ++r) alone.push_back(changeThenDraw(payment, nothing));
    std::printf(
        "a payment recorded, the indexes following it, no render: %6.2f x floor (%.2f ms)\n",
        median(alone) / floor, median(alone));
    // A download that brings one payment made on another computer: the store edits it in, and
    // the indexes follow it as they follow a payment recorded here (the document made from the
    // current one and parsed into its arena before the clock starts, as the merge would give it).
    const Screen& overview = screens[0];
    std::vector<double> downloads;
    for (int r = 0; r < std::min(runs, 5); ++r) {
      auto other = first;
      other["id"] = 900000000 + r;
      other["uuid"] = "other-computer-" + std::to_string(r);
      std::string text = "{\"payments\":[" + json::serialize(other);
      for (const auto& record : payments) (text += ',') += json::serialize(record);
      text += ']';
      for (const auto& member : catalog)
        if (member.key() != "payments")
          (((text += ',') += json::serialize(member.key())) += ':') +=
              json::serialize(member.value());
      text += '}';
      boost::system::error_code ec;
      auto download = std::make_shared<json::object>(json_arena::parse(text, ec).as_object());
      if (ec) throw std::runtime_error("the download did not parse");
      downloads.push_back(changeThenDraw(
          [&store, download]() -> Task<Result<void>> {
            co_return co_await store.setCatalog(std::move(*download));
          },
          overview));
    }
    std::printf("a download bringing one payment, then the %s: %6.2f x floor (%.2f ms)\n",
                overview.name, median(downloads) / floor, median(downloads));
    std::printf("first render, its indexes built (at start, after a download):\n");
    for (std::size_t i = 0; i < std::size(screens); ++i)
      std::printf("  %-22s %6.2f x floor (%6.1f ms)\n", screens[i].name, built[i] / floor,
                  built[i]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "change_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
