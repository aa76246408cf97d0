/*
 * Works out which social case applies to a student and puts fee constraints into words. The
 * catalog's assignment list is asked first; the case named by the student's own record stands in
 * when no assignment there counts. Both ways go through activeSocialCaseType, so a type that is no
 * longer active cancels the case however it was given. SocialCaseIndex scans the list once and
 * then answers from pointers into the catalog, so that catalog must outlive the index and stay
 * unchanged while it is in use.
 */
#include "students/social_cases.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "format/numbers.hpp"

#include <algorithm>

namespace orp::students {

namespace {

using catalog::Catalog;
using catalog::FeeConstraint;
using catalog::SocialCaseAssignment;
using catalog::Student;

bool isActiveAssignment(const json::object& catalog, const SocialCaseAssignment& a) {
  return a.isActive() && activeSocialCaseType(catalog, a.record().if_contains("cas_social_id"));
}

// Without an assignment in the list, the case the student record itself names.
std::optional<json::object> ownSocialCase(const json::object& catalog, const Student& student) {
  const auto own = student.ownSocialCase();
  const json::value ownId = fields::numberValue(own);
  // Zero or less means the record names no case. A positive id still needs an active type, so the
  // object built below names an active type.
  if (own <= 0 || !activeSocialCaseType(catalog, &ownId)) return std::nullopt;
  // The assignment is written the way the store writes one, from the student's members as they
  // are (a null stays null).
  const auto& record = student.record();
  auto copy = [&](std::string_view key) {
    const auto* v = record.if_contains(key);
    return v ? *v : json::value(nullptr);
  };
  return json::object{{"id", 0},
                      {"eleve_id", copy("id")},
                      {"cas_social_id", ownId},
                      {"personnel_user_id", copy("social_case_personnel_user_id")},
                      {"personnel", copy("social_case_personnel")},
                      {"notes", copy("social_case_notes")},
                      {"is_active", true}};
}

}  // namespace

bool socialCasesEnabled(const json::object& catalog) {
  return Catalog(catalog).settings().socialCasesEnabled();
}

const json::object* activeSocialCaseType(const json::object& catalog, const json::value* id) {
  if (!id) return nullptr;
  const auto wanted = fields::number(id);
  if (!wanted) return nullptr;
  for (const auto type : Catalog(catalog).socialCaseTypes()) {
    if (!type.isActive()) continue;
    const auto* typeId = type.idValue();
    if (!typeId || typeId->is_null()) continue;
    if (const auto n = fields::number(typeId); n && *n == *wanted) return &type.record();
  }
  return nullptr;
}

std::optional<json::object> activeSocialCase(const json::object& catalog,
                                             const json::object* student, bool obeySetting) {
  if (!student) return std::nullopt;
  if (obeySetting && !socialCasesEnabled(catalog)) return std::nullopt;
  const Student s(*student);
  const auto id = s.id();
  // An ended assignment, or one whose type is inactive, is skipped and the scan goes on, so a
  // later valid assignment of the same student can still be returned.
  for (const auto a : Catalog(catalog).socialCaseAssignments()) {
    if (!id.matches(a.studentIdValue())) continue;
    if (isActiveAssignment(catalog, a)) return a.record();
  }
  return ownSocialCase(catalog, s);
}

SocialCaseIndex::SocialCaseIndex(const json::object& catalog)
    : catalog_(&catalog), enabled_(socialCasesEnabled(catalog)) {
  // With the setting off the map stays empty, and of and reducingType return early on the same
  // flag.
  if (!enabled_) return;
  for (const auto a : Catalog(catalog).socialCaseAssignments())
    if (isActiveAssignment(catalog, a))
      byStudent_.emplace(a.studentId().text(), &a.record());  // the first one stays
}

double SocialCaseIndex::ownCase(const json::object& student) {
  return Student(student).ownSocialCase();
}

const json::object* SocialCaseIndex::reducingType(const std::string& studentId,
                                                  double ownCase) const {
  if (!enabled_) return nullptr;
  const auto found = byStudent_.find(studentId);
  // A listed assignment settles the answer, and ownCase is read only for a student absent from the
  // map. This is the same precedence as in activeSocialCase.
  if (found != byStudent_.end())
    return activeSocialCaseType(*catalog_, found->second->if_contains("cas_social_id"));
  if (ownCase <= 0) return nullptr;
  const json::value id(ownCase);
  return activeSocialCaseType(*catalog_, &id);
}

std::optional<json::object> SocialCaseIndex::of(const json::object* student) const {
  if (!student || !enabled_) return std::nullopt;
  const Student s(*student);
  const auto found = byStudent_.find(s.id().text());
  if (found != byStudent_.end()) return *found->second;
  return ownSocialCase(*catalog_, s);
}

int constraintSpecificity(const json::object& constraint) {
  const FeeConstraint c(constraint);
  // The weights keep one fee (4) above class and section together (2 + 1 = 3). Scores run from 0,
  // for every fee with no class or section, to 7 for one fee in a named class and section.
  int score = c.coversEveryFee() ? 0 : 4;
  if (!c.classId().empty()) score += 2;
  if (!c.sectionId().empty()) score += 1;
  return score;
}

FeeTitles feeTitles(const json::object& catalog) {
  FeeTitles titles;
  for (const auto fee : Catalog(catalog).fees()) titles[fee.id().text()] = fee.label();
  return titles;
}

std::string_view constraintMode(const json::object& constraint) {
  const auto mode = FeeConstraint(constraint).mode();
  if (mode == "percent") return "percent";
  if (mode == "fixed") return "fixed";
  return "exempt";
}

std::string constraintLabel(const json::object& constraint, const FeeTitles& titles) {
  const FeeConstraint c(constraint);
  std::string fee;
  if (c.coversEveryFee() || c.feeId().empty()) {
    fee = "Tous les frais";
  } else {
    // The fee's id read as a number, so that "3" and 3.0 name the fee 3.
    const json::value id =
        fields::numberValue(fields::numberOr0(c.record().if_contains("frais_id")));
    // The number is turned back into text because the titles are keyed by id text. An id without a
    // title gets the generic word instead of failing.
    const auto it = titles.find(fields::text(&id));
    fee = it == titles.end() ? "Frais" : it->second;
  }
  const auto mode = constraintMode(constraint);
  // The figure is the share the student still pays, not the discount: 50 gives "paie 50 %".
  if (mode == "percent") return fee + " · paie " + format::formatNumber(c.percent(), 2) + " %";
  if (mode == "fixed") return fee + " · paie " + format::formatNumber(c.amount());
  return fee + " · exempté";
}

}  // namespace orp::students
