#pragma once
// The collections overview: for one fee type and a period, the students who paid, what they paid
// in the period and what they still owe, and the payments found by their receipt reference.
#include "cashier/fee_rules.hpp"
#include "cashier/student_payments_screen.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
  double remaining = 0;  // filled for the lines of the requested page only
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

// The catalog's students by id (as text) and payments by student, built once per catalog version.
struct CatalogIndex {
  explicit CatalogIndex(const json::object& catalog);
  std::unordered_map<std::string, const json::object*> students;
  PaymentIndex payments;
  // Payments by their fee label (`frais`), each list in catalog order.
  std::unordered_map<std::string, std::vector<const json::object*>> byFee;
  std::vector<const json::object*> all;
};

std::string periodText(const std::string& start, const std::string& end);
Collections buildCollections(const json::object& catalog, const CatalogIndex& index,
                             const CollectionsFilters& filters);

web::Html renderCollections(const json::object& catalog, const CatalogIndex& index,
                            const CollectionsFilters& filters);

class CollectionsScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  const CatalogIndex& index(shell::ScreenContext& ctx);

  CollectionsFilters filters_;
  std::optional<CatalogIndex> index_;
  std::shared_ptr<void> catalogChanged_;
};

inline constexpr const char* kCollectFilterAction = "collect-filter";
inline constexpr const char* kCollectResetAction = "collect-reset";
inline constexpr const char* kCollectPageAction = "collect-page";

}  // namespace orp::cashier
