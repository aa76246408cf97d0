#include "cashier/fee_amounts.hpp"

#include "core/json_fields.hpp"
#include "format/money.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace orp::cashier {

namespace {

std::string textOf(const json::object& record, std::string_view key) {
  return fields::text(record, key);
}

// Empty on the configuration means every section (or class).
bool appliesTo(const json::object& config, std::string_view section, std::string_view classe) {
  const auto own = textOf(config, "section");
  const auto ownClass = textOf(config, "classe");
  return (own.empty() || own == section) && (ownClass.empty() || ownClass == classe);
}

bool appliesTo(const json::object& config, const json::object& student) {
  return appliesTo(config, textOf(student, "section"), textOf(student, "classe"));
}

// "Else" in the amount rules: the next value when this one is absent or 0.
double firstNonZero(const json::object& config, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (const double v = fields::numberOr0(config, key); v != 0) return v;
  return 0;
}

// The id to compare a constraint's limit with: the configuration's, else the student's, else 0.
double limitId(const json::object& config, const json::object& student, std::string_view key) {
  if (!fields::isAbsentOrZero(config, key)) return fields::numberOr0(config, key);
  return fields::numberOr0(student, key);
}

bool constraintApplies(const json::object& constraint, const json::object& config,
                       const json::object& student) {
  const auto scope = textOf(constraint, "frais_scope");
  const bool feeOk = scope == "all" || fields::numberOr0(constraint, "frais_id") ==
                                           fields::numberOr0(config, "frais_id");
  if (!feeOk) return false;
  for (std::string_view key : {"section_id", "classe_id"}) {
    if (fields::isEmpty(constraint, key)) continue;
    if (fields::numberOr0(constraint, key) != limitId(config, student, key)) return false;
  }
  return true;
}

double amountToPay(const json::object& constraint, std::string_view mode, double base) {
  if (mode == "percent") {
    const auto* p = constraint.if_contains("percent");
    double percent = (!p || p->is_null()) ? 100 : fields::numberOr0(p);
    percent = std::clamp(percent, 0.0, 100.0);
    return base * percent / 100;
  }
  if (mode == "fixed")
    return std::min(base, std::max(0.0, fields::numberOr0(constraint, "amount")));
  return 0;
}

std::string currencyOf(const json::object* config) {
  if (!config) return kDefaultCurrency;
  auto code = textOf(*config, "devise");
  return code.empty() ? kDefaultCurrency : code;
}

double sumMatching(const std::vector<const PaymentFacts*>& payments, const Fee& fee) {
  const FeeMatcher matcher(fee);
  double total = 0;
  for (const auto* p : payments)
    if (matcher.matches(*p)) total += p->amount;
  return total;
}

}  // namespace

double round2(double amount) {
  if (!std::isfinite(amount)) return 0;
  return std::round(amount * 100.0) / 100.0;
}

const json::object* findFeeConfig(const json::object& catalog, const json::object& student,
                                  std::string_view label) {
  return findFeeConfig(catalog, textOf(student, "section"), textOf(student, "classe"), label);
}

const json::object* findFeeConfig(const json::object& catalog, std::string_view section,
                                  std::string_view classe, std::string_view label) {
  for (const auto& v : listOf(catalog, "fee_configs")) {
    const auto* c = v.if_object();
    if (!c || !appliesTo(*c, section, classe) || !fields::isNotFalse(*c, "is_active")) continue;
    if (!label.empty() && textOf(*c, "intitule") != label) continue;
    return c;
  }
  return nullptr;
}

std::vector<const json::object*> feeConfigsOf(const json::object& catalog,
                                              const json::object& student) {
  std::vector<const json::object*> found;
  for (const auto& v : listOf(catalog, "fee_configs"))
    if (const auto* c = v.if_object(); c && appliesTo(*c, student)) found.push_back(c);
  return found;
}

double baseFeeAmount(const json::object* config, const json::object& student) {
  return baseFeeAmount(config, textOf(student, "anciennete"));
}

double baseFeeAmount(const json::object* config, std::string_view seniority) {
  if (!config) return 0;
  if (seniority == "nouveau") return firstNonZero(*config, {"montant_nouveau", "montant"});
  if (seniority == "ancien") return firstNonZero(*config, {"montant_ancien", "montant"});
  return firstNonZero(*config, {"montant", "montant_ancien", "montant_nouveau"});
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
  result.expected = result.base;
  result.owed = result.base;
  if (!type) return result;
  result.socialCase = textOf(*type, "cas");

  const json::object* best = nullptr;
  int bestScore = -1;
  if (const auto* list = type->if_contains("constraints"); list && list->is_array()) {
    for (const auto& v : list->get_array()) {
      const auto* c = v.if_object();
      if (!c || !constraintApplies(*c, *config, student)) continue;
      // Strictly higher only: equal scores keep the first in the list.
      if (const int score = constraintSpecificity(*c); score > bestScore)
        best = c, bestScore = score;
    }
  }
  if (!best) return result;
  auto mode = textOf(*best, "mode");
  if (mode.empty()) mode = "exempt";
  const double pay = amountToPay(*best, mode, result.base);
  result.expected = std::max(0.0, round2(pay));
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
  assert((context.reducingType || context.catalog) && "the social case is found somewhere");
  const auto* type = context.reducingType
                         ? *context.reducingType
                         : reducingSocialCaseType(*context.catalog, student, context.cases);
  return reducedFee(config, student, type);
}

ExpectedFee expectedFee(const json::object& catalog, const json::object* config,
                        const json::object* student, const SocialCaseIndex* cases) {
  if (!config || !student) return {};
  return expectedFee(config, *student, FeeContext{.catalog = &catalog, .cases = cases});
}

ExpectedFee expectedFee(const json::object* config, const json::object& student,
                        const json::object* socialCaseType) {
  return reducedFee(config, student, socialCaseType);
}

double expectedForConfig(const json::object* config, const json::object& student,
                         const json::object& catalog, const SocialCaseIndex* cases) {
  if (!config) return 0;
  return expectedFee(config, student, FeeContext{.catalog = &catalog, .cases = cases}).owed;
}

double paidForFee(const json::array& payments, const json::value* studentId, const Fee& fee) {
  double total = 0;
  for (const auto& v : payments) {
    const auto* p = v.if_object();
    if (!p || !fields::sameText(p->if_contains("eleve_id"), studentId)) continue;
    if (paymentMatchesFee(*p, fee)) total += fields::numberOr0(*p, "montant");
  }
  return total;
}

double paidForFee(const PaymentIndex& index, const json::value* studentId, const Fee& fee) {
  return sumMatching(index.factsOf(studentId), fee);
}

FeeBalance feeBalance(const json::object& catalog, const json::object& student, const Fee& fee,
                      const PaymentIndex* index) {
  const std::string label =
      fee.configuration ? textOf(*fee.configuration, "intitule") : fee.labelText;
  const json::object* config =
      fee.configuration ? fee.configuration : findFeeConfig(catalog, student, label);
  const auto expected = expectedFee(config, student, FeeContext{.catalog = &catalog});
  const Fee paidFee = config ? Fee::config(*config) : Fee::label(label);
  const auto* id = student.if_contains("id");
  const double paid = index ? paidForFee(*index, id, paidFee)
                            : paidForFee(listOf(catalog, "payments"), id, paidFee);
  FeeBalance b;
  b.config = config;
  b.expected = expected.expected;
  b.baseExpected = expected.base;
  b.discount = expected.discount;
  b.socialCase = expected.socialCase;
  b.paid = paid;
  b.remaining = std::max(0.0, round2(b.expected - paid));
  b.currency = currencyOf(config);
  return b;
}

std::string feeConfigLabel(const json::object& config) {
  std::vector<std::string> parts;
  auto label = textOf(config, "intitule");
  parts.push_back(label.empty() ? "Frais" : label);
  if (const double amount = fields::numberOr0(config, "montant"); amount != 0)
    parts.push_back(format::formatMoney(amount, currencyOf(&config)));
  auto place = textOf(config, "classe");
  if (place.empty()) place = textOf(config, "section");
  if (!place.empty()) parts.push_back(place);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

}  // namespace orp::cashier
