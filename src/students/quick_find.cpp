/*
 * Answers student searches by scanning a few long strings instead of visiting the records one by
 * one. The constructor packs folded names, phone digits and receipt references into separate
 * texts, whose entry numbers line up with the vectors of record pointers. find() scans these
 * texts, ranks the students and collects hits rank by rank up to the limit, while byCode()
 * compares whole codes. The index keeps addresses inside the catalog it was built from, so that
 * catalog must outlive it and keep its records in place.
 */
#include "students/quick_find.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"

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

// An empty entry still adds its newline and its start, which keeps entry numbers equal to student
// numbers. Adding "ab" then "cde" gives starts 0 and 3 and a text of 7 characters.
void QuickFindIndex::Packed::add(std::string_view entry) {
  starts.push_back(static_cast<std::uint32_t>(text.size()));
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

QuickFindIndex::QuickFindIndex(const json::object& catalog) {
  const catalog::Catalog lists(catalog);
  const auto count = lists.list("students").size();
  students_.reserve(count);
  std::unordered_map<std::string, std::uint32_t> byId;
  byId.reserve(count);
  std::string entry;
  for (const auto s : lists.students()) {
    const auto index = static_cast<std::uint32_t>(students_.size());
    students_.push_back(&s.record());
    const auto code = s.code();
    entry = s.fullName();
    entry += ' ';
    entry += code;
    entry += ' ';
    entry += s.familyCode();
    // The spaces between name, code and family code let startsWords() see each of them as a word
    // start.
    names_.add(text::lowerCase(entry));
    codes_.push_back(text::lowerCase(text::trim(code)));
    phones_.add(allDigits(s.guardianPhone()));
    byId.emplace(fields::text(s.idValue()), index);  // the first of a repeated id
  }
  for (const auto p : lists.payments()) {
    const auto reference = p.reference();
    if (reference.empty()) continue;
    // A receipt opens its student's page: one whose student is gone cannot be offered.
    const auto student = byId.find(p.studentId().text());
    // Payments are skipped before anything is pushed, so payments_, paymentStudent_ and
    // references_ keep the same numbering.
    if (student == byId.end()) continue;
    payments_.push_back(&p.record());
    paymentStudent_.push_back(student->second);
    references_.add(text::lowerCase(reference));
  }
}

std::vector<QuickFindHit> QuickFindIndex::find(std::string_view query, bool withPayments,
                                               std::size_t limit) const {
  const auto folded = text::lowerCase(text::trim(query));
  const auto words = wordsOf(folded);
  if (words.empty() || limit == 0) return {};
  std::vector<std::uint8_t> rank(students_.size(), kNoMatch);

  // The longest word is the rarest in the packed names; the others are checked in its entry.
  const auto driver = *std::max_element(words.begin(), words.end(),
                                        [](auto a, auto b) { return a.size() < b.size(); });
  for (auto at = names_.text.find(driver); at != std::string::npos;
       at = names_.text.find(driver, at)) {
    const auto i = names_.entryAt(at);
    const auto entry = names_.entry(i);
    at = names_.starts[i] + entry.size() + 1;  // one look per student
    if (!holdsEvery(entry, words)) continue;
    // The entry is already known to hold every word, so kContains is what remains when neither
    // stricter test passes.
    rank[i] = codes_[i] == folded ? kExact : startsWords(entry, words) ? kWordStarts : kContains;
  }

  // Phone numbers are typed in national form (0812…) as often as international (+243 812…).
  const auto digits = phoneDigits(query);
  if (digits.size() >= kPhoneMinDigits) {
    // The second pass drops a leading 0: "0812" is not in "243812555", but "812" is. Without that
    // 0 the loop stops after the first pass.
    for (std::string_view number : {std::string_view(digits), std::string_view(digits).substr(1)}) {
      for (auto at = phones_.text.find(number); at != std::string::npos;
           at = phones_.text.find(number, at)) {
        const auto i = phones_.entryAt(at);
        at = phones_.starts[i] + phones_.entry(i).size() + 1;
        // The minimum keeps a better rank already earned by name or code.
        rank[i] = std::min<std::uint8_t>(rank[i], kContains);
      }
      if (digits.front() != '0') break;
    }
  }

  std::vector<QuickFindHit> exactReceipts, otherReceipts;
  if (withPayments && words.size() == 1 && folded.size() >= kReferenceMinLength) {
    for (auto at = references_.text.find(folded); at != std::string::npos;
         at = references_.text.find(folded, at)) {
      const auto i = references_.entryAt(at);
      const auto entry = references_.entry(i);
      at = references_.starts[i] + entry.size() + 1;
      auto& into = entry == folded ? exactReceipts : otherReceipts;
      // Each list may stop at the limit, since the final result can take no more than that from
      // either.
      if (into.size() < limit) into.push_back({students_[paymentStudent_[i]], payments_[i]});
    }
  }

  std::vector<QuickFindHit> hits;
  // Each call walks all students again in index order, which keeps catalog order within a rank.
  const auto addStudents = [&](std::uint8_t wanted) {
    for (std::size_t i = 0; i < rank.size() && hits.size() < limit; ++i)
      if (rank[i] == wanted) hits.push_back({students_[i], nullptr});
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
  // A blank code finds nobody; otherwise it would match all students whose own code is empty.
  if (folded.empty()) return found;
  for (std::size_t i = 0; i < codes_.size(); ++i)
    if (codes_[i] == folded) found.push_back(students_[i]);
  return found;
}

}  // namespace orp::students
