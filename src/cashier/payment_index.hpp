#pragma once
// Which fee a payment pays, and the school's payments read once: the facts of each payment and
// the payments of each student, kept up to date by the store's edits.
#include "catalog/records.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orp::store {
struct CatalogEdit;
}  // namespace orp::store

namespace orp::cashier {

namespace json = boost::json;

// The catalog's list of that name (an empty list when absent), as the catalog reads it.
using catalog::listOf;

// A fee named by its label, by a fee configuration, or not named at all (every payment counts).
struct Fee {
  static Fee any() { return {}; }
  static Fee label(std::string_view text) { return {std::string(text), nullptr}; }
  static Fee config(const json::object& c) { return {{}, &c}; }

  std::string labelText;
  const json::object* configuration = nullptr;
};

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

// What the cashier screens read of one payment, taken from its record once: reading the members
// of tens of thousands of JSON objects again at every keystroke is most of a screen's time. Texts
// that many payments share (fee label, day, currency) are held once by the index and pointed to.
struct PaymentFacts {
  static constexpr std::uint32_t kNoStudent = static_cast<std::uint32_t>(-1);
  const std::string* label = nullptr;       // `frais` as text
  const std::string* day = nullptr;         // paymentDay
  const std::string* currency = nullptr;    // `devise` as text ("" when absent)
  const std::string* currencyId = nullptr;  // `devise_id` as text ("" when absent)
  const std::string* studentId = nullptr;   // `eleve_id` as text; nullptr when absent or null
  std::string referenceFolded;              // `reference` folded as searches are
  double amount = 0;                        // `montant`, read as a number
  std::optional<double> feeConfigId;        // `frais_ecole_id` when present and numeric
  std::optional<double> feeId;              // `frais_id` when present and numeric
  std::uint32_t slot = 0;                   // the payment's slot (see store::CatalogEdit::slot)
  std::uint32_t student = kNoStudent;       // the slot of its student in the students list
};

// Whether the payment is in that currency: one that names no currency is taken to be in it, as
// the fee rules read it.
bool paidIn(const PaymentFacts& payment, std::string_view currency);

// The catalog's students by id (as text) and its payments grouped by student id, each group in
// catalog order. Records are known by their slot, never by address: new records are put first,
// which moves every record of the list but no slot, so the index follows the store's edits
// (`apply`) instead of reading every payment again after each change.
class PaymentIndex {
 public:
  PaymentIndex() = default;
  explicit PaymentIndex(const json::object& catalog);
  // The index of one student and its payments alone: one pass over the payments, without the
  // facts of every other payment, for a page that shows a single student.
  PaymentIndex(const json::object& catalog, std::string studentId);
  static PaymentIndex ofStudent(const json::object& catalog, std::string_view studentId) {
    return PaymentIndex(catalog, std::string(studentId));
  }
  PaymentIndex(const PaymentIndex&) = delete;
  PaymentIndex& operator=(const PaymentIndex&) = delete;
  PaymentIndex(PaymentIndex&&) = default;
  PaymentIndex& operator=(PaymentIndex&&) = default;

  // Follows one edit of the document (already made); false when it cannot (build it again).
  bool apply(const store::CatalogEdit& edit, const json::object& catalog);

  // The student's payments (records, and their facts), in catalog order.
  std::vector<const json::object*> of(const json::value* studentId) const;
  std::vector<const PaymentFacts*> factsOf(const json::value* studentId) const;
  // Every payment indexed, oldest first (the reverse of catalog order).
  const std::vector<PaymentFacts>& bySlot() const { return facts_; }
  // The payment with that slot (nullptr when it is not indexed), and its record.
  const PaymentFacts* find(std::uint32_t slot) const;
  const json::object* record(const PaymentFacts& payment) const;
  // The students list's size, the student with that slot, and the one with that id (nullptr when
  // none; the first in catalog order when several share it).
  std::size_t studentCount() const { return studentIds_.size(); }
  // The students with an id, in catalog order.
  std::vector<const json::object*> students() const;
  const json::object* studentAt(std::uint32_t slot) const;
  const json::object* student(std::string_view id) const;
  std::uint32_t studentSlot(std::string_view id) const;

 private:
  struct Group {
    std::vector<std::uint32_t> slots;  // payment slots, ascending
  };
  // Every student and payment, or those of `only_` when set.
  void build(const json::object& catalog);
  bool wanted(const json::value* studentId) const;
  PaymentFacts factsOf(const json::object& payment, std::uint32_t slot);
  const std::string* intern(std::string_view text);
  PaymentFacts* findSlot(std::uint32_t slot);
  void addToGroup(const PaymentFacts& payment);
  void removeFromGroup(const PaymentFacts& payment);
  bool applyToPayments(const store::CatalogEdit& edit, const json::array& payments);
  bool applyToStudents(const store::CatalogEdit& edit, const json::array& students);
  // Points every payment of that id at the first student with it (or at none).
  void relink(const std::string& studentId);

  const json::object* catalog_ = nullptr;
  std::optional<catalog::Id> only_;
  std::vector<PaymentFacts> facts_;  // ascending slots
  std::unordered_map<std::string, Group> byStudent_;
  std::vector<std::string> studentIds_;  // by student slot
  std::unordered_map<std::string, std::uint32_t> studentById_;
  // Looked up by a view of the record's text: most payments repeat a text already held.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts_;
};

}  // namespace orp::cashier
