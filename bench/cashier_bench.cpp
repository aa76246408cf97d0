// Cashier screens on a large generated school (5,000 students, 60,000 payments). Every figure is
// a ratio against the floor measured in the same run: one pass over the payments adding their
// amounts, the least any screen reading every payment must spend.
//   indexes                   students by id and payments by student, once per catalog version
//   collections, reference    one fee, a reference search: compute and render one page
//   collections, name         one fee, a name search: compute and render one page
//   student page              summary, history and form of one student (indexes built)
//   student page after a change   the same with its one-student index built again, as after
//                             each payment recorded on it
//   cash journal              one agent's day of 500 payments among all the school's, with the
//                             day's expenses: compute and render from the index the screen keeps
//                             (target 20 ms); the index's own build, at the first journal after a
//                             download, printed apart
#include "large_school.hpp"
#include "timing.hpp"

#include "cashier/cash_journal_screen.hpp"
#include "cashier/collections_screen.hpp"
#include "cashier/student_payments_screen.hpp"
#include "core/json_fields.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;
using bench::Clock;
using bench::median;
using bench::medianOf;
using bench::sink;

}  // namespace

int main(int argc, char** argv) {
  auto options = bench::schoolFromArgs(argc, argv);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
  const auto catalog = bench::generateLargeSchool(options);
  const auto& payments = catalog.at("payments").as_array();
  std::printf("catalog: %d students, %d payments\n", options.students, options.payments);

  const double floor = medianOf(runs, [&] {
    double total = 0;
    for (const auto& p : payments) total += fields::numberOr0(p.as_object(), "montant");
    sink = sink + static_cast<std::size_t>(total);
  });
  const double indexes = medianOf(runs, [&] {
    cashier::CollectionsIndex index(catalog);
    sink = sink + index.payments.studentCount();
  });
  const cashier::CollectionsIndex index(catalog);
  const auto& first = payments.front().as_object();
  const auto fee = fields::text(first, "frais");
  const auto reference = fields::text(first, "reference").substr(0, 9);
  auto collections = [&](std::string search) {
    return medianOf(runs, [&] {
      cashier::CollectionsFilters filters{fee, "", "", search, 1};
      sink = sink + cashier::renderCollections(catalog, index, filters).str().size();
    });
  };
  const double byReference = collections(reference);
  const double byName = collections("ka");
  const auto session =
      json::parse(R"({"user":{"name":"Caisse","permissions":["paiements.gerer"]},"school":{}})")
          .as_object();
  const auto studentId = fields::text(first, "eleve_id");
  const double studentPage = medianOf(runs, [&] {
    cashier::PageInputs in{&catalog, &session, &index.payments, studentId};
    sink = sink + cashier::renderStudentPayments(in, {}, {}, {}).str().size();
  });
  const double studentAfterChange = medianOf(runs, [&] {
    const auto own = cashier::PaymentIndex::ofStudent(catalog, studentId);
    cashier::PageInputs in{&catalog, &session, &own, studentId};
    sink = sink + cashier::renderStudentPayments(in, {}, {}, {}).str().size();
  });

  // A busy day: 500 payments taken by one agent on the same date, spread over the day.
  auto busy = catalog;
  auto& busyPayments = busy.at("payments").as_array();
  for (std::size_t i = 0; i < 500 && i < busyPayments.size(); ++i) {
    char date[32];
    std::snprintf(date, sizeof date, "2025-06-16T%02zu:%02zu:%02zu.000Z", 7 + i / 60 % 10, i % 60,
                  (i * 7) % 60);
    auto& p = busyPayments[i].as_object();
    p["date"] = date;
    p["agent"] = "Caissier du jour";
    if (i % 9 == 0) p["local"] = true;
  }
  const double journalIndex = medianOf(runs, [&] {
    const cashier::JournalIndex byDay(busy);
    sink = sink + byDay.payments.size();
  });
  const cashier::JournalIndex byDay(busy);
  const double journal = medianOf(runs, [&] {
    const cashier::JournalQuery query{
        .day = "2025-06-16", .agent = "Caissier du jour", .withExpenses = true};
    const auto day = cashier::buildCashJournal(busy, byDay, query);
    sink = sink + cashier::renderCashJournal({.journal = &day, .query = &query}).str().size();
  });
  const auto dayPayments =
      cashier::buildCashJournal(busy, {.day = "2025-06-16", .agent = "Caissier du jour"})
          .payments.size();

  std::printf("floor: one pass adding the payments' amounts = %.2f ms (1.00)\n", floor);
  std::printf("indexes, once per catalog version      %6.2f x floor (%.1f ms)\n", indexes / floor,
              indexes);
  std::printf("collections, reference search + page   %6.2f x floor (%.1f ms)\n",
              byReference / floor, byReference);
  std::printf("collections, name search + page        %6.2f x floor (%.1f ms)\n", byName / floor,
              byName);
  std::printf("student payment page                   %6.2f x floor (%.2f ms)\n",
              studentPage / floor, studentPage);
  std::printf("student payment page after a change    %6.2f x floor (%.2f ms)\n",
              studentAfterChange / floor, studentAfterChange);
  std::printf("cash journal, a day of %zu payments    %6.2f x floor (%.2f ms, target 20 ms)\n",
              dayPayments, journal / floor, journal);
  std::printf("cash journal's index, built once       %6.2f x floor (%.2f ms)\n",
              journalIndex / floor, journalIndex);
  return 0;
}
