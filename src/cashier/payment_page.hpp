#pragma once
// The student payment page's figures: one card per fee, the header's totals and status, the
// history after its filters and the student's social case, computed from the catalog and the
// student's payments so that the page only writes them.
#include "cashier/payment_index.hpp"
#include "cashier/student_fees.hpp"
#include "format/money.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orp::cashier {

// Amounts kept apart by currency, so that francs and dollars are never added together.
using Totals = format::MoneyTotals;

inline constexpr std::string_view kAllFees = "Tous les frais";
inline constexpr std::string_view kAllMonths = "Tous les mois";

struct HistoryFilters {
  std::string search;
  std::string fee{kAllFees};
  std::string month{kAllMonths};
};

struct PaymentPage {
  std::vector<FeeLine> rows;  // one card per fee
  bool placeholder = false;   // the class has no configuration: one exempt "MINERVAL" card
  std::vector<const json::object*> history;  // after the filters, in catalog order
  std::string headerCurrency;
  // The rest is the sum of each fee's own remaining, so that an overpaid fee never hides what
  // another one still owes; the percentage follows from it.
  Totals due, paid, rest;
  int percentage = 0;
  bool owesNothing = true;  // every fee's remaining is 0 (nothing due counts as settled)
  bool takenInCharge = false;
  std::optional<json::object> socialCase;  // found whatever the school setting says
  const json::object* socialCaseType = nullptr;
  std::string chipText, chipColour;
};

// The month filter's choices and the text a payment's date must contain ("" for every month).
const std::vector<std::pair<std::string_view, std::string_view>>& monthChoices();

PaymentPage buildPaymentPage(const json::object& catalog, const json::object& student,
                             const HistoryFilters& filters, const PaymentIndex& index);

}  // namespace orp::cashier
