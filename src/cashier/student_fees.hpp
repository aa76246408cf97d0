#pragma once
// The fees one student is charged, one line per fee label: the one answer that the payment page's
// cards, its fee choice, its header, the payment form's checks and "Qui doit encore ?" share.
// A label configured more than once for the student's class (for the whole section and for the
// class) is one fee, decided by the configuration the payment form records against; a payment of
// any of them counts. An inactive configuration charges nothing.
#include "cashier/fee_rules.hpp"
#include "format/money.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::cashier {

// The configurations of one label that apply to the student's section and class, catalog order.
struct FeeGroup {
  std::string label;  // `intitule`, as the payments name it
  std::vector<const json::object*> configs;
};

struct FeeLine {
  std::string label;  // `intitule`, else "Frais"
  // The first active configuration of the label (the one findFeeConfig gives), else the first.
  const json::object* config = nullptr;
  std::vector<const json::object*> configs;
  bool active = true;
  std::string currency;
  double expected = 0;  // after the social-case reduction; 0 when inactive
  double discount = 0;
  std::optional<std::string> socialCase;
  double paid = 0;       // every payment of one of the label's configurations
  double remaining = 0;  // expected − paid, never below 0
  double overpaid = 0;   // paid − expected when an active fee was paid beyond its due
  int progress = 0;
  std::string_view status;     // "Inactif", "Exempté", "Soldé", "En cours", "Impayé"
  std::string_view statusKey;  // inactive, exempt, settled, progress, due

  // Whether the payment pays this fee.
  bool pays(const PaymentFacts& payment) const;
  std::vector<FeeMatcher> matchers;  // one per configuration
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
};
// An overpaid fee never makes up for what another fee still owes.
BalanceFigures balanceFigures(const std::vector<FeeLine>& fees,
                              const std::vector<const PaymentFacts*>& listed);

}  // namespace orp::cashier
