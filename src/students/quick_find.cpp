#include "students/quick_find.hpp"

#include "catalog/records.hpp"
#include "core/text.hpp"
#include "store/catalog.hpp"

#include <algorithm>
#include <unordered_map>

namespace orp::students {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The words are views into `text`, so the string behind it must live as long as they do; find()
// keeps its folded query for this reason.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isBlank(text[at])) ++at;
    const auto start = at;
    while (at < text.size() && !isBlank(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

std::string allDigits(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

bool holdsEvery(std::string_view entry, const std::vector<std::string_view>& words) {
  return std::all_of(words.begin(), words.end(),
                     [&](std::string_view w) { return entry.find(w) != std::string_view::npos; });
}

// Every word found at the start of one of the entry's words ("kas" in "kasongo").
bool startsWords(std::string_view entry, const std::vector<std::string_view>& words) {
  return std::all_of(words.begin(), words.end(), [&](std::string_view w) {
    // A hit inside a word does not end the search: for "as" in "kasongo asani", offset 1 follows a
    // "k", so the loop goes on to offset 8, which follows a space.
    for (auto at = entry.find(w); at != std::string_view::npos; at = entry.find(w, at + 1))
      if (at == 0 || entry[at - 1] == ' ') return true;
    return false;
  });
}

// Order matters: a smaller value is a better match, and find() relies on this when it takes the
// minimum of two ranks.
enum Rank : std::uint8_t { kExact, kWordStarts, kContains, kNoMatch };

}  // namespace

std::string phoneDigits(std::string_view text) {
  static constexpr std::string_view kPhoneSigns = "+-.()/";
  // One letter rejects the whole text: "+243 812" gives "243812" but "A812" gives nothing, so a
  // code with letters in it starts no phone search.
  for (char c : text)
    if (!(c >= '0' && c <= '9') && !isBlank(c) && kPhoneSigns.find(c) == std::string_view::npos)
      return {};
  return allDigits(text);
}

void QuickFindIndex::Packed::add(std::string_view entry, std::uint32_t slot) {
  starts.push_back(static_cast<std::uint32_t>(text.size()));
  slots.push_back(slot);
  text += entry;
  text += '\n';
}

std::string_view QuickFindIndex::Packed::entry(std::size_t i) const {
  const std::size_t begin = starts[i];
  const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
  // The last 1 leaves out the newline: with starts 0 and 3, entry 0 has 3 - 0 - 1 = 2 characters.
  return std::string_view(text).substr(begin, end - begin - 1);
}

std::size_t QuickFindIndex::Packed::entryAt(std::size_t offset) const {
  // The first start beyond the offset belongs to the next entry, so the one before it is wanted:
  // with starts 0 and 3, offset 4 gives entry 1. The text must hold at least one entry.
  const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
  return static_cast<std::size_t>(next - starts.begin()) - 1;
}

QuickFindIndex::QuickFindIndex(const json::object& catalog)
    : students_(&store::listOf(catalog, "students")),
      payments_(&store::listOf(catalog, "payments")) {
  const auto count = students_->size();
  codes_.resize(count);
  studentEntry_.assign(count, kGone);
  studentById_.reserve(count);
  // The oldest first, as slots count, so that a record added later is added at the end.
  for (std::size_t slot = 0; slot < count; ++slot)
    if (const auto* s = (*students_)[count - 1 - slot].if_object())
      addStudent(*s, static_cast<std::uint32_t>(slot));
  const auto payments = payments_->size();
  for (std::size_t slot = 0; slot < payments; ++slot)
    if (const auto* p = (*payments_)[payments - 1 - slot].if_object())
      addPayment(*p, static_cast<std::uint32_t>(slot));
}

void QuickFindIndex::addStudent(const json::object& record, std::uint32_t slot) {
  const catalog::Student s(record);
  const auto code = s.code();
  std::string entry = s.fullName();
  entry += ' ';
  entry += code;
  entry += ' ';
  entry += s.familyCode();
  studentEntry_[slot] = static_cast<std::uint32_t>(names_.size());
  names_.add(text::lowerCase(entry), slot);
  phones_.add(allDigits(s.guardianPhone()), slot);
  codes_[slot] = text::lowerCase(text::trim(code));
  // The newest of a repeated id is the one its receipts open.
  const auto [known, added] = studentById_.emplace(s.id().text(), slot);
  if (!added && known->second < slot) known->second = slot;
}

void QuickFindIndex::addPayment(const json::object& record, std::uint32_t slot) {
  const catalog::Payment p(record);
  const auto reference = p.reference();
  if (reference.empty()) return;
  // A receipt opens its student's page: one whose student is gone cannot be offered.
  auto studentId = p.studentId().text();
  const auto student = studentById_.find(studentId);
  if (student == studentById_.end()) {
    missingStudents_.insert(std::move(studentId));
    return;
  }
  paymentStudent_.push_back(student->second);
  references_.add(text::lowerCase(reference), slot);
}

bool QuickFindIndex::apply(const store::CatalogEdit& edit, const json::object& catalog) {
  using Kind = store::CatalogEdit::Kind;
  if (edit.kind == Kind::Document) return false;
  const bool isStudents = edit.list == "students";
  if (!isStudents && edit.list != "payments") return true;
  students_ = &store::listOf(catalog, "students");
  payments_ = &store::listOf(catalog, "payments");
  // Anything but a record added first moves the slots of others, or the receipts' order.
  if (edit.kind == Kind::Insert && edit.position != 0) return false;
  return isStudents ? applyToStudents(edit) : applyToPayments(edit);
}

bool QuickFindIndex::applyToPayments(const store::CatalogEdit& edit) {
  using Kind = store::CatalogEdit::Kind;
  if (edit.kind == Kind::Erase) return false;
  const auto* record = (*payments_)[edit.position].if_object();
  if (edit.kind == Kind::Insert) {
    if (record) addPayment(*record, static_cast<std::uint32_t>(edit.slot(payments_->size())));
    return true;
  }
  // A payment given its server id keeps its receipt: same reference, same student.
  const auto* before = edit.before ? edit.before->if_object() : nullptr;
  if (!record || !before) return false;
  const catalog::Payment was(*before), is(*record);
  return was.reference() == is.reference() && was.studentId() == is.studentId();
}

bool QuickFindIndex::applyToStudents(const store::CatalogEdit& edit) {
  using Kind = store::CatalogEdit::Kind;
  if (edit.kind == Kind::Erase) return false;  // the receipts name students by slot
  const auto slot = static_cast<std::uint32_t>(edit.slot(students_->size()));
  const auto* record = (*students_)[edit.position].if_object();
  if (edit.kind == Kind::Insert) {
    // Receipts passed over for want of this student would be offered now.
    if (record && missingStudents_.contains(catalog::Student(*record).id().text())) return false;
    codes_.emplace_back();
    studentEntry_.push_back(kGone);
    if (record) addStudent(*record, slot);
    return true;
  }
  // A student given another id moves the receipts that name it.
  const auto* before = edit.before ? edit.before->if_object() : nullptr;
  if (!record || !before || catalog::Student(*before).id() != catalog::Student(*record).id())
    return false;
  // The changed student's entry is passed over from now on; past a certain count of those the
  // index is built again rather than grow.
  if (goneEntries_ >= codes_.size()) return false;
  if (const auto entry = studentEntry_[slot]; entry != kGone) {
    names_.slots[entry] = phones_.slots[entry] = kGone;
    ++goneEntries_;
  }
  addStudent(*record, slot);
  return true;
}

const json::object* QuickFindIndex::student(std::uint32_t slot) const {
  return students_->at(students_->size() - 1 - slot).if_object();
}

const json::object* QuickFindIndex::payment(std::uint32_t slot) const {
  return payments_->at(payments_->size() - 1 - slot).if_object();
}

std::vector<QuickFindHit> QuickFindIndex::find(std::string_view query, bool withPayments,
                                               std::size_t limit) const {
  const auto folded = text::lowerCase(text::trim(query));
  const auto words = wordsOf(folded);
  if (words.empty() || limit == 0) return {};
  std::vector<std::uint8_t> rank(codes_.size(), kNoMatch);  // by student slot

  // The longest word is the rarest in the packed names; the others are checked in its entry.
  const auto driver = *std::max_element(words.begin(), words.end(),
                                        [](auto a, auto b) { return a.size() < b.size(); });
  for (auto at = names_.text.find(driver); at != std::string::npos;
       at = names_.text.find(driver, at)) {
    const auto i = names_.entryAt(at);
    const auto entry = names_.entry(i);
    at = names_.starts[i] + entry.size() + 1;  // one look per student
    const auto slot = names_.slots[i];
    if (slot == kGone || !holdsEvery(entry, words)) continue;
    rank[slot] = codes_[slot] == folded      ? kExact
                 : startsWords(entry, words) ? kWordStarts
                                             : kContains;
  }

  // Phone numbers are typed in national form (0812…) as often as international (+243 812…), and
  // stored either way: the number without its leading 0 or country code is looked for as well.
  const auto digits = phoneDigits(query);
  if (digits.size() >= kPhoneMinDigits) {
    std::vector<std::string_view> numbers{digits};
    if (digits.front() == '0') numbers.push_back(std::string_view(digits).substr(1));
    if (digits.starts_with(kCountryCode) && digits.size() >= kCountryCode.size() + kPhoneMinDigits)
      numbers.push_back(std::string_view(digits).substr(kCountryCode.size()));
    for (const auto number : numbers)
      for (auto at = phones_.text.find(number); at != std::string::npos;
           at = phones_.text.find(number, at)) {
        const auto i = phones_.entryAt(at);
        at = phones_.starts[i] + phones_.entry(i).size() + 1;
        if (const auto slot = phones_.slots[i]; slot != kGone)
          rank[slot] = std::min<std::uint8_t>(rank[slot], kContains);
      }
  }

  // The references are packed the oldest first: the newest matches are the first shown.
  std::vector<std::size_t> exactEntries, otherEntries;
  if (withPayments && words.size() == 1 && folded.size() >= kReferenceMinLength) {
    for (auto at = references_.text.find(folded); at != std::string::npos;
         at = references_.text.find(folded, at)) {
      const auto i = references_.entryAt(at);
      const auto entry = references_.entry(i);
      at = references_.starts[i] + entry.size() + 1;
      (entry == folded ? exactEntries : otherEntries).push_back(i);
    }
  }
  const auto receiptsOf = [&](const std::vector<std::size_t>& entries) {
    std::vector<QuickFindHit> receipts;
    for (auto it = entries.rbegin(); it != entries.rend() && receipts.size() < limit; ++it)
      receipts.push_back({student(paymentStudent_[*it]), payment(references_.slots[*it])});
    return receipts;
  };
  const auto exactReceipts = receiptsOf(exactEntries);
  const auto otherReceipts = receiptsOf(otherEntries);

  std::vector<QuickFindHit> hits;
  const auto addStudents = [&](std::uint8_t wanted) {
    for (auto slot = rank.size(); slot-- > 0 && hits.size() < limit;)  // the catalog's order
      if (rank[slot] == wanted)
        hits.push_back({student(static_cast<std::uint32_t>(slot)), nullptr});
  };
  const auto addReceipts = [&](const std::vector<QuickFindHit>& receipts) {
    for (const auto& hit : receipts) {
      if (hits.size() >= limit) break;
      hits.push_back(hit);
    }
  };
  addStudents(kExact);
  addReceipts(exactReceipts);
  addStudents(kWordStarts);
  addStudents(kContains);
  addReceipts(otherReceipts);
  return hits;
}

std::vector<const json::object*> QuickFindIndex::byCode(std::string_view code) const {
  const auto folded = text::lowerCase(text::trim(code));
  std::vector<const json::object*> found;
  if (folded.empty()) return found;
  for (auto slot = codes_.size(); slot-- > 0;)
    if (codes_[slot] == folded) found.push_back(student(static_cast<std::uint32_t>(slot)));
  return found;
}

}  // namespace orp::students
