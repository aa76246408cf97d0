/*
 * Works out what the student list shows: birth dates and ages, the classes and options of a
 * section, the state of the filters and the students that pass them. A StudentIndex reads each
 * record once into an entry of plain strings and a parsed birth date, so filtering compares
 * strings and does not walk JSON. Entries run in the reverse order of the catalog's array, and a
 * slot number ties each one to its record; apply must keep both in step after each catalog edit.
 * The index and the results hold pointers into the catalog, which has to outlive them.
 */
#include "students/student_list.hpp"
#include "core/text.hpp"
#include "students/section_choice.hpp"

#include "core/json_fields.hpp"
#include "store/catalog.hpp"
#include "store/list_edits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

namespace orp::students {

namespace {

// Succeeds only when the whole text is one number that fits an int: "12" gives 12, while "12a"
// stops before the end and fails. out may already have been written by then, so callers use it
// only on true.
bool readNumber(std::string_view text, int& out) {
  if (text.empty()) return false;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, since it indexes the table directly. February gives 29 for 2000 and 28 for
// 1900, a century not divisible by 400.
int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<CalendarDate> calendarDateOf(std::string_view text) {
  // The length test comes first because the next ones index into the text. A time may follow the
  // date after 'T' or a space and is ignored: "2012-03-05T08:00" reads as 5 March 2012.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (text.size() > 10 && text[10] != 'T' && text[10] != ' ') return std::nullopt;
  CalendarDate d;
  if (!readNumber(text.substr(0, 4), d.year) || !readNumber(text.substr(5, 2), d.month) ||
      !readNumber(text.substr(8, 2), d.day))
    return std::nullopt;
  // The month is checked before daysInMonth is called, which keeps its table index in range.
  // "2023-02-29" is refused here, as that February has 28 days.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month))
    return std::nullopt;
  return d;
}

// Uses the machine's time zone, so the day changes at local midnight. tm counts years from 1900
// and months from 0, hence the two additions.
CalendarDate localToday(std::int64_t nowMs) {
  const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Counts completed years: the difference in years, less one while this year's birthday is still
// ahead. Born 2010-09-15, a student is 13 on 2024-09-14 and 14 the next day. An unreadable date
// gives no age, not zero.
std::optional<int> ageInYears(std::string_view birthDate, CalendarDate today) {
  const auto birth = calendarDateOf(birthDate);
  if (!birth) return std::nullopt;
  int years = today.year - birth->year;
  if (today.month < birth->month || (today.month == birth->month && today.day < birth->day))
    --years;
  return years;
}

// True for the section whose id reads as the number 3, or for any whose lower-cased name contains
// "humanit". The fragment stops before the ending, so an accented letter there doesn't matter.
bool sectionHasOptions(std::string_view sectionId, std::string_view sectionName) {
  const json::value id(sectionId);
  if (const auto n = fields::number(&id); n && *n == 3 && !sectionId.empty()) return true;
  return lowerCase(sectionName).find("humanit") != std::string::npos;
}

namespace {

template <class View>
std::vector<View> recordsOfSection(catalog::Records<View> records, std::string_view sectionId) {
  std::vector<View> out;
  // An empty id means no section was chosen; without this return it would match the records whose
  // own section id is empty.
  if (sectionId.empty()) return out;
  for (const auto record : records)
    if (record.sectionId() == sectionId) out.push_back(record);
  return out;
}

// Callers pass temporary views, so the returned pointers must lead to the catalog's own objects,
// not into the views.
template <class View>
std::vector<const json::object*> objectsOf(const std::vector<View>& records) {
  std::vector<const json::object*> out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(&record.record());
  return out;
}

}  // namespace

std::vector<catalog::SchoolClass> classesOfSection(const catalog::Catalog& catalog,
                                                   std::string_view sectionId) {
  return recordsOfSection(catalog.classes(), sectionId);
}

std::vector<catalog::Option> optionsOfSection(const catalog::Catalog& catalog,
                                              std::string_view sectionId) {
  return recordsOfSection(catalog.options(), sectionId);
}

std::vector<catalog::SchoolClass> offeredClasses(const catalog::Catalog& catalog,
                                                 std::string_view sectionId,
                                                 const std::optional<json::array>& classeIds) {
  auto classes = classesOfSection(catalog, sectionId);
  // No list of ids means no restriction, whereas an empty list removes every class.
  if (!classeIds) return classes;
  std::erase_if(classes, [&](const catalog::SchoolClass& c) {
    const auto id = c.id();
    return std::none_of(classeIds->begin(), classeIds->end(),
                        [&](const json::value& allowed) { return id.matches(&allowed); });
  });
  return classes;
}

std::vector<const json::object*> classesOfSection(const json::object& catalog,
                                                  std::string_view sectionId) {
  return objectsOf(classesOfSection(catalog::Catalog(catalog), sectionId));
}

std::vector<const json::object*> optionsOfSection(const json::object& catalog,
                                                  std::string_view sectionId) {
  return objectsOf(optionsOfSection(catalog::Catalog(catalog), sectionId));
}

std::vector<const json::object*> offeredClasses(const json::object& catalog,
                                                std::string_view sectionId,
                                                const std::optional<json::array>& classeIds) {
  return objectsOf(offeredClasses(catalog::Catalog(catalog), sectionId, classeIds));
}

// Gives the field itself so that changeFilter can write through it; an unknown key gives null,
// which changeFilter turns into false.
std::string* StudentFilters::byKey(std::string_view key) {
  if (key == "search") return &search;
  if (key == "etatId") return &etatId;
  if (key == "anciennete") return &anciennete;
  if (key == "age") return &age;
  if (key == "familleId") return &familleId;
  if (key == "sectionId") return &sectionId;
  if (key == "classeId") return &classeId;
  if (key == "indiceId") return &indiceId;
  if (key == "optionId") return &optionId;
  if (key == "casId") return &casId;
  return nullptr;
}

int countActiveFilters(const StudentFilters& f, bool paymentsModule) {
  int n = 0;
  for (const auto* v : {&f.search, &f.etatId, &f.anciennete, &f.age, &f.familleId, &f.sectionId,
                        &f.classeId, &f.indiceId, &f.optionId})
    if (!v->empty()) ++n;
  // The social case filter counts only when the payments module is on.
  if (paymentsModule && !f.casId.empty()) ++n;
  return n;
}

bool changeFilter(StudentFilters& filters, std::string_view key, std::string value) {
  auto* slot = filters.byKey(key);
  if (!slot) return false;
  *slot = std::move(value);
  // Classes and options depend on the section, and the indice on the class, so a change higher up
  // clears the choices below it. This happens even when the same value is set again.
  if (key == "sectionId") {
    filters.classeId.clear();
    filters.optionId.clear();
    filters.indiceId.clear();
  } else if (key == "classeId") {
    filters.indiceId.clear();
  }
  return true;
}

// Returns true only when it changed the filters. A locked section replaces whatever was chosen and
// clears the choices that hung on it; otherwise a preset section fills an empty choice and never
// overrides one already made.
bool applySectionRules(StudentFilters& filters, const session::SectionScope& scope,
                       const json::object& catalog) {
  if (scope.lockedSectionId) {
    if (filters.sectionId == *scope.lockedSectionId) return false;
    filters.sectionId = *scope.lockedSectionId;
    filters.classeId.clear();
    filters.optionId.clear();
    filters.indiceId.clear();
    return true;
  }
  if (!filters.sectionId.empty()) return false;
  filters.sectionId = presetSection(scope, catalog).value_or("");
  return !filters.sectionId.empty();
}

namespace {

struct AgeBucket {
  int from = 0;
  int to = 0;  // inclusive; -1 for no upper bound
};

// "6-11" becomes 6 to 11 with both ends included, and "19+" has no upper bound. A key with no
// dash, or with a side that is not a number, gives no bucket.
std::optional<AgeBucket> ageBucket(std::string_view key) {
  if (key == "19+") return AgeBucket{19, -1};
  const auto dash = key.find('-');
  AgeBucket b;
  if (dash == std::string_view::npos || !readNumber(key.substr(0, dash), b.from) ||
      !readNumber(key.substr(dash + 1), b.to))
    return std::nullopt;
  return b;
}

bool inBucket(const std::optional<AgeBucket>& bucket, const std::optional<CalendarDate>& birth,
              CalendarDate today) {
  // With an age filter set, a student without a readable birth date is left out, and a key that
  // gave no bucket matches nobody.
  if (!bucket || !birth) return false;
  int age = today.year - birth->year;
  if (today.month < birth->month || (today.month == birth->month && today.day < birth->day)) --age;
  return age >= bucket->from && (bucket->to < 0 || age <= bucket->to);
}

// An empty filter value lets every student through.
bool matches(const std::string& wanted, const std::string& value) {
  return wanted.empty() || wanted == value;
}

}  // namespace

namespace {

// The members the index reads, found in one pass over each record: a catalog of thousands of
// students is indexed after every change, and a lookup per member costs several times more.
enum class Member {
  // The values index the Members array and Count sizes it, so Count must stay last and each member
  // needs its row in kMembers.
  Nom,
  Postnom,
  Prenom,
  Code,
  Famille,
  FamilleCode,
  Phone,
  Birth,
  Etat,
  Anciennete,
  FamilleId,
  SectionId,
  ClasseId,
  IndiceId,
  OptionId,
  CasId,
  Count
};
constexpr std::pair<std::string_view, Member> kMembers[] = {
    {"nom", Member::Nom},
    {"postnom", Member::Postnom},
    {"prenom", Member::Prenom},
    {"code", Member::Code},
    {"famille", Member::Famille},
    {"famille_code", Member::FamilleCode},
    {"tuteur_telephone", Member::Phone},
    {"date_naissance", Member::Birth},
    {"etat_id", Member::Etat},
    {"anciennete", Member::Anciennete},
    {"famille_id", Member::FamilleId},
    {"section_id", Member::SectionId},
    {"classe_id", Member::ClasseId},
    {"indice_id", Member::IndiceId},
    {"option_id", Member::OptionId},
    {"cas_id", Member::CasId},
};

using Members = std::array<const json::value*, static_cast<std::size_t>(Member::Count)>;

// Members the record lacks stay null in the result.
Members membersOf(const json::object& s) {
  Members found{};
  for (const auto& kv : s) {
    const std::string_view key = kv.key();
    for (const auto& [name, member] : kMembers)
      if (key == name) {
        found[static_cast<std::size_t>(member)] = &kv.value();
        break;
      }
  }
  return found;
}

}  // namespace

StudentIndex::StudentIndex(const json::array& students) : list_(&students) {
  entries_.reserve(students.size());
  // Slot 0 holds the last record of the array: of three students, slot 0 is students[2] and slot 2
  // is students[0]. A student put at the front of the list therefore lands at the end of the
  // entries, with no others to move.
  for (std::size_t slot = 0; slot < students.size(); ++slot)
    entries_.push_back(
        describe(students[students.size() - 1 - slot], static_cast<std::uint32_t>(slot)));
}

StudentIndex::StudentIndex(const json::object& catalog)
    : StudentIndex(listOf(catalog, "students")) {}

StudentIndex::Entry StudentIndex::describe(const json::value& item, std::uint32_t slot) {
  Entry e;
  e.slot = slot;
  const auto* s = item.if_object();
  // An item that is not an object still takes an entry, left with student false, so that slots
  // keep matching array positions.
  if (!s) return e;
  e.student = true;
  const auto m = membersOf(*s);
  auto at = [&](Member member) { return fields::text(m[static_cast<std::size_t>(member)]); };
  // Full name (its non-empty parts), code, family, family code and guardian phone joined by
  // single spaces.
  std::string text;
  for (auto part : {Member::Nom, Member::Postnom, Member::Prenom}) {
    const auto value = at(part);
    if (value.empty()) continue;
    if (!text.empty()) text += ' ';
    text += value;
  }
  // Unlike the name parts, an empty field here still adds its space.
  for (auto part : {Member::Code, Member::Famille, Member::FamilleCode, Member::Phone}) {
    text += ' ';
    text += at(part);
  }
  e.haystack = lowerCase(text);
  e.birth = calendarDateOf(at(Member::Birth));
  e.etatId = at(Member::Etat);
  e.anciennete = at(Member::Anciennete);
  e.familleId = at(Member::FamilleId);
  e.sectionId = at(Member::SectionId);
  e.classeId = at(Member::ClasseId);
  e.indiceId = at(Member::IndiceId);
  e.optionId = at(Member::OptionId);
  e.casId = at(Member::CasId);
  if (e.casId.empty()) e.casId = "0";  // a missing marker counts as not a social case
  return e;
}

// Must run after the edit was made to the catalog, because it reads the new size and the new
// record from there. False means the whole document changed and the index was not updated, so the
// caller has to build a new one; an edit to another list needs no work.
bool StudentIndex::apply(const store::CatalogEdit& edit, const json::object& catalog) {
  using Kind = store::CatalogEdit::Kind;
  if (edit.kind == Kind::Document) return false;
  if (edit.list != "students") return true;
  list_ = &listOf(catalog, "students");
  const auto slot = static_cast<std::uint32_t>(edit.slot(list_->size()));
  if (edit.kind == Kind::Erase)
    entries_.erase(entries_.begin() + slot);
  else if (edit.kind == Kind::Insert)
    entries_.insert(entries_.begin() + slot, describe((*list_)[edit.position], slot));
  else
    entries_[slot] = describe((*list_)[edit.position], slot);
  // A record put in or taken out moves the slots of those after it.
  for (std::size_t s = slot; s < entries_.size(); ++s)
    entries_[s].slot = static_cast<std::uint32_t>(s);
  return true;
}

// Reverses the slot numbering of the constructor. Ask only for entries whose student flag is set,
// since get_object does not check the type.
const json::object& StudentIndex::record(const Entry& entry) const {
  return (*list_)[list_->size() - 1 - entry.slot].get_object();
}

std::vector<const StudentIndex::Entry*> filterEntries(const StudentIndex& index,
                                                      const StudentFilters& f, CalendarDate today) {
  // Lower-cased like the haystack, which makes the search ignore case. The haystack is one string,
  // so a search can run across neighbouring fields, such as a first name followed by the code.
  const auto needle = lowerCase(text::trim(f.search));
  const auto bucket = f.age.empty() ? std::nullopt : ageBucket(f.age);
  std::vector<const StudentIndex::Entry*> out;
  const auto& entries = index.entries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {  // the list's order
    const auto& e = *it;
    if (!e.student) continue;
    if (!matches(f.etatId, e.etatId) || !matches(f.anciennete, e.anciennete) ||
        !matches(f.familleId, e.familleId) || !matches(f.sectionId, e.sectionId) ||
        !matches(f.classeId, e.classeId) || !matches(f.indiceId, e.indiceId) ||
        !matches(f.optionId, e.optionId) || !matches(f.casId, e.casId))
      continue;
    // Tests the filter text and not the bucket, so an age key that cannot be read lists nobody
    // instead of everybody.
    if (!f.age.empty() && !inBucket(bucket, e.birth, today)) continue;
    if (!needle.empty() && e.haystack.find(needle) == std::string::npos) continue;
    out.push_back(&e);
  }
  return out;
}

std::vector<const json::object*> filterStudents(const StudentIndex& index, const StudentFilters& f,
                                                CalendarDate today) {
  std::vector<const json::object*> out;
  for (const auto* e : filterEntries(index, f, today)) out.push_back(&index.record(*e));
  return out;
}

// The index is a temporary, but the results point at the objects in students and stay valid after
// it is gone.
std::vector<const json::object*> filterStudents(const json::array& students,
                                                const StudentFilters& f, CalendarDate today) {
  return filterStudents(StudentIndex(students), f, today);
}

}  // namespace orp::students
