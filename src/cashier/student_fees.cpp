/*
 * Groups the configurations that apply to a student by label and turns each group into one fee
 * line: what is owed, what was paid, what is left. feeGroupsOf builds the groups, each with a
 * matcher that decides which payments count, and studentFees runs feeLine over them with the
 * payments the index holds. payableFees and balanceFigures then work from the finished lines.
 * Groups and lines point into the catalog's JSON, and findFee and payableFees return pointers into
 * the vector they are given, so those must outlive the results.
 */
#include "cashier/student_fees.hpp"
#include "core/currency.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace orp::cashier {

namespace {

using catalog::FeeConfig;

// Rounds to a whole percent and caps at 100: 25 000 paid of 60 000 gives 42. With nothing expected
// there is no ratio, so a payment counts as 100 and none as 0.
int progressOf(double expected, double paid) {
  if (expected > 0) return static_cast<int>(std::min(100.0, std::round(paid / expected * 100)));
  return paid > 0 ? 100 : 0;
}

// The order of the tests matters: an inactive line has expected 0 and would read as exempt, and an
// exempt one has nothing remaining and would read as settled. Call it once active, expected, paid
// and remaining are final.
void setStatus(FeeLine& line) {
  if (!line.active)
    line.status = "Inactif", line.statusKey = "inactive";
  else if (line.expected <= 0)
    line.status = "Exempté", line.statusKey = "exempt";
  else if (line.remaining <= 0)
    line.status = "Soldé", line.statusKey = "settled";
  else if (line.paid > 0)
    line.status = "En cours", line.statusKey = "progress";
  else
    line.status = "Impayé", line.statusKey = "due";
}

}  // namespace

namespace {

std::optional<double> configId(const json::object& config) {
  const auto* id = FeeConfig(config).idValue();
  return id && !id->is_null() ? fields::number(id) : std::nullopt;
}

}  // namespace

FeeGroupMatcher::FeeGroupMatcher(const std::vector<const json::object*>& configs, std::string label,
                                 std::string currency,
                                 const std::vector<const json::object*>& studentConfigs)
    : label_(std::move(label)), currency_(std::move(currency)) {
  for (const auto* c : configs) {
    // A configuration skipped here stays out of ids_, so its id lands in others_ below and a
    // payment naming it cannot reach the label comparison in matches().
    if (FeeConfig(*c).currency() != currency_) continue;
    FeeMatcher matcher(Fee::config(*c));
    if (const auto id = configId(*c))
      ids_.insert(*id);
    else
      withoutId_.push_back(matcher);
    all_.push_back(std::move(matcher));
  }
  // Every other configuration of the student's, this label's in another currency included.
  for (const auto* list : {&configs, &studentConfigs})
    for (const auto* c : *list)
      if (const auto id = configId(*c); id && !ids_.contains(*id)) others_.insert(*id);
}

// A configuration with an id and a payment naming its configuration match by those ids alone.
bool FeeGroupMatcher::matches(const PaymentFacts& payment) const {
  const auto any = [&](const std::vector<FeeMatcher>& matchers) {
    return std::any_of(matchers.begin(), matchers.end(),
                       [&](const FeeMatcher& m) { return m.matches(payment); });
  };
  if (!paidIn(payment, currency_)) return false;
  if (!payment.feeConfigId) return any(all_);
  // A configuration without an id cannot be named by a payment, so its matcher is tried even when
  // the payment names another one. With ids_ {3} and others_ {7}, a payment naming 3 counts, one
  // naming 7 does not unless such a matcher takes it, and one naming 9 goes on to the label test.
  if (ids_.contains(*payment.feeConfigId) || any(withoutId_)) return true;
  if (others_.contains(*payment.feeConfigId)) return false;  // another fee of the student's
  // A configuration the student left may have been in another currency: the payment must say
  // it is in the fee's.
  return !label_.empty() && payment.label && *payment.label == label_ && payment.currency &&
         *payment.currency == currency_;
}

namespace {

const json::object* decidingConfig(const std::vector<const json::object*>& configs) {
  const auto active = std::find_if(configs.begin(), configs.end(),
                                   [](const auto* c) { return FeeConfig(*c).isActive(); });
  if (active != configs.end()) return *active;
  return configs.empty() ? nullptr : configs.front();
}

}  // namespace

// Members are initialised in their declared order: deciding reads configs, currency reads
// deciding, and the matcher reads label, configs and currency. `this->` is needed because the
// parameters of the same names have been moved from.
FeeGroup::FeeGroup(std::string label, std::vector<const json::object*> configs,
                   const std::vector<const json::object*>& studentConfigs)
    : label(std::move(label)),
      configs(std::move(configs)),
      deciding(decidingConfig(this->configs)),
      currency(deciding ? FeeConfig(*deciding).currency() : std::string(kDefaultCurrency)),
      matcher(std::make_shared<const FeeGroupMatcher>(this->configs, this->label, currency,
                                                      studentConfigs)) {}

std::vector<FeeGroup> feeGroupsOf(const json::object& catalog, const json::object& student) {
  // A vector searched in turn, not a map, keeps the labels in the order they first appear.
  std::vector<std::pair<std::string, std::vector<const json::object*>>> byLabel;
  const auto all = feeConfigsOf(catalog, student);
  for (const auto* c : all) {
    auto label = FeeConfig(*c).label();
    auto same = std::find_if(byLabel.begin(), byLabel.end(),
                             [&](const auto& g) { return g.first == label; });
    if (same == byLabel.end()) same = byLabel.insert(byLabel.end(), {std::move(label), {}});
    same->second.push_back(c);
  }
  std::vector<FeeGroup> groups;
  for (auto& [label, configs] : byLabel)
    groups.emplace_back(std::move(label), std::move(configs), all);
  return groups;
}

FeeLine feeLine(const FeeGroup& group, const json::object& student,
                const json::object* socialCaseType,
                const std::vector<const PaymentFacts*>& payments) {
  FeeLine line;
  line.label = group.label.empty() ? "Frais" : group.label;
  line.intitule = group.label;
  line.matcher = group.matcher;
  line.config = group.deciding;
  line.active = line.config && FeeConfig(*line.config).isActive();
  line.currency = group.currency;
  // An inactive fee keeps expected at 0, yet its payments are still summed below, so the line
  // shows what was paid.
  if (line.active) {
    const auto expected =
        expectedFee(line.config, student, FeeContext{.reducingType = socialCaseType});
    line.expected = expected.owed;
    line.discount = expected.discount;
    line.socialCase = expected.socialCase;
  }
  for (const auto* p : payments)
    if (line.pays(*p)) line.paid += p->amount;
  line.paid = round2(line.paid);
  // With 50 000 expected and 60 000 paid, remaining is 0 and overpaid is 10 000.
  line.remaining = std::max(0.0, round2(line.expected - line.paid));
  if (line.active) line.overpaid = std::max(0.0, round2(line.paid - line.expected));
  line.progress = progressOf(line.expected, line.paid);
  setStatus(line);
  return line;
}

std::vector<FeeLine> studentFees(const json::object& catalog, const json::object& student,
                                 const PaymentIndex& index) {
  const auto* type = reducingSocialCaseType(catalog, student);
  const auto& payments = index.factsOf(catalog::Student(student).idValue());
  std::vector<FeeLine> lines;
  for (const auto& group : feeGroupsOf(catalog, student))
    lines.push_back(feeLine(group, student, type, payments));
  return lines;
}

const FeeLine* findFee(const std::vector<FeeLine>& fees, std::string_view label) {
  for (const auto& f : fees)
    if (f.intitule == label) return &f;
  return nullptr;
}

std::vector<const FeeLine*> payableFees(const json::object& catalog,
                                        const std::vector<FeeLine>& fees) {
  std::vector<const FeeLine*> offered;
  std::unordered_set<const FeeLine*> taken;
  auto offer = [&](const FeeLine* f) {
    // A fee without a label could not be named by its payment.
    if (!f || !f->active || f->intitule.empty()) return;
    if (taken.insert(f).second) offered.push_back(f);
  };
  // A fee type without a line for this student gives null, which offer() skips. The second pass
  // adds the lines left over, and `taken` keeps a line from being offered twice.
  for (const auto type : catalog::Catalog(catalog).fees()) offer(findFee(fees, type.label()));
  for (const auto& f : fees) offer(&f);
  return offered;
}

BalanceFigures balanceFigures(const std::vector<FeeLine>& fees,
                              const std::vector<const PaymentFacts*>& listed) {
  BalanceFigures out;
  for (const auto& f : fees) {
    if (!f.active) continue;  // charges nothing, in no currency
    // Summed again from `listed` rather than read from f.paid, so the figures follow the payments
    // passed in.
    double paid = 0;
    for (const auto* p : listed)
      if (f.pays(*p)) paid += p->amount;
    out.due.add(f.currency, f.expected);
    out.rest.add(f.currency, std::max(0.0, round2(f.expected - paid)));
  }
  std::optional<int> lowest;
  for (const auto& [code, due] : out.due.parts()) {
    if (due <= 0) continue;
    // Shares are compared per currency because amounts in different units cannot be added: 50 % in
    // one and 100 % in another give 50. When nothing is due at all, the percentage stays 0 while
    // owesNothing is true.
    const double rest = out.rest.of(code);
    const int share = static_cast<int>(std::min(100.0, std::round((due - rest) / due * 100)));
    lowest = lowest ? std::min(*lowest, share) : share;
  }
  out.percentage = lowest.value_or(0);
  // Rounding must not show a fee settled while money is still owed: 99 600 of 100 000 is 99 %.
  const auto& rests = out.rest.parts();
  out.owesNothing =
      std::all_of(rests.begin(), rests.end(), [](const auto& r) { return r.second <= 0; });
  if (!out.owesNothing) out.percentage = std::min(out.percentage, 99);
  return out;
}

}  // namespace orp::cashier
