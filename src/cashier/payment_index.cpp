/*
 * Decides which fee a payment pays, and keeps the catalog's payments and students in memory under
 * numbers counted from the end of each list. Building reads the students first, then the payments,
 * so that each payment's facts can name the slot of its student. After that, every edit made to
 * the catalog has to be passed to the index once and in order, because slots are worked out from
 * the size of the list after the edit. When an edit is answered with false, the index no longer
 * follows the catalog and has to be built again. Lookups turn a slot back into a position in the
 * catalog's current list.
 */
#include "cashier/payment_index.hpp"

#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "store/list_edits.hpp"

#include <algorithm>
#include <utility>

namespace orp::cashier {

namespace {

// A member that is present, not null and reads as a number (the views read null as 0: a payment
// or configuration with a null id names no fee by it).
std::optional<double> presentNumber(const json::value* v) {
  if (!v || v->is_null()) return std::nullopt;
  return fields::number(v);
}

std::optional<double> presentNumber(const json::object& record, std::string_view key) {
  return presentNumber(record.if_contains(key));
}

}  // namespace

std::string paymentDay(const json::object& payment) {
  return catalog::Payment(payment).day();
}

PaymentFeeKey::PaymentFeeKey(const json::object& payment)
    : fraisEcoleId(presentNumber(payment, "frais_ecole_id")),
      fraisId(presentNumber(payment, "frais_id")),
      frais(catalog::Payment(payment).feeLabel()) {}

// Without a configuration only the label is kept; both ids stay unset and matching compares labels
// alone.
FeeMatcher::FeeMatcher(const Fee& fee) : byConfig_(fee.configuration != nullptr) {
  if (!byConfig_) {
    label_ = fee.labelText;
    return;
  }
  const auto& c = *fee.configuration;
  const catalog::FeeConfig config(c);
  id_ = presentNumber(config.idValue());
  fraisId_ = presentNumber(c, "frais_id");
  label_ = config.label();
}

bool FeeMatcher::matches(const std::optional<double>& configId, const std::optional<double>& feeId,
                         std::string_view label) const {
  // The first pair of ids present on both sides settles the answer, even when it is no. With
  // configuration id 12, a payment naming configuration 7 is refused although its label is the
  // same; a payment with no configuration id but the same fee type id is accepted.
  if (byConfig_) {
    // The configuration's id first, then the fee type's id, and the label last.
    if (id_ && configId) return *id_ == *configId;
    if (fraisId_ && feeId) return *fraisId_ == *feeId;
    return !label_.empty() && label_ == label;
  }
  // An empty label stands for any fee, so every payment matches it.
  return label_.empty() || label == label_;
}

bool FeeMatcher::matches(const PaymentFeeKey& p) const {
  return matches(p.fraisEcoleId, p.fraisId, p.frais);
}

bool FeeMatcher::matches(const PaymentFacts& p) const {
  return matches(p.feeConfigId, p.feeId, p.label ? std::string_view(*p.label) : std::string_view());
}

bool paidIn(const PaymentFacts& payment, std::string_view currency) {
  return !payment.currency || payment.currency->empty() || *payment.currency == currency;
}

// Reads both sides again at each call; a loop over many payments should keep one FeeMatcher
// instead.
bool paymentMatchesFee(const json::object& payment, const Fee& fee) {
  return FeeMatcher(fee).matches(PaymentFeeKey(payment));
}

PaymentIndex::PaymentIndex(const json::object& catalog) {
  build(catalog);
}

PaymentIndex::PaymentIndex(const json::object& catalog, std::string studentId)
    : only_(catalog::Id(std::move(studentId))) {
  build(catalog);
}

bool PaymentIndex::wanted(const json::value* studentId) const {
  return !only_ || only_->matches(studentId);
}

// The set gives its strings stable addresses: adding texts or rehashing moves none of them, so the
// facts can hold plain pointers. Nothing is ever removed from it, even when the last payment using
// a text goes.
const std::string* PaymentIndex::intern(std::string_view text) {
  if (const auto known = texts_.find(text); known != texts_.end()) return &*known;
  return &*texts_.emplace(text).first;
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
  // The buffer is shared by the texts below, so each view is interned before the next one is read.
  std::string scratch;
  f.label = intern(fields::textView(label, scratch));
  f.day = intern(fields::cutChars(fields::textView(date, scratch), 10));
  f.currency = intern(fields::textView(currency, scratch));
  f.currencyId = intern(fields::textView(currencyId, scratch));
  // A payment without a student id keeps a null pointer here: it stays in the list of facts but
  // joins no group.
  if (studentId && !studentId->is_null())
    f.studentId = intern(fields::textView(studentId, scratch));
  f.referenceFolded = text::lowerCase(fields::text(reference));
  f.amount = fields::numberOr0(amount);
  f.feeConfigId = presentNumber(configId);
  f.feeId = presentNumber(feeId);
  f.slot = slot;
  // Looks in the map of students as it stands now, which is why the students are indexed before
  // the payments.
  if (f.studentId) f.student = studentSlot(*f.studentId);
  return f;
}

void PaymentIndex::build(const json::object& catalog) {
  catalog_ = &catalog;
  const auto& students = listOf(catalog, "students");
  // One place for every student, wanted or not, so that slots agree with the catalog's list.
  // Students left out keep an empty text. In a list of 3, position 0 has slot 2 and position 2 has
  // slot 0.
  studentIds_.resize(students.size());
  // Oldest first, so that the first in catalog order is the one an id keeps.
  for (std::size_t slot = 0; slot < students.size(); ++slot) {
    const auto* s = students[students.size() - 1 - slot].if_object();
    if (!s) continue;
    const auto* id = catalog::Student(*s).idValue();
    if (!id || !wanted(id)) continue;
    studentIds_[slot] = fields::text(id);
    studentById_[studentIds_[slot]] = static_cast<std::uint32_t>(slot);
  }
  const auto& payments = listOf(catalog, "payments");
  if (!only_) facts_.reserve(payments.size());
  for (std::size_t slot = 0; slot < payments.size(); ++slot) {
    const auto* p = payments[payments.size() - 1 - slot].if_object();
    // Every payment counts but in the index of one student.
    if (!p || (only_ && !wanted(catalog::Payment(*p).studentIdValue()))) continue;
    facts_.push_back(factsOf(*p, static_cast<std::uint32_t>(slot)));
    addToGroup(facts_.back());
  }
}

void PaymentIndex::addToGroup(const PaymentFacts& payment) {
  if (!payment.studentId) return;
  auto& slots = byStudent_[*payment.studentId].slots;
  // Keeps the slots ascending. During the build they arrive in order and go at the end; a replaced
  // payment may land in the middle.
  slots.insert(std::upper_bound(slots.begin(), slots.end(), payment.slot), payment.slot);
}

// Finds the group by the student id held in the facts, so it has to run before those facts are
// overwritten or erased. A group left empty is dropped.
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
  // Skipped records leave gaps. With facts for slots 0, 1 and 3, slot 3 is beyond the third place
  // and is found by this search, while slot 2 stops at slot 3 and gives nullptr.
  const auto at =
      std::lower_bound(facts_.begin(), facts_.end(), slot,
                       [](const PaymentFacts& f, std::uint32_t s) { return f.slot < s; });
  return at != facts_.end() && at->slot == slot ? &*at : nullptr;
}

bool PaymentIndex::apply(const store::CatalogEdit& edit, const json::object& catalog) {
  using Kind = store::CatalogEdit::Kind;
  // The catalog is recognised by its address: the same object must be edited in place and outlive
  // the index.
  if (edit.kind == Kind::Document || &catalog != catalog_) return false;
  if (edit.list == "payments") return applyToPayments(edit, listOf(catalog, "payments"));
  if (edit.list == "students") return applyToStudents(edit, listOf(catalog, "students"));
  // Edits to other lists change nothing held here, so the index is still up to date.
  return true;
}

bool PaymentIndex::applyToPayments(const store::CatalogEdit& edit, const json::array& payments) {
  using Kind = store::CatalogEdit::Kind;
  const auto slot = static_cast<std::uint32_t>(edit.slot(payments.size()));
  // After an erase the record is already gone from the list, and the position may hold another
  // payment or none.
  const auto* record = edit.kind == Kind::Erase ? nullptr : payments[edit.position].if_object();
  if (edit.kind == Kind::Insert) {
    // Payments are only ever put first (a new one) or taken back from there (its undo).
    if (slot + 1 != payments.size()) return false;
    // The new payment has the highest slot, so adding it at the end keeps the facts ascending. One
    // that is not indexed still counts as followed.
    if (record && wanted(catalog::Payment(*record).studentIdValue())) {
      facts_.push_back(factsOf(*record, slot));
      addToGroup(facts_.back());
    }
    return true;
  }
  if (edit.kind == Kind::Erase) {
    // The list has already shrunk: taking the first of 5 payments leaves 4, and its slot was 4.
    if (slot != payments.size()) return false;
    // The last facts have a lower slot when the erased payment was never indexed; then there is
    // nothing to remove.
    if (!facts_.empty() && facts_.back().slot == slot) {
      removeFromGroup(facts_.back());
      facts_.pop_back();
    }
    return true;
  }
  // Replaced in place (ids given by the server): its facts and its group follow.
  auto* known = findSlot(slot);
  if (known) removeFromGroup(*known);
  // The new record may no longer belong here, for instance when it now names another student in
  // the index of a single one.
  if (!record || !wanted(catalog::Payment(*record).studentIdValue())) {
    if (known) facts_.erase(facts_.begin() + (known - facts_.data()));
    return true;
  }
  auto facts = factsOf(*record, slot);
  if (known) {
    *known = std::move(facts);
    addToGroup(*known);
    return true;
  }
  // The old record was not indexed but the new one is: its facts go in at their slot's place,
  // since the searches need ascending slots.
  const auto at =
      std::upper_bound(facts_.begin(), facts_.end(), slot,
                       [](std::uint32_t s, const PaymentFacts& f) { return s < f.slot; });
  addToGroup(*facts_.insert(at, std::move(facts)));
  return true;
}

// Run after any change to the ids by slot. With "a", "b", "a" in slots 0 to 2, "a" leads to slot
// 2; once that student is gone it leads to slot 0, and the payments of "a" follow.
void PaymentIndex::relink(const std::string& studentId) {
  // The first in catalog order: the highest slot with that id.
  std::uint32_t slot = PaymentFacts::kNoStudent;
  for (std::size_t s = studentIds_.size(); s-- > 0;)
    if (studentIds_[s] == studentId) {
      slot = static_cast<std::uint32_t>(s);
      break;
    }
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
    const auto* id = s ? catalog::Student(*s).idValue() : nullptr;
    // Empty text means no id, or a student this index leaves out.
    return id && wanted(id) ? fields::text(id) : std::string();
  };
  if (edit.kind == Kind::Replace) {
    auto id = idOf(edit.position);
    // With the same id nothing needs to change, as the record itself is read from the catalog when
    // asked for.
    if (id == studentIds_[slot]) return true;
    auto old = std::exchange(studentIds_[slot], std::move(id));
    // Both ids are linked again: the old one may still belong to another student, and the new one
    // may already have payments or a holder.
    if (!old.empty()) relink(old);
    if (!studentIds_[slot].empty()) relink(studentIds_[slot]);
    return true;
  }
  // A student put in or taken out moves the slots of the students after it (a new student, put
  // first, moves none).
  const auto moved = [&](std::uint32_t from, int by) {
    if (from >= studentIds_.size() && by > 0) return;
    for (auto& [id, s] : studentById_)
      if (s >= from) s = static_cast<std::uint32_t>(static_cast<int>(s) + by);
    for (auto& f : facts_)
      if (f.student != PaymentFacts::kNoStudent && f.student >= from)
        f.student = static_cast<std::uint32_t>(static_cast<int>(f.student) + by);
  };
  if (edit.kind == Kind::Insert) {
    // Shifts before the insertion because the shortcut above compares with the old size. Putting a
    // student in slot 1 of 3 turns slots 1 and 2 into 2 and 3.
    moved(slot, 1);
    studentIds_.insert(studentIds_.begin() + slot, idOf(edit.position));
    if (!studentIds_[slot].empty()) relink(studentIds_[slot]);
    return true;
  }
  auto old = std::move(studentIds_[slot]);
  studentIds_.erase(studentIds_.begin() + slot);
  // Detached before the shift, since this slot number then passes to the next student. The final
  // relink attaches these payments to another student with the same id, if there is one.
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

std::vector<const PaymentFacts*> PaymentIndex::factsOf(const json::value* studentId) const {
  std::vector<const PaymentFacts*> out;
  if (!studentId || studentId->is_null()) return out;
  const auto group = byStudent_.find(fields::text(studentId));
  if (group == byStudent_.end()) return out;
  const auto& slots = group->second.slots;
  out.reserve(slots.size());
  // Slots are ascending, so walking them backwards gives catalog order: with 8 payments, slots 0,
  // 4 and 7 come out as 7, 4, 0, which are positions 0, 3 and 7. The pointers lead into the
  // index's own vector and do not outlast an edit that adds or removes payments.
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) out.push_back(find(*it));
  return out;
}

const json::object* PaymentIndex::record(const PaymentFacts& payment) const {
  const auto& payments = listOf(*catalog_, "payments");
  // Relies on the index having followed every edit: the slot is turned into a position with the
  // list's current size.
  return payments[payments.size() - 1 - payment.slot].if_object();
}

std::uint32_t PaymentIndex::studentSlot(std::string_view id) const {
  const auto found = studentById_.find(std::string(id));
  return found == studentById_.end() ? PaymentFacts::kNoStudent : found->second;
}

const json::object* PaymentIndex::studentAt(std::uint32_t slot) const {
  const auto& students = listOf(*catalog_, "students");
  // kNoStudent is the largest slot value, so it falls outside the list and gives nullptr.
  return slot < students.size() ? students[students.size() - 1 - slot].if_object() : nullptr;
}

std::vector<const json::object*> PaymentIndex::students() const {
  std::vector<const json::object*> out;
  out.reserve(studentIds_.size());
  // From the highest slot down, which is catalog order. Students sharing an id are all listed,
  // while a lookup by id gives the first alone.
  for (std::size_t slot = studentIds_.size(); slot-- > 0;)
    if (!studentIds_[slot].empty()) out.push_back(studentAt(static_cast<std::uint32_t>(slot)));
  return out;
}

const json::object* PaymentIndex::student(std::string_view id) const {
  const auto slot = studentSlot(id);
  return slot == PaymentFacts::kNoStudent ? nullptr : studentAt(slot);
}

}  // namespace orp::cashier
