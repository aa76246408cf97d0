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
struct CatalogEdit;
}  // namespace orp::store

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

// The collections overview's index, which the other cashier screens share, built once and then
// kept up to date by the store's edits: the payments' facts by student and by fee label, and per
// student (by slot) its search text and place. The store keeps one (sharedCollectionsIndex).
struct CollectionsIndex {
  explicit CollectionsIndex(const json::object& catalog);
  bool apply(const store::CatalogEdit& edit, const json::object& catalog);
  PaymentIndex payments;
  // By student slot: the full name, and name and code in lower case as the quick search
  // compares them; the seniority (`anciennete`) and the case the record names itself
  // (SocialCaseIndex::ownCase), which with the place decide what the student owes.
  std::vector<std::string> names;
  std::vector<std::string> searchText;
  std::vector<std::string> seniority;
  std::vector<double> ownCase;
  // Students of one section and class share a place, and so their fee configuration.
  struct Place {
    std::string section, classe;
  };
  std::vector<std::uint32_t> placeOf;
  std::vector<Place> places;
  // Payment slots by fee label (`frais`), and by fee configuration (`frais_ecole_id`) with those
  // that name none apart: a screen about one fee reads its payments without going through every
  // payment. Slots ascending (catalog order is the reverse).
  std::unordered_map<std::string, std::vector<std::uint32_t>> byFee;
  std::unordered_map<double, std::vector<std::uint32_t>> byConfig;
  std::vector<std::uint32_t> withoutConfig;

 private:
  void describe(std::uint32_t slot, const json::object* student);
  // Puts the payment in (or takes it out of) the lists of its label and configuration.
  void file(const PaymentFacts& payment, bool in);
  std::unordered_map<std::string, std::uint32_t> placeByKey_;
};

std::string periodText(const std::string& start, const std::string& end);
// What remains is computed for the lines of the requested page only, unless `everyLine`.
Collections buildCollections(const json::object& catalog, const CollectionsIndex& index,
                             const CollectionsFilters& filters, bool everyLine = false);
// Every line under the filters, paid and remaining in one pair of columns per currency.
std::vector<print::XlsxSheet> collectionsSheets(const Collections& collections);

// The store's index, kept from one opening of a cashier screen to the next and kept up to date
// by every change: built only at the first use after a start, a download or a failed write.
const CollectionsIndex& sharedCollectionsIndex(store::CatalogStore& store);

// Links to other screens show only when the session's user may open them.
web::Html renderCollections(const json::object& catalog, const CollectionsIndex& index,
                            const CollectionsFilters& filters,
                            const session::SessionRecord* session = nullptr);

class CollectionsScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  CollectionsFilters filters_;
};

inline constexpr const char* kCollectFilterAction = "collect-filter";
inline constexpr const char* kCollectResetAction = "collect-reset";
inline constexpr const char* kCollectPageAction = "collect-page";
inline constexpr const char* kCollectXlsxAction = "collect-xlsx";

}  // namespace orp::cashier
