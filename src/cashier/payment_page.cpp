/*
 * Computes what the payment page shows for one student: fee cards, filtered history, totals per
 * currency, social case and status chip. The history filters also narrow the payments behind the
 * paid total and the balance figures, because both are computed from the filtered list. Steps
 * build on earlier ones: the header currency needs at least one row, and the chip needs the
 * balance and the social case. The history holds pointers to payment records, so those records
 * must outlive the page.
 */
#include "cashier/payment_page.hpp"

#include "catalog/records.hpp"
#include "core/currency.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/dates.hpp"

#include <algorithm>
#include <cstdio>

namespace orp::cashier {

const std::vector<std::pair<std::string_view, std::string_view>>& monthChoices() {
  static const std::vector<std::pair<std::string_view, std::string_view>> kMonths = {
      {kAllMonths, ""},    {"Janvier", "-01-"},   {"Février", "-02-"}, {"Mars", "-03-"},
      {"Avril", "-04-"},   {"Mai", "-05-"},       {"Juin", "-06-"},    {"Juillet", "-07-"},
      {"Août", "-08-"},    {"Septembre", "-09-"}, {"Octobre", "-10-"}, {"Novembre", "-11-"},
      {"Décembre", "-12-"}};
  return kMonths;
}

namespace {

// A name that is not among the choices gives "" just as kAllMonths does, so an unknown month
// filters nothing out.
std::string_view monthText(std::string_view month) {
  for (const auto& [name, text] : monthChoices())
    if (name == month) return text;
  return "";
}

// Whether the date falls in the month whose text is "-03-" (March) and so on, in any year. A
// date-time is taken on the day the history shows it, in local time: 23:30 UTC on 31 March is
// 1 April in Kinshasa. A text that is not a date is matched as written.
bool inMonth(std::string_view date, std::string_view month) {
  const auto local = format::readLocalDateTime(date);
  if (!local) return date.find(month) != std::string_view::npos;
  char text[8];
  // Month 3 gives "-03-", the same form as the texts in monthChoices, so whole strings can be
  // compared.
  std::snprintf(text, sizeof text, "-%02d-", local->month);
  return month == text;
}

// The search must arrive trimmed and in lower case, since only the haystack is lowered here;
// buildPaymentPage prepares it once for all payments.
bool historyKeeps(const json::object& record, const HistoryFilters& f, const std::string& search) {
  const catalog::Payment p(record);
  if (f.fee != kAllFees && f.fee != p.feeLabel()) return false;
  if (const auto month = monthText(f.month); !month.empty() && !inMonth(p.date(), month))
    return false;
  if (search.empty()) return true;
  // The amount as stored, so that "2500" finds a payment of 2 500.
  const auto haystack = text::lowerCase(p.reference() + " " + p.feeLabel() + " " + p.agent() + " " +
                                        fields::text(record.if_contains("montant")));
  return haystack.find(search) != std::string::npos;
}

// Kept at namespace scope because the placeholder card is built from its address, which must stay
// valid after buildPaymentPage returns.
const json::object kPlaceholderConfig = {{"id", 0},
                                         {"intitule", "MINERVAL"},
                                         {"montant", 0},
                                         {"devise", kDefaultCurrency},
                                         {"montant_nouveau", 0},
                                         {"montant_ancien", 0}};

}  // namespace

PaymentPage buildPaymentPage(const json::object& catalog, const json::object& student,
                             const HistoryFilters& filters, const PaymentIndex& index) {
  PaymentPage page;
  page.rows = studentFees(catalog, student, index);
  const auto& payments = index.factsOf(catalog::Student(student).idValue());
  page.placeholder = page.rows.empty();
  if (page.placeholder)
    page.rows.push_back(
        feeLine({"MINERVAL", {&kPlaceholderConfig}, {}}, student, nullptr, payments));

  const auto search = text::lowerCase(text::trim(filters.search));
  std::vector<const PaymentFacts*> listed;
  for (const auto* p : payments)
    if (historyKeeps(*index.record(*p), filters, search)) listed.push_back(p);
  for (const auto* p : listed) page.history.push_back(index.record(*p));

  // front() is valid because the placeholder row was added when the student had no fee.
  page.headerCurrency = page.rows.front().currency;
  // A payment stored without a currency counts in the header's currency.
  for (const auto* p : listed)
    page.paid.add(p->currency->empty() ? page.headerCurrency : *p->currency, p->amount);
  auto figures = balanceFigures(page.rows, listed);
  page.due = std::move(figures.due);
  page.rest = std::move(figures.rest);
  page.percentage = figures.percentage;
  page.owesNothing = figures.owesNothing;

  page.socialCase = activeSocialCase(catalog, &student, false);
  if (page.socialCase)
    page.socialCaseType =
        activeSocialCaseType(catalog, page.socialCase->if_contains("cas_social_id"));
  // The rows are not empty here, so all_of cannot hold merely for lack of fees.
  page.takenInCharge =
      page.socialCase && std::all_of(page.rows.begin(), page.rows.end(),
                                     [](const FeeLine& r) { return r.expected <= 0; });
  // The order decides: full coverage by a social case wins over "Soldé", and the percentage counts
  // only while something is owed. At 50 the chip reads "En cours", at 49 "En retard".
  if (page.takenInCharge)
    page.chipText = "Pris en charge", page.chipColour = "#10b981";
  else if (page.owesNothing)  // a student with nothing to pay is not late
    page.chipText = "Soldé", page.chipColour = "#10b981";
  else if (page.percentage >= 50)
    page.chipText = "En cours", page.chipColour = "#f97316";
  else
    page.chipText = "En retard", page.chipColour = "#ef4444";
  return page;
}

}  // namespace orp::cashier
