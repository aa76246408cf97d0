#pragma once
// What the screens that read expenses (the expenses page, the financial inventory, the cashier's
// day-close journal) work out from an expense alike, so that they never disagree about it.
#include "catalog/records.hpp"

#include <string>
#include <string_view>

namespace orp::cashier {

// The currency an expense is totalled in: the id (as text) of the currency record its
// `devise_id` names, else of the first record whose code is its `devise` (the default currency
// when it has none, as the expense form records it); without such a record, that code. So the
// same currency is never totalled twice, whether an expense names it by id or by code.
std::string expenseCurrencyKey(const catalog::Expense& expense,
                               const catalog::Records<catalog::Currency>& currencies);

// The code of the currency an expense is in: the code of the currency record its `devise_id`
// names, else its `devise`, else the default currency. For the lists that total by code (the
// cash journal, the spreadsheet), which otherwise read an expense named by id alone as francs.
std::string expenseCurrencyCode(const catalog::Expense& expense,
                                const catalog::Records<catalog::Currency>& currencies);

// How a currency key is shown: the label of the currency record with that id (else its code),
// else the key itself.
std::string currencyLabel(const catalog::Records<catalog::Currency>& currencies,
                          const std::string& key);

// "Avance sur salaire" for a salary advance, else "Depense", as every list of expenses names it.
std::string_view expenseTypeLabel(const catalog::Expense& expense);

}  // namespace orp::cashier
