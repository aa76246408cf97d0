/*
 * Resolves an expense's currency to a grouping key, a code or a label by looking through the
 * currency records, trying the record named by id first and falling back on the expense's own
 * code. The key from expenseCurrencyKey is what currencyLabel turns back into a name to show.
 */
#include "cashier/expense_ledger.hpp"

namespace orp::cashier {

std::string expenseCurrencyKey(const catalog::Expense& expense,
                               const catalog::Records<catalog::Currency>& currencies) {
  if (const auto named = currencies.find(expense.currencyId())) return named->id().text();
  const auto code = expense.currencyOrDefault();
  for (const auto currency : currencies)
    if (currency.code() == code) return currency.id().text();
  return code;
}

std::string expenseCurrencyCode(const catalog::Expense& expense,
                                const catalog::Records<catalog::Currency>& currencies) {
  if (const auto named = currencies.find(expense.currencyId()))
    if (auto code = named->code(); !code.empty()) return code;
  return expense.currencyOrDefault();
}

std::string currencyLabel(const catalog::Records<catalog::Currency>& currencies,
                          const std::string& key) {
  if (const auto currency = currencies.find(catalog::Id(key))) {
    auto label = currency->displayName();
    if (!label.empty()) return label;
  }
  // A key that matches no record id, such as a bare code, is shown as it stands.
  return key;
}

std::string_view expenseTypeLabel(const catalog::Expense& expense) {
  return expense.isSalaryAdvance() ? "Avance sur salaire" : "Depense";
}

}  // namespace orp::cashier
