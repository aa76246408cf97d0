#pragma once
// The fees one student is charged, one line per fee label: the one answer that the payment page's
// cards, its fee choice, its header, the payment form's checks and "Qui doit encore ?" share.
// A label configured more than once for the student's class (for the whole section and for the
// class) is one fee, decided by the configuration the payment form records against; a payment of
// any of them in that configuration's currency counts. An inactive configuration charges nothing.
#include "cashier/fee_amounts.hpp"
#include "cashier/payment_index.hpp"
#include "format/money.hpp"

#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orp::cashier {

// Whether a payment pays one of several configurations of a fee, read once: a payment that names
// its configuration is found by that id among the ids at once, however many there are. Only the
// configurations in the fee's currency are its own, and a payment stored in another currency
// never pays it: its amount would be added to the fee's in the wrong unit.
// A payment naming a configuration the student is not charged by (one of a class the student
// has left) pays the fee of its label: the cashier took it for that fee.
class FeeGroupMatcher {
 public:
  // `studentConfigs`: every configuration that applies to the student, this fee's and others'.
  FeeGroupMatcher(const std::vector<const json::object*>& configs, std::string label,
                  std::string currency, const std::vector<const json::object*>& studentConfigs);
  bool matches(const PaymentFacts& payment) const;

 private:
  std::string label_, currency_;
  std::unordered_set<double> ids_;     // configurations that have an id
  std::unordered_set<double> others_;  // the ids of the student's configurations not in ids_
  std::vector<FeeMatcher> withoutId_;  // the others
  std::vector<FeeMatcher> all_;        // for a payment that names no configuration
};

// The configurations of one label that apply to the student's section and class, catalog order;
// fixed once made, since its matcher was read from them.
struct FeeGroup {
  // `studentConfigs` as FeeGroupMatcher takes them.
  FeeGroup(std::string label, std::vector<const json::object*> configs,
           const std::vector<const json::object*>& studentConfigs);
  const std::string label;  // `intitule`, as the payments name it
  const std::vector<const json::object*> configs;
  // The first active configuration (the one findFeeConfig gives), else the first; it decides
  // the fee's amount and currency.
  const json::object* const deciding;
  const std::string currency;  // the deciding configuration's, else the default currency
  // Shared by the lines made from the group (every student of a class, in "Qui doit encore ?").
  const std::shared_ptr<const FeeGroupMatcher> matcher;
};

struct FeeLine {
  std::string intitule;  // as the payments name the fee
  std::string label;     // `intitule`, else "Frais"
  // The first active configuration of the label (the one findFeeConfig gives), else the first.
  const json::object* config = nullptr;
  bool active = true;
  std::string currency;
  double expected = 0;  // after the social-case reduction; 0 when inactive
  double discount = 0;
  std::optional<std::string> socialCase;
  double paid = 0;       // every payment of one of the label's configurations, in its currency
  double remaining = 0;  // expected − paid, never below 0
  double overpaid = 0;   // paid − expected when an active fee was paid beyond its due
  int progress = 0;
  std::string_view status;     // "Inactif", "Exempté", "Soldé", "En cours", "Impayé"
  std::string_view statusKey;  // inactive, exempt, settled, progress, due

  // Whether the payment pays this fee.
  bool pays(const PaymentFacts& payment) const { return matcher->matches(payment); }
  std::shared_ptr<const FeeGroupMatcher> matcher;
};

std::vector<FeeGroup> feeGroupsOf(const json::object& catalog, const json::object& student);

// `socialCaseType` is the student's reducing social-case type (reducingSocialCaseType), looked up
// once for all the student's fees; `payments` the student's payments.
FeeLine feeLine(const FeeGroup& group, const json::object& student,
                const json::object* socialCaseType,
                const std::vector<const PaymentFacts*>& payments);

// Every fee of the student, in the order their labels first appear among the configurations.
std::vector<FeeLine> studentFees(const json::object& catalog, const json::object& student,
                                 const PaymentIndex& index);
const FeeLine* findFee(const std::vector<FeeLine>& fees, std::string_view label);

// The fees the payment form offers: the active ones, in the order of the catalog's fee types,
// then those whose label is not among them. A fee with no configuration for the student's class,
// or only an inactive one, is not offered.
std::vector<const FeeLine*> payableFees(const json::object& catalog,
                                        const std::vector<FeeLine>& fees);

// What the page's header adds up over the payments it lists (the history after its filters).
struct BalanceFigures {
  format::MoneyTotals due;   // per currency: every fee's expected
  format::MoneyTotals rest;  // per currency: every fee's own remaining, never below 0 per fee
  int percentage = 0;        // the share of the due that is covered, the lowest per currency
  bool owesNothing = true;   // no fee has anything left to pay, in any currency
};
// An overpaid fee never makes up for what another fee still owes.
BalanceFigures balanceFigures(const std::vector<FeeLine>& fees,
                              const std::vector<const PaymentFacts*>& listed);

}  // namespace orp::cashier
