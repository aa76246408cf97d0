/*
 * Words a social-case fee rule in French: which fee it covers and what remains to be paid under
 * it. feeTitles indexes the catalog's fees by id text, and constraintLabel looks the titles up
 * there for each rule.
 */
#include "students/social_case_labels.hpp"

#include "core/json_fields.hpp"
#include "format/numbers.hpp"
#include "students/student_list.hpp"

namespace orp::students {

FeeTitles feeTitles(const json::object& catalog) {
  FeeTitles titles;
  for (const auto& item : listOf(catalog, "fees"))
    if (const auto* fee = item.if_object())
      titles[fields::text(*fee, "id")] = fields::text(*fee, "intitule");
  return titles;
}

std::string_view constraintMode(const json::object& c) {
  const auto mode = fields::text(c, "mode");
  if (mode == "percent") return "percent";
  if (mode == "fixed") return "fixed";
  // A missing or unknown mode counts as a full exemption.
  return "exempt";
}

std::string constraintLabel(const json::object& c, const FeeTitles& titles) {
  std::string fee;
  const auto scope = fields::text(c, "frais_scope");
  if (scope == "all" || fields::isEmpty(c, "frais_id")) {
    fee = "Tous les frais";
  } else {
    // The id passes through a number so that its text has one form for the lookup; a fee absent
    // from the index is named just "Frais".
    const json::value id = fields::numberValue(fields::numberOr0(c, "frais_id"));
    const auto it = titles.find(fields::text(&id));
    fee = it == titles.end() ? "Frais" : it->second;
  }
  const auto mode = constraintMode(c);
  if (mode == "percent")
    return fee + " · paie " + format::formatNumber(fields::numberOr0(c, "percent"), 2) + " %";
  if (mode == "fixed")
    return fee + " · paie " + format::formatNumber(fields::numberOr0(c, "amount"));
  return fee + " · exempté";
}

}  // namespace orp::students
