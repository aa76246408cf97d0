/*
 * Matches payments to fees, computes what a student owes and has left, and builds the record of a
 * new payment. PaymentIndex reads the catalog once into facts sorted by slot and grouped by
 * student; the amount functions then sum the facts that a FeeMatcher accepts, and buildPayment
 * checks an entry against what remains. A slot counts from the end of a list, so putting a record
 * first moves no other. The index keeps a pointer to the catalog, which must outlive it, and edits
 * of its payments or students must go through apply before the index is read again.
 */
#include "cashier/fee_rules.hpp"
#include "core/currency.hpp"

#include "cashier/student_fees.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/money.hpp"
#include "format/numbers.hpp"
#include "store/catalog.hpp"
#include "store/catalog_store.hpp"
#include "store/list_edits.hpp"

#include <algorithm>
#include <cmath>

namespace orp::cashier {

namespace {

std::string textOf(const json::object& record, std::string_view key) {
  return fields::text(record, key);
}

// A member that is present, not null and reads as a number.
std::optional<double> presentNumber(const json::value* v) {
  // Keeps an absent id apart from an id of 0, which numberOr0 would merge; FeeMatcher needs the
  // difference to know which ids can be compared.
  if (!v || v->is_null()) return std::nullopt;
  return fields::number(v);
}

std::optional<double> presentNumber(const json::object& record, std::string_view key) {
  return presentNumber(record.if_contains(key));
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

// Gives what is left to pay, not the reduction: 25 percent on 80 leaves 20 to pay. A missing or
// null percent counts as 100, and the value is clamped to 0 to 100. A fixed amount above the base
// is cut to the base and a negative one becomes 0. Other modes, exempt among them, pay nothing.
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

// A missing or mistyped list reads as empty, so callers loop without a test. The reference points
// into the catalog, or to one shared empty array, and holds only while the catalog's list stays in
// place.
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

// Reads the fee once so that many payments can be tested against it. Without a configuration the
// ids stay unset and the label alone decides.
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
  // The first id known on both sides settles it, even by refusing: configuration id 4 against 7 on
  // the payment is no match although the labels agree. The label is reached only when neither id
  // can be compared, and an empty configuration label then matches nothing.
  if (byConfig_) {
    // The configuration's id first, then the fee type's id, and the label last.
    if (id_ && configId) return *id_ == *configId;
    if (fraisId_ && feeId) return *fraisId_ == *feeId;
    return !label_.empty() && label_ == label;
  }
  // A fee without a label takes in each payment, unlike a configuration without one.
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

// A 0 means not set: with montant_ancien 0 and montant 120 a returning student owes 120, and
// montant_nouveau is not tried. An unknown seniority starts from the general amount and can end at
// either of the others.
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

// Looks up the social case on each call; for many fees of one student, find the type once and use
// the overload that takes it.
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
  // An unknown mode keeps its name but is paid like exempt, since amountToPay gives 0 for it.
  if (mode.empty()) mode = "exempt";
  const double pay = amountToPay(*best, mode, result.base);
  result.expected = std::max(0.0, round2(pay));
  result.discount = std::max(0.0, round2(result.base - pay));
  result.mode = mode;
  return result;
}

// A social case reduces only a configuration with an id; one without it, or none at all, gives the
// base amount, which is 0 for a null configuration.
double expectedForConfig(const json::object* config, const json::object& student,
                         const json::object& catalog, const SocialCaseIndex* cases) {
  if (config && config->contains("id"))
    return expectedFee(catalog, config, &student, cases).expected;
  return baseFeeAmount(config, student);
}

PaymentIndex::PaymentIndex(const json::object& catalog) {
  build(catalog);
}

PaymentIndex::PaymentIndex(const json::object& catalog, std::string studentId)
    : only_(std::move(studentId)) {
  build(catalog);
}

// Without a chosen student every record passes, even one with no id; otherwise the id is compared
// as text.
bool PaymentIndex::wanted(const json::value* studentId) const {
  return !only_ || fields::SameTextAs(json::value(json::string_view(*only_)))(studentId);
}

// Equal texts share one stored copy. The facts keep pointers into texts_, so its elements must not
// move as it grows, and nothing here removes one.
const std::string* PaymentIndex::intern(std::string text) {
  return &*texts_.insert(std::move(text)).first;
}

PaymentFacts PaymentIndex::factsOf(const json::object& p, std::uint32_t slot) {
  // One walk over the members instead of a search for each of them.
  const json::value *label = nullptr, *date = nullptr, *currency = nullptr, *currencyId = nullptr,
                    *reference = nullptr, *amount = nullptr, *configId = nullptr, *feeId = nullptr,
                    *studentId = nullptr;
  for (const auto& member : p) {
    const std::string_view key = member.key();
    const auto* v = &member.value();
    if (key == "frais")
      label = v;
    else if (key == "date")
      date = v;
    else if (key == "devise")
      currency = v;
    else if (key == "devise_id")
      currencyId = v;
    else if (key == "reference")
      reference = v;
    else if (key == "montant")
      amount = v;
    else if (key == "frais_ecole_id")
      configId = v;
    else if (key == "frais_id")
      feeId = v;
    else if (key == "eleve_id")
      studentId = v;
  }
  PaymentFacts f;
  f.label = intern(fields::text(label));
  f.day = intern(fields::cutChars(fields::text(date), 10));
  f.currency = intern(fields::text(currency));
  f.currencyId = intern(fields::text(currencyId));
  // A payment without a student keeps studentId unset, which leaves it out of every group, while
  // the other texts are stored even when empty.
  if (studentId && !studentId->is_null()) f.studentId = intern(fields::text(studentId));
  f.referenceFolded = text::lowerCase(fields::text(reference));
  f.amount = fields::numberOr0(amount);
  f.feeConfigId = presentNumber(configId);
  f.feeId = presentNumber(feeId);
  f.slot = slot;
  // Looks in studentById_, so build must number the students before it reads the payments.
  if (f.studentId) f.student = studentSlot(*f.studentId);
  return f;
}

void PaymentIndex::build(const json::object& catalog) {
  catalog_ = &catalog;
  const auto& students = listOf(catalog, "students");
  studentIds_.resize(students.size());
  // Oldest first, so that the first in catalog order is the one an id keeps.
  for (std::size_t slot = 0; slot < students.size(); ++slot) {
    // With 3 students, position 0 is slot 2 and position 2 is slot 0. An entry without a usable id
    // keeps its place with an empty text, so that studentIds_ stays as long as the list.
    const auto* s = students[students.size() - 1 - slot].if_object();
    if (!s || !s->contains("id") || !wanted(s->if_contains("id"))) continue;
    studentIds_[slot] = fields::text(s->if_contains("id"));
    studentById_[studentIds_[slot]] = static_cast<std::uint32_t>(slot);
  }
  const auto& payments = listOf(catalog, "payments");
  if (!only_) facts_.reserve(payments.size());
  for (std::size_t slot = 0; slot < payments.size(); ++slot) {
    const auto* p = payments[payments.size() - 1 - slot].if_object();
    if (!p || !wanted(p->if_contains("eleve_id"))) continue;
    facts_.push_back(factsOf(*p, static_cast<std::uint32_t>(slot)));
    addToGroup(facts_.back());
  }
}

void PaymentIndex::addToGroup(const PaymentFacts& payment) {
  if (!payment.studentId) return;
  auto& slots = byStudent_[*payment.studentId].slots;
  // A new payment goes to the end; a replaced one may belong in the middle, and the slots must
  // stay ascending for removeFromGroup and for the order factsOf returns.
  slots.insert(std::upper_bound(slots.begin(), slots.end(), payment.slot), payment.slot);
}

// Reads the student and slot from the facts, so it must run before these are overwritten or
// erased.
void PaymentIndex::removeFromGroup(const PaymentFacts& payment) {
  if (!payment.studentId) return;
  const auto group = byStudent_.find(*payment.studentId);
  if (group == byStudent_.end()) return;
  auto& slots = group->second.slots;
  const auto at = std::lower_bound(slots.begin(), slots.end(), payment.slot);
  if (at != slots.end() && *at == payment.slot) slots.erase(at);
  if (slots.empty()) byStudent_.erase(group);
}

PaymentFacts* PaymentIndex::findSlot(std::uint32_t slot) {
  return const_cast<PaymentFacts*>(std::as_const(*this).find(slot));
}

const PaymentFacts* PaymentIndex::find(std::uint32_t slot) const {
  // Every payment of the school is indexed but for records that are not objects: nearly always
  // the slot is the place.
  if (slot < facts_.size() && facts_[slot].slot == slot) return &facts_[slot];
  // Gaps come from skipped records: with slots 0, 2 and 3 indexed, slot 2 sits at place 1, and the
  // binary search finds it as long as facts_ is sorted.
  const auto at =
      std::lower_bound(facts_.begin(), facts_.end(), slot,
                       [](const PaymentFacts& f, std::uint32_t s) { return f.slot < s; });
  return at != facts_.end() && at->slot == slot ? &*at : nullptr;
}

// Expects the catalog as it stands after the edit. False means that the edit could not be followed
// and the index, left unchanged, must be built anew before use; edits of lists it does not read
// return true.
bool PaymentIndex::apply(const store::CatalogEdit& edit, const json::object& catalog) {
  using Kind = store::CatalogEdit::Kind;
  if (edit.kind == Kind::Document || &catalog != catalog_) return false;
  if (edit.list == "payments") return applyToPayments(edit, listOf(catalog, "payments"));
  if (edit.list == "students") return applyToStudents(edit, listOf(catalog, "students"));
  return true;
}

bool PaymentIndex::applyToPayments(const store::CatalogEdit& edit, const json::array& payments) {
  using Kind = store::CatalogEdit::Kind;
  const auto slot = static_cast<std::uint32_t>(edit.slot(payments.size()));
  const auto* record = edit.kind == Kind::Erase ? nullptr : payments[edit.position].if_object();
  if (edit.kind == Kind::Insert) {
    // Payments are only ever put first (a new one) or taken back from there (its undo).
    if (slot + 1 != payments.size()) return false;
    if (record && wanted(record->if_contains("eleve_id"))) {
      facts_.push_back(factsOf(*record, slot));
      addToGroup(facts_.back());
    }
    return true;
  }
  if (edit.kind == Kind::Erase) {
    // The record is already gone: taking the first of 5 payments leaves 4, and the slot it had, 4,
    // equals the new size.
    if (slot != payments.size()) return false;
    // The last facts may belong to another slot when the removed payment was not indexed; then
    // there is nothing to take out.
    if (!facts_.empty() && facts_.back().slot == slot) {
      removeFromGroup(facts_.back());
      facts_.pop_back();
    }
    return true;
  }
  // Replaced in place (ids given by the server): its facts and its group follow.
  auto* known = findSlot(slot);
  if (known) removeFromGroup(*known);
  if (!record || !wanted(record->if_contains("eleve_id"))) {
    // No longer an object of a wanted student, so its facts go too, and a gap in the slots
    // remains.
    if (known) facts_.erase(facts_.begin() + (known - facts_.data()));
    return true;
  }
  auto facts = factsOf(*record, slot);
  if (known) {
    *known = std::move(facts);
    addToGroup(*known);
    return true;
  }
  // A payment that was passed over before now counts, and its facts go in at the place that keeps
  // facts_ sorted.
  const auto at =
      std::upper_bound(facts_.begin(), facts_.end(), slot,
                       [](std::uint32_t s, const PaymentFacts& f) { return s < f.slot; });
  addToGroup(*facts_.insert(at, std::move(facts)));
  return true;
}

void PaymentIndex::relink(const std::string& studentId) {
  // The first in catalog order: the highest slot with that id.
  std::uint32_t slot = PaymentFacts::kNoStudent;
  for (std::size_t s = studentIds_.size(); s-- > 0;)
    if (studentIds_[s] == studentId) {
      slot = static_cast<std::uint32_t>(s);
      break;
    }
  // When no student carries the id any more, slot is still kNoStudent, and the loop below marks
  // the id's payments as having no known student.
  if (slot == PaymentFacts::kNoStudent)
    studentById_.erase(studentId);
  else
    studentById_[studentId] = slot;
  const auto group = byStudent_.find(studentId);
  if (group == byStudent_.end()) return;
  for (const auto paymentSlot : group->second.slots)
    if (auto* f = findSlot(paymentSlot)) f->student = slot;
}

bool PaymentIndex::applyToStudents(const store::CatalogEdit& edit, const json::array& students) {
  using Kind = store::CatalogEdit::Kind;
  const auto slot = static_cast<std::uint32_t>(edit.slot(students.size()));
  const auto idOf = [&](std::size_t position) {
    const auto* s = students[position].if_object();
    return s && s->contains("id") && wanted(s->if_contains("id"))
               ? fields::text(s->if_contains("id"))
               : std::string();
  };
  if (edit.kind == Kind::Replace) {
    auto id = idOf(edit.position);
    // The students' other members are not held here; studentAt reads them from the catalog, so an
    // unchanged id needs no work.
    if (id == studentIds_[slot]) return true;
    auto old = std::exchange(studentIds_[slot], std::move(id));
    // Both ids are settled after studentIds_ has changed, since relink searches it: the old one
    // may pass to another student with the same id, and the new one may claim payments that had no
    // student.
    if (!old.empty()) relink(old);
    if (!studentIds_[slot].empty()) relink(studentIds_[slot]);
    return true;
  }
  // A student put in or taken out moves the slots of the students after it (a new student, put
  // first, moves none).
  const auto moved = [&](std::uint32_t from, int by) {
    if (from >= studentIds_.size() && by > 0) return;
    // Each stored slot moves, in the id map and in the facts alike: taking out slot 2 of 5 turns 3
    // and 4 into 2 and 3. kNoStudent is a marker, not a slot, and stays.
    for (auto& [id, s] : studentById_)
      if (s >= from) s = static_cast<std::uint32_t>(static_cast<int>(s) + by);
    for (auto& f : facts_)
      if (f.student != PaymentFacts::kNoStudent && f.student >= from)
        f.student = static_cast<std::uint32_t>(static_cast<int>(f.student) + by);
  };
  if (edit.kind == Kind::Insert) {
    // Runs before the insertion, because moved compares the slot with the old size to see that a
    // student put first shifts nothing.
    moved(slot, 1);
    studentIds_.insert(studentIds_.begin() + slot, idOf(edit.position));
    if (!studentIds_[slot].empty()) relink(studentIds_[slot]);
    return true;
  }
  auto old = std::move(studentIds_[slot]);
  studentIds_.erase(studentIds_.begin() + slot);
  // These payments lose their student before the slots shift; afterwards the same number would
  // stand for the next student.
  for (auto& f : facts_)
    if (f.student == slot) f.student = PaymentFacts::kNoStudent;
  if (studentById_.count(old) && studentById_[old] == slot) studentById_.erase(old);
  moved(slot + 1, -1);
  if (!old.empty()) relink(old);
  return true;
}

std::vector<const json::object*> PaymentIndex::of(const json::value* studentId) const {
  std::vector<const json::object*> out;
  for (const auto* f : factsOf(studentId)) out.push_back(record(*f));
  return out;
}

// Groups hold ascending slots and are read backwards, which gives catalog order, the newest
// payment first. The pointers lead into facts_ and are good only until the next apply that changes
// the payments. A missing or null id gives an empty list.
std::vector<const PaymentFacts*> PaymentIndex::factsOf(const json::value* studentId) const {
  std::vector<const PaymentFacts*> out;
  if (!studentId || studentId->is_null()) return out;
  const auto group = byStudent_.find(fields::text(studentId));
  if (group == byStudent_.end()) return out;
  const auto& slots = group->second.slots;
  out.reserve(slots.size());
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) out.push_back(find(*it));
  return out;
}

const json::object* PaymentIndex::record(const PaymentFacts& payment) const {
  const auto& payments = listOf(*catalog_, "payments");
  // Turns the slot back into a position with the list's present size, so the index must have
  // followed each insertion and removal: slot 4 of 5 payments is position 0.
  return payments[payments.size() - 1 - payment.slot].if_object();
}

std::uint32_t PaymentIndex::studentSlot(std::string_view id) const {
  const auto found = studentById_.find(std::string(id));
  return found == studentById_.end() ? PaymentFacts::kNoStudent : found->second;
}

const json::object* PaymentIndex::studentAt(std::uint32_t slot) const {
  const auto& students = listOf(*catalog_, "students");
  return slot < students.size() ? students[students.size() - 1 - slot].if_object() : nullptr;
}

std::vector<const json::object*> PaymentIndex::students() const {
  std::vector<const json::object*> out;
  out.reserve(studentIds_.size());
  for (std::size_t slot = studentIds_.size(); slot-- > 0;)
    if (!studentIds_[slot].empty()) out.push_back(studentAt(static_cast<std::uint32_t>(slot)));
  return out;
}

const json::object* PaymentIndex::student(std::string_view id) const {
  const auto slot = studentSlot(id);
  return slot == PaymentFacts::kNoStudent ? nullptr : studentAt(slot);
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
  // An overpayment leaves 0, not a negative rest, and rounding removes the small errors of summed
  // doubles: 80 expected and 79.5 paid leave 0.5.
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
  // Keeps the last 7 digits: 1234567890 gives LOC4567890, while a shorter number is kept whole and
  // not padded.
  if (digits.size() > 7) digits = digits.substr(digits.size() - 7);
  return "LOC" + digits;
}

Result<json::object> buildPayment(const json::object& catalog, const json::object& student,
                                  const PaymentEntry& entry, std::int64_t nowMs,
                                  const PaymentIndex* index) {
  if (entry.label.empty()) return makeError(std::string(kNoFeeMessage));
  // Declared outside the test so that the index made here lives until the function returns.
  std::optional<PaymentIndex> own;
  if (!index) index = &own.emplace(PaymentIndex::ofStudent(catalog, textOf(student, "id")));
  // The fee as the page's card and choice show it: a label the student's class is not charged
  // (no configuration, or only an inactive one) is not "already settled".
  const auto fees = studentFees(catalog, student, *index);
  const auto* fee = findFee(fees, entry.label);
  // An active fee must come with its configuration, which is dereferenced below without a test.
  if (!fee || !fee->active) return makeError(std::string(kNotChargedMessage));
  if (fee->remaining <= 0) return makeError(std::string(kSettledMessage));
  const auto typed =
      entry.payAll ? std::optional<double>(fee->remaining) : format::parseAmount(entry.amountText);
  if (!typed || *typed <= 0) return makeError(std::string(kNoAmountMessage));
  const double amount = round2(*typed);
  // Rounding can turn a small positive amount into nothing: 0.004 becomes 0 and is refused.
  if (amount <= 0) return makeError(std::string(kNoAmountMessage));
  // Compared after rounding: with 50 left, 50.004 becomes 50 and passes, while 50.01 is refused.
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
  // The ids let FeeMatcher tie this payment to the configuration even if the label changes later;
  // an absent id is left out, and matching then falls to the next key.
  if (const auto* v = fee->config->if_contains("id")) record["frais_ecole_id"] = *v;
  record["devise"] = fee->currency;
  record["reference"] = localReference(nowMs);
  return record;
}

Task<Result<json::object>> recordPayment(store::CatalogStore& store, const json::object& student,
                                         PaymentEntry entry, std::int64_t nowMs) {
  // Built from the catalog as it stands and without a passed index, so what remains is worked out
  // afresh. The student is held by reference and must live until the record is built; entry is the
  // coroutine's own copy.
  auto record = buildPayment(store.catalog(), student, entry, nowMs);
  if (!record) co_return record.error();
  co_return co_await store.addPayment(std::move(*record));
}

}  // namespace orp::cashier
