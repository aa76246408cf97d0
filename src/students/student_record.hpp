#pragma once
// The student form's values and the student record a save writes: defaults, loading a stored
// student, the field rules, validation and the record with its school-path entry.
#include "session/permissions.hpp"
#include "store/list_edits.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::students {

namespace json = boost::json;

// Every value is text while editing, keyed by the record's field name.
using FormValues = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kRequiredMessage =
    "Nom, postnom, sexe, section et classe sont obligatoires.";
inline constexpr std::string_view kSocialTypeMessage = "Sélectionnez le type de cas social.";

// The keys the form edits, in the order the form shows them.
const std::vector<std::string_view>& formKeys();

// Defaults of a new student, with the section head's section or the only section chosen.
FormValues newStudentValues(const session::SectionScope& scope, const json::object& catalog);
// A stored student as form values.
FormValues valuesOfStudent(const json::object& student);

// What the date field can show of a stored date: its year-month-day start, else nothing. A
// posted date equal to it is the untouched field, and the stored text stays.
std::string shownDate(std::string_view stored);

// One control's change and its knock-on rules (a section clears class, option and indice;
// "Cas social" other than "1" clears the social-case fields). False for a key the form lacks.
bool changeValue(FormValues& values, std::string_view key, std::string value);

struct Guardian {
  std::string phone;  // the choice's value
  std::string label;
};
// One entry per distinct non-empty guardian phone, in first-met order, labelled from the last
// student with that number.
std::vector<Guardian> existingGuardians(const json::object& catalog);
// The same list kept beside the catalog (store::sharedIndex): reading every student's guardian
// at each keystroke of the form took 25 ms on a school of 20,000 students.
struct GuardianIndex {
  explicit GuardianIndex(const json::object& catalog) : guardians(existingGuardians(catalog)) {}
  // Only the students name guardians: a payment or an expense leaves the list as it is.
  bool apply(const store::CatalogEdit& edit, const json::object&) const {
    return edit.kind != store::CatalogEdit::Kind::Document && edit.list != "students";
  }
  std::vector<Guardian> guardians;
};
// Copies the five guardian fields from the first student with that phone number.
void chooseGuardian(FormValues& values, const json::object& catalog, std::string_view phone);

// The "État" choices: the catalog's states, or Actif / Inactif / Suspendu when it has none.
std::vector<std::pair<std::string, std::string>> etatChoices(const json::object& catalog);

// The social-case block shows when the payments module is on and the school enables it.
bool socialCaseBlockAvailable(const boost::json::value* modules, const json::object& catalog);

// The message that stops a save, or nothing when the values may be saved.
std::optional<std::string_view> validateStudent(const FormValues& values, bool socialBlock);

struct SaveContext {
  const json::object& catalog;
  const json::object* stored = nullptr;  // the student being edited; none when enrolling
  std::string yearName;                  // the selected year
  std::string yearId;                    // its id as text; may be empty
  bool socialBlock = false;
  std::int64_t nowMs = 0;
};

// The record a save hands to addStudent / updateStudent.
json::object buildStudentRecord(const FormValues& values, const SaveContext& ctx);

}  // namespace orp::students
