// Finance screens on a large generated school (5,000 students, 60,000 payments, 5,000 expenses).
// Every figure is the median of compute + render, printed as a ratio against a floor measured in
// the same run: one pass adding the amounts of the list the screen reads in full. The report and
// the inventory read indexes built once per catalog version; their cost is printed apart.
//   payments report    one fee configuration over every student       target  30 ms
//   who still owes     one configuration of every student, page 1     target  30 ms
//                      and another page of the list the screen keeps
//   inventory          no filter: every payment and expense, 60 rows  target  30 ms
//   expenses page      the list's first page with the totals and form target   5 ms
//   usage: finance_bench [payments] [expenses] [runs] [students]
#include "large_school.hpp"
#include "timing.hpp"

#include "cashier/collections_screen.hpp"
#include "cashier/expenses_screen.hpp"
#include "cashier/inventory_screen.hpp"
#include "cashier/payments_report_screen.hpp"
#include "core/json_fields.hpp"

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

double passOver(const json::array& list) {
  double total = 0;
  for (const auto& v : list) total += fields::numberOr0(v.as_object(), "montant");
  return total;
}

void printLine(const char* what, double ms, double floor, double target) {
  std::printf("%-34s %7.2f x floor (%6.2f ms, target %2.0f ms: %s)\n", what, ms / floor, ms, target,
              ms <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  bench::LargeSchoolOptions options;
  if (argc > 1) options.payments = std::atoi(argv[1]);
  if (argc > 2) options.expenses = std::atoi(argv[2]);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
  if (argc > 4) options.students = std::atoi(argv[4]);
  const auto catalog = bench::generateLargeSchool(options);
  const auto& payments = catalog.at("payments").as_array();
  const auto& expenses = catalog.at("expenses").as_array();
  std::printf("catalog: %d students, %d payments, %d expenses\n", options.students,
              options.payments, options.expenses);

  const double paymentsFloor = medianOf(runs, [&] { sink = sink + passOver(payments); });
  const double expensesFloor = medianOf(runs, [&] { sink = sink + passOver(expenses); });

  // The configuration the first payment was made for: about one payment in thirty matches it.
  cashier::ReportFilters report;
  report.config = fields::text(payments.front().as_object(), "frais_ecole_id");
  // The payments' facts and the students' are one index shared by the cashier screens; each
  // screen adds its own.
  const double paymentIndexMs = medianOf(
      runs, [&] { sink = sink + cashier::CollectionsIndex(catalog).payments.bySlot().size(); });
  const cashier::CollectionsIndex paymentIndex(catalog);
  const double reportIndexMs = medianOf(
      runs, [&] { sink = sink + (cashier::ReportIndex(catalog).socialCases.of(nullptr) ? 1 : 0); });
  const cashier::ReportIndex reportIndex(catalog);
  const auto rows =
      cashier::buildPaymentsReport(catalog, paymentIndex, reportIndex, report).rows.size();
  const double reportMs = medianOf(runs, [&] {
    sink = sink +
           cashier::renderPaymentsReport(catalog, paymentIndex, reportIndex, report).str().size();
  });
  // "Qui doit encore ?" on the first configuration: it decides the fee of every student.
  const cashier::OwedIndex owedIndex(catalog);
  cashier::ReportFilters owed;
  owed.config = fields::text(*cashier::activeFeeConfigs(catalog).front(), "id");
  const auto owedRows =
      cashier::buildOwedList(catalog, paymentIndex.payments, owedIndex, {.config = owed.config})
          .rows.size();
  const double owedMs = medianOf(runs, [&] {
    const auto list =
        cashier::buildOwedList(catalog, paymentIndex.payments, owedIndex, {.config = owed.config});
    const cashier::ReportView owedView{.owed = true, .owedList = &list};
    sink = sink + cashier::renderPaymentsReport(catalog, paymentIndex, reportIndex, owed, owedView)
                      .str()
                      .size();
  });
  // Another page of the same list: the screen keeps the list while its filters and the catalog
  // stay the same.
  const auto keptList =
      cashier::buildOwedList(catalog, paymentIndex.payments, owedIndex, {.config = owed.config});
  const cashier::ReportView nextPage{.owed = true, .owedPage = 2, .owedList = &keptList};
  const double owedPageMs = medianOf(runs, [&] {
    sink = sink + cashier::renderPaymentsReport(catalog, paymentIndex, reportIndex, owed, nextPage)
                      .str()
                      .size();
  });
  const double owedIndexMs =
      medianOf(runs, [&] { sink = sink + cashier::OwedIndex(catalog).students.size(); });
  const double inventoryIndexMs =
      medianOf(runs, [&] { sink = sink + cashier::InventoryIndex(catalog).paymentsByDate.size(); });
  const cashier::InventoryIndex inventoryIndex(catalog);
  const double inventoryMs = medianOf(runs, [&] {
    sink =
        sink +
        cashier::renderInventory(catalog, paymentIndex.payments, inventoryIndex, {}).str().size();
  });
  const auto form = cashier::freshExpenseForm(0);
  const cashier::ExpenseFilters filters;
  const cashier::ExpensesView view{
      .catalog = &catalog, .manager = true, .form = &form, .filters = &filters};
  const double expensesMs =
      medianOf(runs, [&] { sink = sink + cashier::renderExpenses(view).str().size(); });

  std::printf("floor: one pass adding the payments' amounts = %.2f ms (1.00)\n", paymentsFloor);
  printLine("payments report, one configuration", reportMs, paymentsFloor, 30);
  std::printf("  (%zu students in the report)\n", rows);
  printLine("who still owes, one configuration", owedMs, paymentsFloor, 30);
  std::printf("  (%zu students, fifty shown)\n", owedRows);
  printLine("who still owes, another page", owedPageMs, paymentsFloor, 30);
  printLine("inventory, no filter", inventoryMs, paymentsFloor, 30);
  std::printf("indexes, built at start and after a download (changes keep them up to date):\n");
  std::printf("  cashier index (shared)           %7.2f x floor (%6.2f ms)\n",
              paymentIndexMs / paymentsFloor, paymentIndexMs);
  std::printf("  report index (+ the shared one)  %7.2f x floor (%6.2f ms)\n",
              reportIndexMs / paymentsFloor, reportIndexMs);
  std::printf("  who-still-owes index (+ the shared) %5.2f x floor (%6.2f ms)\n",
              owedIndexMs / paymentsFloor, owedIndexMs);
  std::printf("  inventory index (+ the shared)   %7.2f x floor (%6.2f ms)\n",
              inventoryIndexMs / paymentsFloor, inventoryIndexMs);
  std::printf("floor: one pass adding the expenses' amounts = %.3f ms (1.00)\n", expensesFloor);
  printLine("expenses list, first page", expensesMs, expensesFloor, 5);
  return 0;
}
