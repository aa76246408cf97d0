#pragma once
// What a student owes for a fee, what was paid and what remains, computed from the catalog
// document alone so that every cashier screen agrees, online or not.
#include "cashier/payment_index.hpp"
#include "core/currency.hpp"
#include "students/social_cases.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::cashier {

namespace json = boost::json;

// The social-case rules live with the students; the cashier names them as before.
using students::activeSocialCase;
using students::activeSocialCaseType;
using students::constraintSpecificity;
using students::SocialCaseIndex;

// Money is kept to two decimals wherever a reduction divides it.
double round2(double amount);

// The first active configuration for the student's section and class (and the label when given).
const json::object* findFeeConfig(const json::object& catalog, const json::object& student,
                                  std::string_view label);
// The same for the students of that section and class (texts as the students carry them).
const json::object* findFeeConfig(const json::object& catalog, std::string_view section,
                                  std::string_view classe, std::string_view label);
// Every configuration for the student's section and class, inactive ones included.
std::vector<const json::object*> feeConfigsOf(const json::object& catalog,
                                              const json::object& student);
double baseFeeAmount(const json::object* config, const json::object& student);
// The same by the student's `anciennete` ("nouveau", "ancien" or anything else).
double baseFeeAmount(const json::object* config, std::string_view seniority);

// Where the student's social case is found: the reducing type the caller already looked up for
// the student (many fees of one student), else an index of the catalog's cases read once for many
// students, else the catalog's lists.
struct FeeContext {
  const json::object* catalog = nullptr;  // needed unless `reducingType` is set
  const SocialCaseIndex* cases = nullptr;
  // Set: the student's reducing type is this one (nullptr for none) and nothing is looked up.
  std::optional<const json::object*> reducingType = std::nullopt;
};

struct ExpectedFee {
  double base = 0;
  double expected = 0;
  double discount = 0;
  std::optional<std::string> socialCase;
  std::optional<std::string> mode;
  // What the student owes for the configuration: the reduced amount when the configuration has
  // an id (even 0), else the base amount.
  double owed = 0;
};
// What a student owes for a fee configuration: the one answer of every screen.
ExpectedFee expectedFee(const json::object* config, const json::object& student,
                        const FeeContext& context);

// The active social-case type whose constraints reduce the student's fees (the school setting
// obeyed), or nullptr; with it, many fees of one student are computed without looking it up again.
const json::object* reducingSocialCaseType(const json::object& catalog, const json::object& student,
                                           const SocialCaseIndex* cases = nullptr);

double paidForFee(const json::array& payments, const json::value* studentId, const Fee& fee);
double paidForFee(const PaymentIndex& index, const json::value* studentId, const Fee& fee);

struct FeeBalance {
  const json::object* config = nullptr;
  double expected = 0;
  double baseExpected = 0;
  double discount = 0;
  std::optional<std::string> socialCase;
  double paid = 0;
  double remaining = 0;
  std::string currency = kDefaultCurrency;
};
// With an index the student's payments are read from it instead of the whole list.
FeeBalance feeBalance(const json::object& catalog, const json::object& student, const Fee& fee,
                      const PaymentIndex* index = nullptr);

std::string feeConfigLabel(const json::object& config);

}  // namespace orp::cashier
