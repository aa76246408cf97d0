#pragma once
// Cash going out of the till: the expense form (managers only), the filtered list with its
// totals per currency, deletion, and the proof photo viewer.
#include "core/result.hpp"
#include "print/xlsx.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::cashier {

namespace json = boost::json;

// Proofs must stay readable: larger than the student photos, at most 1600 pixels on the long side.
inline constexpr int kProofMaxSide = 1600;
inline constexpr double kProofJpegQuality = 0.86;
inline constexpr std::size_t kProofMaxDataUrlBytes = 8 * 1024 * 1024;

inline constexpr std::string_view kExpenseRequiredMessage =
    "Motif, montant et devise sont obligatoires.";
inline constexpr std::string_view kBeneficiaryMessage =
    "Choisissez un bénéficiaire ou saisissez son nom.";
inline constexpr std::string_view kDeleteExpenseQuestion = "Supprimer cette dépense ?";

// The form's values as typed.
struct ExpenseForm {
  std::string motif;
  std::string type = "depense";
  std::string montant;
  std::string deviseId;
  std::string beneficiaireUser;
  std::string beneficiaireNom;
  std::string date;  // year-month-day
  std::string preuveUrl;
  // What the one-beneficiary rule cleared last: the page may post it again before its reply.
  std::string clearedUser, clearedNom;
};

ExpenseForm freshExpenseForm(std::time_t now);

// Takes the fields the page posted into the form. `changedKey` names the field the user just
// changed ("" for a submit). Only one beneficiary is ever set: choosing a user clears the typed
// name and typing a name clears the user. A submit sent with the change that cleared one (Enter
// in the name field posts the change and the submit together) still carries the cleared value:
// that echo is not taken again; and a name typed with no change seen yet wins over the user.
void takeExpenseFields(ExpenseForm& form, const json::object& posted, std::string_view changedKey);

// The fields handed to addExpense, or the sentence refusing the form.
Result<json::object> buildExpense(const json::object& catalog, const ExpenseForm& form,
                                  std::string_view userName);

struct ExpenseFilters {
  std::string search;
  std::string deviseId;
  std::string type;
  int page = 1;
};

// One entry per currency met among the listed expenses, in the order first met.
struct CurrencyTotal {
  std::string key;
  std::string label;
  double total = 0;
  double advances = 0;
};

std::vector<const json::object*> filterExpenses(const json::object& catalog,
                                                const ExpenseFilters& filters);
std::vector<CurrencyTotal> expenseTotals(const json::object& catalog,
                                         const std::vector<const json::object*>& expenses);

// The listed expenses as a spreadsheet, one amount column per currency.
std::vector<print::XlsxSheet> expensesSheets(const json::object& catalog,
                                             const std::vector<const json::object*>& expenses);

// A user who may record and delete expenses.
bool mayManageExpenses(const session::SessionRecord* session);

struct ExpensesView {
  const json::object* catalog = nullptr;
  bool manager = false;
  bool formOpen = true;
  const ExpenseForm* form = nullptr;
  std::optional<std::string> error;
  std::uint64_t revision = 1;
  bool saving = false;
  const ExpenseFilters* filters = nullptr;
  std::optional<std::string> viewedProof;  // the proof shown in the viewer
  bool inventoryLink = false;              // the user may open the inventory
};

web::Html renderExpenses(const ExpensesView& view);

class ExpensesScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  void mergeFields(const json::object& fields);
  void save(const json::object& fields, shell::ScreenContext& ctx);

  ExpenseForm form_;
  ExpenseFilters filters_;
  std::optional<std::string> error_;
  std::optional<std::string> viewedProof_;
  bool formOpen_ = true;
  bool saving_ = false;
  std::uint64_t revision_ = 1;
};

inline constexpr const char* kExpenseFieldAction = "expense-field";
inline constexpr const char* kExpenseSaveAction = "expense-save";
inline constexpr const char* kExpenseCancelAction = "expense-cancel";
inline constexpr const char* kExpenseToggleAction = "expense-toggle";
inline constexpr const char* kExpensePhotoAction = "expense-photo";
inline constexpr const char* kExpensePhotoRefusedAction = "expense-photo-refused";
inline constexpr const char* kExpensePhotoClearAction = "expense-photo-clear";
inline constexpr const char* kExpenseFilterAction = "expense-filter";
inline constexpr const char* kExpenseResetAction = "expense-reset";
inline constexpr const char* kExpensePageAction = "expense-page";
inline constexpr const char* kExpenseDeleteAction = "expense-delete";
inline constexpr const char* kExpenseProofAction = "expense-proof";
inline constexpr const char* kExpenseProofCloseAction = "expense-proof-close";
inline constexpr const char* kExpenseXlsxAction = "expense-xlsx";

}  // namespace orp::cashier
