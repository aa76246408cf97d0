#include "cashier/fee_rules.hpp"

#include "cashier/student_fees.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/money.hpp"
#include "format/numbers.hpp"
#include "store/catalog.hpp"
#include "store/catalog_store.hpp"

#include <algorithm>
#include <cmath>

namespace orp::cashier {

namespace {

std::string textOf(const json::object& record, std::string_view key) {
  return fields::text(record, key);
}

// A member that is present, not null and reads as a number.
std::optional<double> presentNumber(const json::value* v) {
  if (!v || v->is_null()) return std::nullopt;
  return fields::number(v);
}

std::optional<double> presentNumber(const json::object& record, std::string_view key) {
  return presentNumber(record.if_contains(key));
}

// Empty on the configuration means every section (or class).
bool appliesTo(const json::object& config, const json::object& student) {
  const auto section = textOf(config, "section");
  const auto classe = textOf(config, "classe");
  return (section.empty() || section == textOf(student, "section")) &&
         (classe.empty() || classe == textOf(student, "classe"));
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
  if (!config) return "FC";
  auto code = textOf(*config, "devise");
  return code.empty() ? "FC" : code;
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

const json::array& listOf(const json::object& catalog, std::string_view key) {
  static const json::array kNone;
  const auto* v = catalog.if_contains(key);
  return v && v->is_array() ? v->get_array() : kNone;
}

std::string paymentDay(const json::object& payment) {
  return fields::cutChars(textOf(payment, "date"), 10);
}

PaymentFeeKey::PaymentFeeKey(const json::object& payment)
    : fraisEcoleId(presentNumber(payment, "frais_ecole_id")),
      fraisId(presentNumber(payment, "frais_id")),
      frais(textOf(payment, "frais")) {}

FeeMatcher::FeeMatcher(const Fee& fee) : byConfig_(fee.configuration != nullptr) {
  if (!byConfig_) {
    label_ = fee.labelText;
    return;
  }
  const auto& c = *fee.configuration;
  id_ = presentNumber(c, "id");
  fraisId_ = presentNumber(c, "frais_id");
  label_ = textOf(c, "intitule");
}

bool FeeMatcher::matches(const std::optional<double>& configId, const std::optional<double>& feeId,
                         std::string_view label) const {
  if (byConfig_) {
    // The configuration's id first, then the fee type's id, and the label last.
    if (id_ && configId) return *id_ == *configId;
    if (fraisId_ && feeId) return *fraisId_ == *feeId;
    return !label_.empty() && label_ == label;
  }
  return label_.empty() || label == label_;
}

bool FeeMatcher::matches(const PaymentFeeKey& p) const {
  return matches(p.fraisEcoleId, p.fraisId, p.frais);
}

bool FeeMatcher::matches(const PaymentFacts& p) const {
  return matches(p.feeConfigId, p.feeId, p.label ? std::string_view(*p.label) : std::string_view());
}

bool paymentMatchesFee(const json::object& payment, const Fee& fee) {
  return FeeMatcher(fee).matches(PaymentFeeKey(payment));
}

const json::object* findFeeConfig(const json::object& catalog, const json::object& student,
                                  std::string_view label) {
  for (const auto& v : listOf(catalog, "fee_configs")) {
    const auto* c = v.if_object();
    if (!c || !appliesTo(*c, student) || !fields::isNotFalse(*c, "is_active")) continue;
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
  if (!config) return 0;
  const auto seniority = textOf(student, "anciennete");
  if (seniority == "nouveau") return firstNonZero(*config, {"montant_nouveau", "montant"});
  if (seniority == "ancien") return firstNonZero(*config, {"montant_ancien", "montant"});
  return firstNonZero(*config, {"montant", "montant_ancien", "montant_nouveau"});
}

const json::object* activeSocialCaseType(const json::object& catalog, const json::value* id) {
  if (!id) return nullptr;
  const auto wanted = fields::number(id);
  if (!wanted) return nullptr;
  for (const auto& v : listOf(catalog, "social_cases")) {
    const auto* type = v.if_object();
    if (!type || !fields::isNotFalse(*type, "is_active")) continue;
    if (const auto typeId = presentNumber(*type, "id"); typeId && *typeId == *wanted) return type;
  }
  return nullptr;
}

namespace {

bool socialCasesEnabled(const json::object& catalog) {
  const auto* settings = catalog.if_contains("school_settings");
  return settings && settings->is_object() &&
         fields::isNotFalse(settings->get_object(), "social_cases_enabled");
}

bool isActiveAssignment(const json::object& catalog, const json::object& a) {
  return fields::isNotFalse(a, "is_active") &&
         activeSocialCaseType(catalog, a.if_contains("cas_social_id"));
}

// Without an assignment in the list, the case the student record itself names.
std::optional<json::object> ownSocialCase(const json::object& catalog,
                                          const json::object& student) {
  const auto* own = student.if_contains("social_case_type_id");
  if (fields::numberOr0(own) <= 0) own = student.if_contains("cas_id");
  if (fields::numberOr0(own) <= 0 || !activeSocialCaseType(catalog, own)) return std::nullopt;
  auto copy = [&](std::string_view key) {
    const auto* v = student.if_contains(key);
    return v ? *v : json::value(nullptr);
  };
  const auto* studentId = student.if_contains("id");
  return json::object{{"id", 0},
                      {"eleve_id", studentId ? *studentId : json::value(nullptr)},
                      {"cas_social_id", fields::numberValue(fields::numberOr0(own))},
                      {"personnel_user_id", copy("social_case_personnel_user_id")},
                      {"personnel", copy("social_case_personnel")},
                      {"notes", copy("social_case_notes")},
                      {"is_active", true}};
}

}  // namespace

std::optional<json::object> activeSocialCase(const json::object& catalog,
                                             const json::object* student, bool obeySetting) {
  if (!student) return std::nullopt;
  if (obeySetting && !socialCasesEnabled(catalog)) return std::nullopt;
  const auto* studentId = student->if_contains("id");
  for (const auto& v : listOf(catalog, "student_social_cases")) {
    const auto* a = v.if_object();
    if (!a || !fields::sameText(a->if_contains("eleve_id"), studentId)) continue;
    if (isActiveAssignment(catalog, *a)) return *a;
  }
  return ownSocialCase(catalog, *student);
}

SocialCaseIndex::SocialCaseIndex(const json::object& catalog)
    : catalog_(&catalog), enabled_(socialCasesEnabled(catalog)) {
  if (!enabled_) return;
  for (const auto& v : listOf(catalog, "student_social_cases"))
    if (const auto* a = v.if_object(); a && isActiveAssignment(catalog, *a))
      byStudent_.emplace(fields::text(a->if_contains("eleve_id")), a);  // the first one stays
}

std::optional<json::object> SocialCaseIndex::of(const json::object* student) const {
  if (!student || !enabled_) return std::nullopt;
  const auto found = byStudent_.find(fields::text(student->if_contains("id")));
  if (found != byStudent_.end()) return *found->second;
  return ownSocialCase(*catalog_, *student);
}

int constraintSpecificity(const json::object& constraint) {
  int score = textOf(constraint, "frais_scope") != "all" ? 4 : 0;
  if (!fields::isEmpty(constraint, "classe_id")) score += 2;
  if (!fields::isEmpty(constraint, "section_id")) score += 1;
  return score;
}

const json::object* reducingSocialCaseType(const json::object& catalog, const json::object& student,
                                           const SocialCaseIndex* cases) {
  const auto assignment = cases ? cases->of(&student) : activeSocialCase(catalog, &student);
  if (!assignment) return nullptr;
  return activeSocialCaseType(catalog, assignment->if_contains("cas_social_id"));
}

ExpectedFee expectedFee(const json::object& catalog, const json::object* config,
                        const json::object* student, const SocialCaseIndex* cases) {
  if (!config || !student) return {};
  return expectedFee(config, *student, reducingSocialCaseType(catalog, *student, cases));
}

ExpectedFee expectedFee(const json::object* config, const json::object& student,
                        const json::object* type) {
  ExpectedFee result;
  if (!config) return result;
  result.base = baseFeeAmount(config, student);
  result.expected = result.base;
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
  return result;
}

double expectedForConfig(const json::object* config, const json::object& student,
                         const json::object& catalog, const SocialCaseIndex* cases) {
  if (config && config->contains("id"))
    return expectedFee(catalog, config, &student, cases).expected;
  return baseFeeAmount(config, student);
}

PaymentIndex::PaymentIndex(const json::object& catalog) {
  build(catalog, nullptr);
}

PaymentIndex PaymentIndex::ofStudent(const json::object& catalog, std::string_view studentId) {
  const fields::SameTextAs only(json::value(json::string_view(studentId.data(), studentId.size())));
  PaymentIndex index;
  index.build(catalog, &only);
  return index;
}

void PaymentIndex::build(const json::object& catalog, const fields::SameTextAs* only) {
  for (const auto& v : listOf(catalog, "students"))
    if (const auto* s = v.if_object(); s && s->contains("id")) {
      if (only && !(*only)(s->if_contains("id"))) continue;
      studentById_.emplace(fields::text(s->if_contains("id")), students_.size());
      students_.push_back(s);
    }
  const auto& payments = listOf(catalog, "payments");
  if (!only) facts_.reserve(payments.size());
  for (const auto& v : payments) {
    const auto* p = v.if_object();
    if (!p || (only && !(*only)(p->if_contains("eleve_id")))) continue;
    // One walk over the members instead of a search for each of them.
    const json::value *label = nullptr, *date = nullptr, *currency = nullptr, *reference = nullptr,
                      *amount = nullptr, *configId = nullptr, *feeId = nullptr;
    for (const auto& member : *p) {
      const std::string_view key = member.key();
      const auto* v = &member.value();
      if (key == "frais")
        label = v;
      else if (key == "date")
        date = v;
      else if (key == "devise")
        currency = v;
      else if (key == "reference")
        reference = v;
      else if (key == "montant")
        amount = v;
      else if (key == "frais_ecole_id")
        configId = v;
      else if (key == "frais_id")
        feeId = v;
    }
    PaymentFacts f;
    f.record = p;
    f.label = &*labels_.insert(fields::text(label)).first;
    f.day = fields::cutChars(fields::text(date), 10);
    f.currency = fields::text(currency);
    f.referenceFolded = text::lowerCase(fields::text(reference));
    f.amount = fields::numberOr0(amount);
    f.feeConfigId = presentNumber(configId);
    f.feeId = presentNumber(feeId);
    facts_.push_back(std::move(f));
  }
  // After the last push_back, so that the groups' pointers into facts_ stay valid.
  for (auto& f : facts_) {
    const auto* id = f.record->if_contains("eleve_id");
    if (!id || id->is_null()) continue;
    const auto key = fields::text(id);
    f.student = studentPosition(key);
    auto& group = byStudent_[key];
    group.records.push_back(f.record);
    group.facts.push_back(&f);
  }
}

const PaymentIndex::Group* PaymentIndex::groupOf(const json::value* studentId) const {
  if (!studentId || studentId->is_null()) return nullptr;
  const auto found = byStudent_.find(fields::text(studentId));
  return found == byStudent_.end() ? nullptr : &found->second;
}

const std::vector<const json::object*>& PaymentIndex::of(const json::value* studentId) const {
  static const std::vector<const json::object*> kNone;
  const auto* group = groupOf(studentId);
  return group ? group->records : kNone;
}

const std::vector<const PaymentFacts*>& PaymentIndex::factsOf(const json::value* studentId) const {
  static const std::vector<const PaymentFacts*> kNone;
  const auto* group = groupOf(studentId);
  return group ? group->facts : kNone;
}

std::size_t PaymentIndex::studentPosition(std::string_view id) const {
  const auto found = studentById_.find(std::string(id));
  return found == studentById_.end() ? PaymentFacts::kNoStudent : found->second;
}

const json::object* PaymentIndex::student(std::string_view id) const {
  const auto at = studentPosition(id);
  return at == PaymentFacts::kNoStudent ? nullptr : students_[at];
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
  const auto expected = expectedFee(catalog, config, &student);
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

std::string localReference(std::int64_t nowMs) {
  auto digits = std::to_string(nowMs < 0 ? -nowMs : nowMs);
  if (digits.size() > 7) digits = digits.substr(digits.size() - 7);
  return "LOC" + digits;
}

Result<json::object> buildPayment(const json::object& catalog, const json::object& student,
                                  const PaymentEntry& entry, std::int64_t nowMs,
                                  const PaymentIndex* index) {
  if (entry.label.empty()) return makeError(std::string(kNoFeeMessage));
  std::optional<PaymentIndex> own;
  if (!index) index = &own.emplace(PaymentIndex::ofStudent(catalog, textOf(student, "id")));
  // The fee as the page's card and choice show it: a label the student's class is not charged
  // (no configuration, or only an inactive one) is not "already settled".
  const auto fees = studentFees(catalog, student, *index);
  const auto* fee = findFee(fees, entry.label);
  if (!fee || !fee->active) return makeError(std::string(kNotChargedMessage));
  if (fee->remaining <= 0) return makeError(std::string(kSettledMessage));
  const auto typed =
      entry.payAll ? std::optional<double>(fee->remaining) : format::parseAmount(entry.amountText);
  if (!typed || *typed <= 0) return makeError(std::string(kNoAmountMessage));
  const double amount = round2(*typed);
  if (amount <= 0) return makeError(std::string(kNoAmountMessage));
  if (amount > fee->remaining)
    return makeError("Le montant ne peut pas dépasser le reste (" +
                     format::formatMoney(fee->remaining, fee->currency) + ").");

  json::object record{{"eleve_id", student.contains("id") ? student.at("id") : nullptr},
                      {"eleve", store::studentFullName(student)},
                      {"montant", fields::numberValue(amount)},
                      {"mode", "especes"},
                      {"frais", entry.label}};
  // The first active configuration of the label, as findFeeConfig finds it.
  if (const auto* v = fee->config->if_contains("frais_id")) record["frais_id"] = *v;
  if (const auto* v = fee->config->if_contains("id")) record["frais_ecole_id"] = *v;
  record["devise"] = fee->currency;
  record["reference"] = localReference(nowMs);
  return record;
}

Task<Result<json::object>> recordPayment(store::CatalogStore& store, const json::object& student,
                                         PaymentEntry entry, std::int64_t nowMs) {
  auto record = buildPayment(store.catalog(), student, entry, nowMs);
  if (!record) co_return record.error();
  co_return co_await store.addPayment(std::move(*record));
}

}  // namespace orp::cashier
