#pragma once
// The student list's rules, shared by the other student and cashier screens: ages, the
// section / class / option dependencies, the list filters, pages of ten and the page window.
#include "catalog/records.hpp"
#include "core/text.hpp"
#include "session/permissions.hpp"
#include "web/html.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::store {
struct CatalogEdit;
}

namespace orp::students {

namespace json = boost::json;

// A day of the calendar, without time of day or time zone.
struct CalendarDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// The calendar date a text starts with ("2010-06-15", "2010-06-15T00:00:00Z" alike): a birth
// date is the same day in every time zone. Nothing when the text is not such a date.
std::optional<CalendarDate> calendarDateOf(std::string_view text);
// Today in the machine's local time.
CalendarDate localToday(std::int64_t nowMs);

// Whole years completed on `today`; nothing for an empty or unreadable birth date.
std::optional<int> ageInYears(std::string_view birthDate, CalendarDate today);

// True when the id reads as the number 3 or the name contains "humanit" in any letter case.
bool sectionHasOptions(std::string_view sectionId, std::string_view sectionName);

// The classes / options whose section_id equals the id as text; none for an empty id.
std::vector<catalog::SchoolClass> classesOfSection(const catalog::Catalog& catalog,
                                                   std::string_view sectionId);
std::vector<catalog::Option> optionsOfSection(const catalog::Catalog& catalog,
                                              std::string_view sectionId);
// The section's classes, limited to the user's classes when the user has a class list.
std::vector<catalog::SchoolClass> offeredClasses(const catalog::Catalog& catalog,
                                                 std::string_view sectionId,
                                                 const std::optional<json::array>& classeIds);
// The same as the records themselves, for the screens that still read them by key.
std::vector<const json::object*> classesOfSection(const json::object& catalog,
                                                  std::string_view sectionId);
std::vector<const json::object*> optionsOfSection(const json::object& catalog,
                                                  std::string_view sectionId);
std::vector<const json::object*> offeredClasses(const json::object& catalog,
                                                std::string_view sectionId,
                                                const std::optional<json::array>& classeIds);

// The catalog's list accessor, under the name the student screens have always used.
using catalog::listOf;

// Every search folds its text with the one Latin-aware lower case (core/text.hpp).
using text::lowerCase;

struct StudentFilters {
  std::string search;
  std::string etatId;
  std::string anciennete;
  std::string age;
  std::string familleId;
  std::string sectionId;
  std::string classeId;
  std::string indiceId;
  std::string optionId;
  std::string casId;

  // The filter of that key ("search", "etatId", ...), or nullptr for an unknown key.
  std::string* byKey(std::string_view key);
  bool operator==(const StudentFilters&) const = default;
};

inline StudentFilters emptyStudentFilters() {
  return {};
}

// The non-empty filters; casId counts only when the payments module is on.
int countActiveFilters(const StudentFilters& filters, bool paymentsModule);

// Merges one filter change and its knock-on clearing (a section clears class, option and
// indice; a class clears the indice). False for an unknown key.
bool changeFilter(StudentFilters& filters, std::string_view key, std::string value);

// A section head is held to their section; with a single section in the catalog that section
// is chosen. Returns true when the filters changed.
bool applySectionRules(StudentFilters& filters, const session::SectionScope& scope,
                       const json::object& catalog);

// What the filters read of each student, prepared once so that typing in the search box does
// not read thousands of records field by field; then kept up to date by the store's edits. The
// records are known by their slot (see store::CatalogEdit), never copied.
class StudentIndex {
 public:
  StudentIndex() = default;
  explicit StudentIndex(const json::array& students);
  explicit StudentIndex(const json::object& catalog);
  bool apply(const store::CatalogEdit& edit, const json::object& catalog);

  struct Entry {
    std::uint32_t slot = 0;
    bool student = false;  // false for an item of the list that is no record
    std::string haystack;  // lower-cased full name, codes, family and guardian phone
    std::optional<CalendarDate> birth;
    std::string etatId, anciennete, familleId, sectionId, classeId, indiceId, optionId, casId;
  };
  // By slot: the oldest first (the reverse of the list's order).
  const std::vector<Entry>& entries() const { return entries_; }
  const json::object& record(const Entry& entry) const;

 private:
  static Entry describe(const json::value& item, std::uint32_t slot);
  std::vector<Entry> entries_;
  const json::array* list_ = nullptr;  // the students list; it stays where it is between edits
};

// The students that pass every filter, in list order.
std::vector<const StudentIndex::Entry*> filterEntries(const StudentIndex& index,
                                                      const StudentFilters& filters,
                                                      CalendarDate today);
std::vector<const json::object*> filterStudents(const StudentIndex& index,
                                                const StudentFilters& filters, CalendarDate today);
std::vector<const json::object*> filterStudents(const json::array& students,
                                                const StudentFilters& filters, CalendarDate today);

}  // namespace orp::students
