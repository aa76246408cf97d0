#pragma once
// What a student owes for a fee, what was paid and what remains, computed from the catalog
// document alone so that every cashier screen agrees, online or not; and the payment record the
// cashier records.
#include "core/async.hpp"
#include "core/result.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orp::store {
class CatalogStore;
}
namespace orp::fields {
class SameTextAs;
}

namespace orp::cashier {

namespace json = boost::json;

// A fee named by its label, by a fee configuration, or not named at all (every payment counts).
struct Fee {
  static Fee any() { return {}; }
  static Fee label(std::string_view text) { return {std::string(text), nullptr}; }
  static Fee config(const json::object& c) { return {{}, &c}; }

  std::string labelText;
  const json::object* configuration = nullptr;
};

// Money is kept to two decimals wherever a reduction divides it.
double round2(double amount);

const json::array& listOf(const json::object& catalog, std::string_view key);

// The year-month-day part of the payment's date, empty without a date.
std::string paymentDay(const json::object& payment);
bool paymentMatchesFee(const json::object& payment, const Fee& fee);

// What the fee rules read of a payment to tell which fee it pays, read once so that a screen can
// test many payments against a fee without looking into each record again.
struct PaymentFacts;
struct PaymentFeeKey {
  explicit PaymentFeeKey(const json::object& payment);
  std::optional<double> fraisEcoleId, fraisId;
  std::string frais;
};

// A fee with its own side of the comparison read once; the one place the matching rule lives.
class FeeMatcher {
 public:
  explicit FeeMatcher(const Fee& fee);
  bool matches(const PaymentFeeKey& payment) const;
  bool matches(const PaymentFacts& payment) const;

 private:
  bool matches(const std::optional<double>& configId, const std::optional<double>& feeId,
               std::string_view label) const;
  bool byConfig_ = false;
  std::optional<double> id_, fraisId_;
  std::string label_;  // the configuration's `intitule`, or the fee's label
};

// The first active configuration for the student's section and class (and the label when given).
const json::object* findFeeConfig(const json::object& catalog, const json::object& student,
                                  std::string_view label);
// Every configuration for the student's section and class, inactive ones included.
std::vector<const json::object*> feeConfigsOf(const json::object& catalog,
                                              const json::object& student);
double baseFeeAmount(const json::object* config, const json::object& student);

// The student's social-case assignment, when its type is active.
std::optional<json::object> activeSocialCase(const json::object& catalog,
                                             const json::object* student, bool obeySetting = true);
// Every student's social-case assignment found once per catalog version, for the screens that ask
// about many students: `of` answers as activeSocialCase does (obeying the school setting).
class SocialCaseIndex {
 public:
  explicit SocialCaseIndex(const json::object& catalog);
  std::optional<json::object> of(const json::object* student) const;

 private:
  const json::object* catalog_;
  bool enabled_ = false;
  std::unordered_map<std::string, const json::object*> byStudent_;
};

// The active social-case type with that id, or nullptr.
const json::object* activeSocialCaseType(const json::object& catalog, const json::value* id);

// 4 for a constraint about one fee, +2 when it names a class, +1 when it names a section.
int constraintSpecificity(const json::object& constraint);

struct ExpectedFee {
  double base = 0;
  double expected = 0;
  double discount = 0;
  std::optional<std::string> socialCase;
  std::optional<std::string> mode;
};
// With an index the student's social case is read from it instead of the whole list.
ExpectedFee expectedFee(const json::object& catalog, const json::object* config,
                        const json::object* student, const SocialCaseIndex* cases = nullptr);
// The active social-case type whose constraints reduce the student's fees (the school setting
// obeyed), or nullptr; with it, many fees of one student are computed without looking it up again.
const json::object* reducingSocialCaseType(const json::object& catalog, const json::object& student,
                                           const SocialCaseIndex* cases = nullptr);
ExpectedFee expectedFee(const json::object* config, const json::object& student,
                        const json::object* socialCaseType);
double expectedForConfig(const json::object* config, const json::object& student,
                         const json::object& catalog, const SocialCaseIndex* cases = nullptr);

// What the cashier screens read of one payment, taken from its record once per catalog version:
// reading the members of 60,000 JSON objects again at every keystroke is most of a screen's time.
struct PaymentFacts {
  static constexpr std::size_t kNoStudent = static_cast<std::size_t>(-1);
  const json::object* record = nullptr;
  const std::string* label = nullptr;  // `frais` as text, shared by every payment of that label
  std::string day;                     // paymentDay
  std::string currency;                // `devise` as text ("" when absent)
  std::string referenceFolded;         // `reference` folded as searches are
  double amount = 0;                   // `montant`, read as a number
  std::optional<double> feeConfigId;   // `frais_ecole_id` when present and numeric
  std::optional<double> feeId;         // `frais_id` when present and numeric
  std::size_t student = kNoStudent;    // position of its student in the index's students
};

// The catalog's students by id (as text) and its payments grouped by student id, each group in
// catalog order. Built once per catalog version: the pointers stay valid until the catalog
// document changes.
class PaymentIndex {
 public:
  PaymentIndex() = default;
  explicit PaymentIndex(const json::object& catalog);
  // The index of one student and its payments alone: one pass over the payments, without the
  // facts of every other payment, for a page that shows a single student.
  static PaymentIndex ofStudent(const json::object& catalog, std::string_view studentId);
  PaymentIndex(const PaymentIndex&) = delete;
  PaymentIndex& operator=(const PaymentIndex&) = delete;
  PaymentIndex(PaymentIndex&&) = default;
  PaymentIndex& operator=(PaymentIndex&&) = default;

  const std::vector<const json::object*>& of(const json::value* studentId) const;
  const std::vector<const PaymentFacts*>& factsOf(const json::value* studentId) const;
  // Every payment, in catalog order.
  const std::vector<PaymentFacts>& all() const { return facts_; }
  // The students in catalog order, and the one with that id (nullptr when none).
  const std::vector<const json::object*>& students() const { return students_; }
  const json::object* student(std::string_view id) const;
  std::size_t studentPosition(std::string_view id) const;

 private:
  struct Group {
    std::vector<const json::object*> records;
    std::vector<const PaymentFacts*> facts;
  };
  const Group* groupOf(const json::value* studentId) const;
  // Every student and payment, or those of `only` when given.
  void build(const json::object& catalog, const fields::SameTextAs* only);

  std::vector<PaymentFacts> facts_;
  std::unordered_map<std::string, Group> byStudent_;
  std::vector<const json::object*> students_;
  std::unordered_map<std::string, std::size_t> studentById_;
  std::unordered_set<std::string> labels_;
};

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
  std::string currency = "FC";
};
// With an index the student's payments are read from it instead of the whole list.
FeeBalance feeBalance(const json::object& catalog, const json::object& student, const Fee& fee,
                      const PaymentIndex* index = nullptr);

std::string feeConfigLabel(const json::object& config);

// The cashier's entry for a new payment.
struct PaymentEntry {
  std::string label;       // the selected fee label
  bool payAll = false;     // "Payer tout le reste du frais"
  std::string amountText;  // as typed: format::parseAmount reads it
};

inline constexpr std::string_view kNoFeeMessage = "Sélectionnez un type de frais.";
inline constexpr std::string_view kSettledMessage =
    "Ce type de frais est déjà soldé pour cet étudiant.";
inline constexpr std::string_view kNoAmountMessage = "Entrez un montant.";
inline constexpr std::string_view kNotChargedMessage =
    "Ce type de frais n’est pas exigé pour la classe de cet élève.";

// The fields handed to the catalog store's addPayment, or the sentence refusing the entry.
// `nowMs` makes the local reference ("LOC" and the last seven digits of the time).
Result<json::object> buildPayment(const json::object& catalog, const json::object& student,
                                  const PaymentEntry& entry, std::int64_t nowMs,
                                  const PaymentIndex* index = nullptr);

// Builds the payment from the entry and records it through the catalog store (shown at once,
// stored with its outbox row); a refused entry records nothing.
Task<Result<json::object>> recordPayment(store::CatalogStore& store, const json::object& student,
                                         PaymentEntry entry, std::int64_t nowMs);

// "LOC" followed by the last seven digits of the time in milliseconds.
std::string localReference(std::int64_t nowMs);

}  // namespace orp::cashier
