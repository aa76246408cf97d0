#pragma once
// Money in and money out side by side: fee payments are the entries, expenses and salary
// advances the outgoings, and their difference per currency the profit.
#include "cashier/fee_rules.hpp"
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

// What the inventory reads besides the payments' facts (the cashier screens' shared
// PaymentIndex): every expense, and the payments and the expenses in date order, built once and
// kept up to date by the store's edits. Records are known by slot (see store::CatalogEdit).
struct InventoryIndex {
  explicit InventoryIndex(const json::object& catalog);
  bool apply(const store::CatalogEdit& edit, const json::object& catalog);
  struct Expense {
    std::string day;  // year-month-day, empty without a date
    int month = 0;    // 1 to 12 in local time, 0 without a readable date
    std::string key;  // the card it is counted in
    // The currency record whose tick lets it through (the one of its card), if any.
    std::optional<std::string> tickId;
    double amount = 0;
  };
  std::vector<Expense> expenses;  // by slot
  // Each payment's month in local time (1 to 12, 0 without a readable date), by slot.
  std::vector<std::int8_t> paymentMonths;
  // Slots by date (the raw text), greatest first; equal dates in catalog order.
  std::vector<std::uint32_t> paymentsByDate, expensesByDate;

 private:
  Expense describe(const json::object& expense, const json::object& catalog) const;
  bool applyToPayments(const store::CatalogEdit& edit, const json::array& payments);
  bool applyToExpenses(const store::CatalogEdit& edit, const json::object& catalog);
};

// Every currency record's id, in catalog order.
std::vector<std::string> allCurrencyIds(const json::object& catalog);
Inventory buildInventory(const json::object& catalog, const PaymentIndex& payments,
                         const InventoryIndex& index, const InventoryFilters& filters,
                         std::size_t rowLimit = kInventoryRows);
// The operations and the per-currency cards as a spreadsheet, one amount column per currency.
std::vector<print::XlsxSheet> inventorySheets(const Inventory& inventory);
Inventory buildInventory(const json::object& catalog, const InventoryFilters& filters);
// The link to the expenses shows only when the session's user may open them.
web::Html renderInventory(const json::object& catalog, const PaymentIndex& payments,
                          const InventoryIndex& index, const InventoryFilters& filters,
                          const session::SessionRecord* session = nullptr);

class InventoryScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  InventoryFilters filters_;
};

inline constexpr const char* kInventoryFilterAction = "inventory-filter";
inline constexpr const char* kInventoryResetAction = "inventory-reset";
inline constexpr const char* kInventoryXlsxAction = "inventory-xlsx";

}  // namespace orp::cashier
