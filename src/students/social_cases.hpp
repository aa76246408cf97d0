#pragma once
// Social cases, the one home of their rules for the students and the cashier: whether the school
// applies them, which type and which assignment of a student are active, how specific a fee
// constraint is, and each constraint in words.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orp::students {

namespace json = boost::json;

// Whether the school applies social-case reductions (`school_settings.social_cases_enabled`):
// off in a catalog without settings, as in the empty document, until the server enables them.
bool socialCasesEnabled(const json::object& catalog);

// The social-case type with that id (compared as a number) when it is active, or nullptr.
const json::object* activeSocialCaseType(const json::object& catalog, const json::value* id);

// The student's active assignment: the first of `student_social_cases` that is not ended and
// names an active type, else one made from the case the student record names itself (when that
// type is active). With `obeySetting`, none while the school has social cases switched off.
std::optional<json::object> activeSocialCase(const json::object& catalog,
                                             const json::object* student, bool obeySetting = true);

// Every student's active assignment found once per catalog version, for the screens that ask
// about many students: `of` answers as activeSocialCase does (obeying the school setting).
class SocialCaseIndex {
 public:
  explicit SocialCaseIndex(const json::object& catalog);
  std::optional<json::object> of(const json::object* student) const;
  // The active type whose constraints reduce the fees of the student with that id (as text) and
  // that case of its own (ownCase), or nullptr: what the fee rules' reducing type is, without
  // reading the student's record.
  const json::object* reducingType(const std::string& studentId, double ownCase) const;
  // The case a student record names itself: `social_case_type_id`, else `cas_id` (0 for none).
  static double ownCase(const json::object& student);

 private:
  const json::object* catalog_;
  bool enabled_ = false;
  std::unordered_map<std::string, const json::object*> byStudent_;
};

// 4 for a constraint about one fee, +2 when it names a class, +1 when it names a section.
int constraintSpecificity(const json::object& constraint);

using FeeTitles = std::map<std::string, std::string, std::less<>>;  // fee id as text → intitule

FeeTitles feeTitles(const json::object& catalog);
// "percent", "fixed" or "exempt" (anything else counts as "exempt").
std::string_view constraintMode(const json::object& constraint);
// "Minerval · paie 50 %", "Tous les frais · paie 10 000", "Frais · exempté".
std::string constraintLabel(const json::object& constraint, const FeeTitles& titles);

}  // namespace orp::students
