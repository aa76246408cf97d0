#pragma once
// The cashier's day-close journal: what one agent (or every agent) received and spent on one day,
// per currency, from the local catalog, with the payments still waiting for the server. Printed
// as a closing slip on 72 mm paper or as the full list on A4, and exported to Excel.
#include "catalog/records.hpp"
#include "print/xlsx.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orp::store {
struct CatalogEdit;
}  // namespace orp::store

namespace orp::cashier {

namespace json = boost::json;

struct JournalQuery {
  std::string day;                   // year-month-day, local
  std::optional<std::string> agent;  // the agent's name; nothing for every agent
  bool withExpenses = false;         // the user may see expenses
};

struct JournalPayment {
  const json::object* record = nullptr;
  catalog::Payment payment() const { return catalog::Payment(*record); }
  std::string time;  // "14:05", local
  std::string classe;
  std::string currency;
  double amount = 0;
  bool pending = false;  // not yet confirmed by the server
};

struct JournalExpense {
  const json::object* record = nullptr;
  catalog::Expense expense() const { return catalog::Expense(*record); }
  std::string currency;
  double amount = 0;
  bool pending = false;
};

// One currency's day: never added to another currency.
struct CurrencyDay {
  std::string currency;
  int payments = 0;
  double received = 0;
  int expenses = 0;
  double spent = 0;
  double net() const { return received - spent; }
};

struct CashJournal {
  std::vector<JournalPayment> payments;  // by time of day
  std::vector<JournalExpense> expenses;  // in catalog order
  std::vector<CurrencyDay> totals;       // in the order the currencies are first met
  int pending = 0;                       // payments and expenses not yet synchronised
  std::vector<std::string> agents;       // everyone who took a payment that day, sorted
};

// The payments and the expenses by the day their stored date names (its first ten characters),
// kept up to date by the store's edits: a journal reads the records of three days instead of
// every record of the school. Records are known by their slot (see store::CatalogEdit).
struct JournalIndex {
  explicit JournalIndex(const json::object& catalog);
  bool apply(const store::CatalogEdit& edit, const json::object& catalog);
  using ByDay = std::unordered_map<std::string, std::vector<std::uint32_t>>;  // slots ascending
  ByDay payments, expenses;
};

CashJournal buildCashJournal(const json::object& catalog, const JournalIndex& index,
                             const JournalQuery& query);
inline CashJournal buildCashJournal(const json::object& catalog, const JournalQuery& query) {
  return buildCashJournal(catalog, JournalIndex(catalog), query);
}

// What the screen and its documents show besides the journal itself.
struct JournalHeading {
  std::string schoolName;  // "Établissement" when empty
  std::string day;         // year-month-day
  std::string agentLabel;  // the agent's name, or "Tous les agents"
  std::string printedAt;   // "15/12/2026 18:02:11"
};

web::Html journalSlipDocument(const CashJournal& journal, const JournalHeading& heading,
                              bool withExpenses);
web::Html journalA4Document(const CashJournal& journal, const JournalHeading& heading,
                            bool withExpenses);
// The sheets "Paiements", "Dépenses" (with expenses) and "Totaux"; amounts in one column per
// currency.
std::vector<print::XlsxSheet> journalSheets(const CashJournal& journal, bool withExpenses);

inline constexpr std::string_view kAllAgentsLabel = "Tous les agents";
inline constexpr std::string_view kAllAgentsValue = "*";

struct JournalView {
  const CashJournal* journal = nullptr;
  const JournalQuery* query = nullptr;
  std::string chosenAgent;  // "" for the signed-in user, kAllAgentsValue for every agent
  std::string me;           // the signed-in user's name
  bool chooser = false;     // a manager, who may choose the agent
};

web::Html renderCashJournal(const JournalView& view);

class CashJournalScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  JournalQuery query(shell::ScreenContext& ctx) const;
  JournalHeading heading(shell::ScreenContext& ctx, const JournalQuery& q) const;

  std::string day_;
  // The agent chosen by a manager: empty for the signed-in user, kAllAgentsValue for everyone.
  std::string agent_;
};

inline constexpr const char* kJournalFilterAction = "journal-filter";
inline constexpr const char* kJournalSlipAction = "journal-print-slip";
inline constexpr const char* kJournalA4Action = "journal-print-a4";
inline constexpr const char* kJournalXlsxAction = "journal-xlsx";

}  // namespace orp::cashier
