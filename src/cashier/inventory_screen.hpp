#pragma once
// Money in and money out side by side: fee payments are the entries, expenses and salary
// advances the outgoings, and their difference per currency the profit.
#include "print/xlsx.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "store/catalog_cache.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::cashier {

namespace json = boost::json;

inline constexpr std::size_t kInventoryRows = 60;

struct InventoryFilters {
  std::string start, end;  // year-month-day, empty = open
  int month = 0;           // 1 to 12, 0 = every month
  // Ticked currency record ids; nothing until changed, which means every currency is ticked.
  std::optional<std::vector<std::string>> currencies;
};

struct InventoryCard {
  std::string key;
  std::string label;
  double entries = 0;
  double expenses = 0;
  double profit() const { return entries - expenses; }
};

struct InventoryRow {
  std::string date;  // as shown
  std::string type;
  std::string label;
  double amount = 0;
  std::string currency;
  std::string sortKey;
};

struct Inventory {
  std::vector<InventoryCard> cards;
  std::size_t paymentCount = 0, expenseCount = 0;
  std::vector<InventoryRow> rows;  // at most 60, most recent first
  double totalEntries = 0, totalExpenses = 0, totalProfit = 0;
  // The same three totals kept per currency ("45 855 500 Franc · 285 Dollar"), as shown.
  std::string entriesText, expensesText, profitText;
  std::string multiCurrencyText;  // "380 000 Franc + 20 Dollar", "0" without card
  std::string monthSummary;       // "Mois : Mars"
  std::string currencySummary;    // "Devises : FC / USD"
};

// What the inventory reads of every payment and expense, gathered once per catalog version: the
// pointers stay valid until the catalog document changes.
struct InventoryIndex {
  explicit InventoryIndex(const json::object& catalog);
  struct Operation {
    const json::object* record = nullptr;
    bool payment = false;
    std::string day;  // year-month-day, empty without a date
    int month = 0;    // 1 to 12 in local time, 0 without a readable date
    std::string key;  // the card it is counted in
    // The currency records whose tick lets it through (a payment: the one it matches).
    std::vector<std::string> tickIds;
    double amount = 0;
    std::string sortKey;  // the raw date
  };
  std::vector<Operation> operations;  // the payments, then the expenses, in catalog order
};

// Every currency record's id, in catalog order.
std::vector<std::string> allCurrencyIds(const json::object& catalog);
// The rows are the `rowLimit` most recent operations (the screen shows 60).
Inventory buildInventory(const json::object& catalog, const InventoryIndex& index,
                         const InventoryFilters& filters, std::size_t rowLimit = kInventoryRows);
// The operations and the per-currency cards as a spreadsheet, one amount column per currency.
std::vector<print::XlsxSheet> inventorySheets(const Inventory& inventory);
Inventory buildInventory(const json::object& catalog, const InventoryFilters& filters);
// The link to the expenses shows only when the session's user may open them.
web::Html renderInventory(const json::object& catalog, const InventoryIndex& index,
                          const InventoryFilters& filters,
                          const session::SessionRecord* session = nullptr);

class InventoryScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  InventoryFilters filters_;
  store::CatalogCache<InventoryIndex> index_;
};

inline constexpr const char* kInventoryFilterAction = "inventory-filter";
inline constexpr const char* kInventoryResetAction = "inventory-reset";
inline constexpr const char* kInventoryXlsxAction = "inventory-xlsx";

}  // namespace orp::cashier
