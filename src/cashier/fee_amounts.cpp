/*
 * Works out what a student owes for a fee, what their payments cover and what is left. A
 * configuration is chosen by section, class and label, its base amount follows the student's
 * seniority, and the best scoring constraint of their social-case type may then lower it.
 * feeBalance runs that chain and subtracts the matching payments, taken from a PaymentIndex when
 * given and else from the catalog's list. No state is kept between calls, and configurations are
 * handed back as pointers to their records, so these must outlive the results.
 */
#include "cashier/fee_amounts.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "format/money.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace orp::cashier {

namespace {

using catalog::Catalog;
using catalog::FeeConfig;
using catalog::FeeConstraint;
using catalog::SocialCaseType;
using catalog::Student;

// Empty on the configuration means every section (or class).
bool appliesTo(const FeeConfig& config, std::string_view section, std::string_view classe) {
  const auto own = config.section();
  const auto ownClass = config.className();
  // Both tests must pass: a configuration with a section and no class fits each class of that
  // section, and one with neither fits the whole school.
  return (own.empty() || own == section) && (ownClass.empty() || ownClass == classe);
}

bool appliesTo(const FeeConfig& config, const Student& student) {
  return appliesTo(config, student.section(), student.className());
}

// "Else" in the amount rules: the next value when this one is absent or 0.
double firstNonZero(std::initializer_list<double> amounts) {
  for (const double v : amounts)
    if (v != 0) return v;
  return 0;
}

// The id to compare a constraint's limit with: the configuration's, else the student's, else 0.
double limitId(const json::object& config, const json::object& student, std::string_view key) {
  if (!fields::isAbsentOrZero(config, key)) return fields::numberOr0(config, key);
  return fields::numberOr0(student, key);
}

// The ids of a constraint's limits are compared as numbers (absent as 0), as the server does.
bool constraintApplies(const json::object& constraint, const json::object& config,
                       const json::object& student) {
  const bool feeOk =
      FeeConstraint(constraint).coversEveryFee() ||
      fields::numberOr0(constraint, "frais_id") == fields::numberOr0(config, "frais_id");
  if (!feeOk) return false;
  for (std::string_view key : {"section_id", "classe_id"}) {
    if (fields::isEmpty(constraint, key)) continue;
    if (fields::numberOr0(constraint, key) != limitId(config, student, key)) return false;
  }
  return true;
}

// Gives what is left to pay, not the reduction: 30 percent of 200 is 60 to pay. A missing or null
// percent counts as 100, the full amount, and values outside 0 to 100 are clamped. A fixed amount
// stays between 0 and the base, so 250 on a base of 200 gives 200. In other modes nothing is due.
double amountToPay(const json::object& constraint, std::string_view mode, double base) {
  if (mode == "percent") {
    const auto* p = constraint.if_contains("percent");
    double percent = (!p || p->is_null()) ? 100 : fields::numberOr0(p);
    percent = std::clamp(percent, 0.0, 100.0);
    return base * percent / 100;
  }
  if (mode == "fixed") return std::min(base, std::max(0.0, FeeConstraint(constraint).amount()));
  return 0;
}

std::string currencyOf(const json::object* config) {
  return config ? FeeConfig(*config).currency() : std::string(kDefaultCurrency);
}

double sumMatching(const std::vector<const PaymentFacts*>& payments, const Fee& fee) {
  const FeeMatcher matcher(fee);
  double total = 0;
  for (const auto* p : payments)
    if (matcher.matches(*p)) total += p->amount;
  return total;
}

}  // namespace

// A non-finite amount becomes 0 so that it cannot spread through later sums and comparisons;
// otherwise halves round away from zero, and 33.333 gives 33.33.
double round2(double amount) {
  if (!std::isfinite(amount)) return 0;
  return std::round(amount * 100.0) / 100.0;
}

const json::object* findFeeConfig(const json::object& catalog, const json::object& student,
                                  std::string_view label) {
  const Student s(student);
  return findFeeConfig(catalog, s.section(), s.className(), label);
}

const json::object* findFeeConfig(const json::object& catalog, std::string_view section,
                                  std::string_view classe, std::string_view label) {
  for (const auto c : Catalog(catalog).feeConfigs()) {
    if (!appliesTo(c, section, classe) || !c.isActive()) continue;
    // An empty label accepts the first active configuration that fits; otherwise the two labels
    // must be equal.
    if (!label.empty() && c.label() != label) continue;
    return &c.record();
  }
  return nullptr;
}

std::vector<const json::object*> feeConfigsOf(const json::object& catalog,
                                              const json::object& student) {
  std::vector<const json::object*> found;
  const Student s(student);
  for (const auto c : Catalog(catalog).feeConfigs())
    if (appliesTo(c, s)) found.push_back(&c.record());
  return found;
}

double baseFeeAmount(const json::object* config, const json::object& student) {
  return baseFeeAmount(config, Student(student).seniority());
}

double baseFeeAmount(const json::object* config, std::string_view seniority) {
  if (!config) return 0;
  const FeeConfig c(*config);
  // A 0 here means not set: a new student with no special amount pays the general one, and the
  // returning students' amount is not tried. Seniorities other than the two known texts go through
  // all three.
  if (seniority == "nouveau") return firstNonZero({c.amountNew(), c.amount()});
  if (seniority == "ancien") return firstNonZero({c.amountReturning(), c.amount()});
  return firstNonZero({c.amount(), c.amountReturning(), c.amountNew()});
}

const json::object* reducingSocialCaseType(const json::object& catalog, const json::object& student,
                                           const SocialCaseIndex* cases) {
  const auto assignment = cases ? cases->of(&student) : activeSocialCase(catalog, &student);
  if (!assignment) return nullptr;
  return activeSocialCaseType(catalog, assignment->if_contains("cas_social_id"));
}

namespace {

// The amounts for a student whose reducing type is known (nullptr: none).
ExpectedFee reducedFee(const json::object* config, const json::object& student,
                       const json::object* type) {
  ExpectedFee result;
  if (!config) return result;
  result.base = baseFeeAmount(config, student);
  // Expected and owed start at the full base, so the early returns below leave the student without
  // a reduction.
  result.expected = result.base;
  result.owed = result.base;
  if (!type) return result;
  const SocialCaseType t(*type);
  // Set before a constraint is found: a case name with no mode means that the type exists but
  // reduces nothing for this fee.
  result.socialCase = t.name();

  const json::object* best = nullptr;
  // Below 0, so that a constraint scoring 0 can still win.
  int bestScore = -1;
  for (const auto c : t.constraints()) {
    if (!constraintApplies(c.record(), *config, student)) continue;
    // Strictly higher only: equal scores keep the first in the list.
    if (const int score = constraintSpecificity(c.record()); score > bestScore)
      best = &c.record(), bestScore = score;
  }
  if (!best) return result;
  // Absent and unknown modes are "exempt", as the constraint's label says.
  const auto mode = FeeConstraint(*best).mode();
  const double pay = amountToPay(*best, mode, result.base);
  result.expected = std::max(0.0, round2(pay));
  // Both figures are rounded from the unrounded payment: 33.333 percent of 10 gives 3.3333, so
  // 3.33 is expected and 6.67 is off.
  result.discount = std::max(0.0, round2(result.base - pay));
  result.mode = mode;
  // The reduction applies to a configuration the server knows (one with an id).
  if (config->contains("id")) result.owed = result.expected;
  return result;
}

}  // namespace

ExpectedFee expectedFee(const json::object* config, const json::object& student,
                        const FeeContext& context) {
  if (!config) return {};
  // The context must hold the type or the catalog, as the catalog is dereferenced below when no
  // type was given. A missing configuration has already returned, so it needs neither.
  assert((context.reducingType || context.catalog) && "the social case is found somewhere");
  const auto* type = context.reducingType
                         ? *context.reducingType
                         : reducingSocialCaseType(*context.catalog, student, context.cases);
  return reducedFee(config, student, type);
}

double paidForFee(const json::array& payments, const json::value* studentId, const Fee& fee) {
  double total = 0;
  for (const auto& v : payments) {
    const auto* p = v.if_object();
    if (!p) continue;
    const catalog::Payment payment(*p);
    if (!fields::sameText(payment.studentIdValue(), studentId)) continue;
    if (paymentMatchesFee(*p, fee)) total += payment.amount();
  }
  return total;
}

double paidForFee(const PaymentIndex& index, const json::value* studentId, const Fee& fee) {
  return sumMatching(index.factsOf(studentId), fee);
}

FeeBalance feeBalance(const json::object& catalog, const json::object& student, const Fee& fee,
                      const PaymentIndex* index) {
  const std::string label =
      fee.configuration ? FeeConfig(*fee.configuration).label() : fee.labelText;
  const json::object* config =
      fee.configuration ? fee.configuration : findFeeConfig(catalog, student, label);
  const auto expected = expectedFee(config, student, FeeContext{.catalog = &catalog});
  // With a configuration found, payments are compared by its ids before its label; without one,
  // the label alone decides.
  const Fee paidFee = config ? Fee::config(*config) : Fee::label(label);
  const auto* id = Student(student).idValue();
  const double paid = index ? paidForFee(*index, id, paidFee)
                            : paidForFee(listOf(catalog, "payments"), id, paidFee);
  FeeBalance b;
  b.config = config;
  b.expected = expected.expected;
  b.baseExpected = expected.base;
  b.discount = expected.discount;
  b.socialCase = expected.socialCase;
  b.paid = paid;
  // An overpaid fee has nothing left rather than a negative rest: 100 expected and 120 paid give
  // 0. Rounding drops the tiny remainders that sums of doubles leave.
  b.remaining = std::max(0.0, round2(b.expected - paid));
  b.currency = currencyOf(config);
  return b;
}

std::string feeConfigLabel(const json::object& config) {
  std::vector<std::string> parts;
  const FeeConfig c(config);
  auto label = c.label();
  parts.push_back(label.empty() ? "Frais" : label);
  if (const double amount = c.amount(); amount != 0)
    parts.push_back(format::formatMoney(amount, c.currency()));
  auto place = c.className();
  // The class is the narrower place, so the section is shown only when no class is set.
  if (place.empty()) place = c.section();
  if (!place.empty()) parts.push_back(place);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

}  // namespace orp::cashier
