#pragma once
// The collections overview: for one fee type and a period, the students who paid, what they paid
// in the period and what they still owe, and the payments found by their receipt reference.
#include "cashier/fee_rules.hpp"
#include "cashier/student_payments_screen.hpp"
#include "print/xlsx.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orp::store {
class CatalogStore;
}

namespace orp::cashier {

struct CollectionsFilters {
  std::optional<std::string> fee;  // nothing until chosen: the first fee type
  std::string start, end;          // year-month-day, empty = open
  std::string search;
  int page = 1;
};

struct CollectionLine {
  const json::object* student = nullptr;
  double paid = 0;
  double remaining = 0;  // filled for the lines of the requested page only (see buildCollections)
  std::string currency;
};

struct Collections {
  std::string feeLabel;
  std::string periodText;
  std::vector<const json::object*> referenceMatches;  // at most 20
  std::vector<CollectionLine> lines;
  Totals total;  // the lines' paid, by currency
  std::string figuresCurrency;
};

// What the overview reads, built once per catalog version: the payments' facts by student and by
// fee label, and per student (in the order of payments.students()) its search text and place.
struct CatalogIndex {
  explicit CatalogIndex(const json::object& catalog);
  PaymentIndex payments;
  // Name and code in lower case, as the quick search compares them.
  std::vector<std::string> searchText;
  // Students of one section and class share a place, and so their fee configuration.
  std::vector<std::size_t> placeOf;
  std::vector<const json::object*> placeStudent;  // one student of each place
  // Payments by their fee label (`frais`), each list in catalog order.
  std::unordered_map<std::string, std::vector<const PaymentFacts*>> byFee;
  std::vector<const PaymentFacts*> all;
};

std::string periodText(const std::string& start, const std::string& end);
// What remains is computed for the lines of the requested page only, unless `everyLine`.
Collections buildCollections(const json::object& catalog, const CatalogIndex& index,
                             const CollectionsFilters& filters, bool everyLine = false);
// Every line under the filters, paid and remaining in one pair of columns per currency.
std::vector<print::XlsxSheet> collectionsSheets(const Collections& collections);

// The index of the store's current catalog, kept from one opening of the overview to the next:
// built again only on the first use after a change, so that coming back does not read every
// payment again.
std::shared_ptr<const CatalogIndex> sharedCatalogIndex(const store::CatalogStore& store);

// Links to other screens show only when the session's user may open them.
web::Html renderCollections(const json::object& catalog, const CatalogIndex& index,
                            const CollectionsFilters& filters,
                            const session::SessionRecord* session = nullptr);

class CollectionsScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  const CatalogIndex& index(shell::ScreenContext& ctx);

  CollectionsFilters filters_;
  std::shared_ptr<const CatalogIndex> index_;  // kept while a render reads it
};

inline constexpr const char* kCollectFilterAction = "collect-filter";
inline constexpr const char* kCollectResetAction = "collect-reset";
inline constexpr const char* kCollectPageAction = "collect-page";
inline constexpr const char* kCollectXlsxAction = "collect-xlsx";

}  // namespace orp::cashier
