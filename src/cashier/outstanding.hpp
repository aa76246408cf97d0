#pragma once
// "Qui doit encore ?": every student whose fee a configuration decides (its section and class,
// narrowed by the payments report's filters), those who paid and those who did not, with what
// each owes, has paid, still owes or paid beyond the due; the totals per currency; fifty rows a
// page on screen and every row on the A4 print: the list a director hands to class teachers.
#include "cashier/fee_amounts.hpp"
#include "format/money.hpp"
#include "print/xlsx.hpp"
#include "store/list_edits.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::cashier {

// The report's filters as they apply (ids as text, empty = all; the section already resolved).
struct OwedFilters {
  std::string config, section, option, classe, socialCase;
  bool operator==(const OwedFilters&) const = default;
};

struct OwedRow {
  const json::object* student = nullptr;
  std::string_view name, code, classe;  // held by the OwedIndex the list was built from
  std::string currency;
  double due = 0, paid = 0, remaining = 0, overpaid = 0;
  std::string_view status;
  std::string_view statusKey;
  std::optional<std::string> socialCase;
};

struct OwedList {
  const json::object* config = nullptr;
  std::vector<OwedRow> rows;  // by class, then by name
  format::MoneyTotals due, paid, outstanding, overpaid;
  std::size_t withoutPayment = 0;  // something due and nothing paid
};

// What the list reads of every student, built once: reading the members of thousands of records
// again at each render is most of the list's time. A payment changes nothing of it (the list reads
// the payments from the payment index it is built with), so it keeps through them; any other
// edit builds it again.
struct OwedIndex {
  explicit OwedIndex(const json::object& catalog);
  bool apply(const store::CatalogEdit& edit, const json::object&) const {
    return edit.kind != store::CatalogEdit::Kind::Document &&
           (edit.list == "payments" || edit.list == "expenses");
  }
  struct Student {
    const json::object* record = nullptr;
    std::string name, code, classe;
    std::string sectionId, optionId, classeId;  // as text, as the filters compare them
    std::size_t place = 0;    // students of one section and class share their configurations
    bool socialCase = false;  // what the social-case filter asks
    const json::object* reducingType = nullptr;  // reducingSocialCaseType
  };
  std::vector<Student> students;              // by class, then by name
  std::vector<const json::object*> placeOne;  // one student of each place
};

// A student counts when the chosen configuration is the one that decides the student's fee of
// that label (as on the student's payment page): a class-level amount that replaces the
// section-level one lists the class under the class-level configuration only. The students'
// payments come from `payments`, an index of the same catalog.
OwedList buildOwedList(const json::object& catalog, const PaymentIndex& payments,
                       const OwedIndex& index, const OwedFilters& filters);
// The same with a payment index built for the call.
OwedList buildOwedList(const json::object& catalog, const OwedIndex& index,
                       const OwedFilters& filters);

inline constexpr std::size_t kOwedPageSize = 50;

// The view inside the report's details panel: figures, the page of rows, the pagination bar and
// "Imprimer".
void writeOwedView(web::Html& h, const OwedList& list, long long page);

struct OwedPrint {
  std::string school, year, scope, generatedAt, logoUrl;
};
// Every row and the totals on A4 pages.
web::Html owedDocument(const OwedList& list, const OwedPrint& info);

// Every row as a spreadsheet, amounts in the configuration's currency.
std::vector<print::XlsxSheet> owedSheets(const OwedList& list);

inline constexpr const char* kOwedPageAction = "owed-page";
inline constexpr const char* kOwedPrintAction = "owed-print";

}  // namespace orp::cashier
