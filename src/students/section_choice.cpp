/*
 * Decides the section a student screen opens on and whether it stays fixed: a section head's
 * locked section comes before anything in the catalog, then a catalog holding exactly one section.
 */
#include "students/section_choice.hpp"

#include "catalog/records.hpp"

namespace orp::students {

bool singleSection(const boost::json::object& catalog) {
  return catalog::listOf(catalog, "sections").size() == 1;
}

std::optional<std::string> presetSection(const session::SectionScope& scope,
                                         const boost::json::object& catalog) {
  if (scope.lockedSectionId) return *scope.lockedSectionId;
  const auto& sections = catalog::listOf(catalog, "sections");
  // An empty list or a lone item that is no record gives nothing.
  if (sections.size() != 1 || !sections[0].is_object()) return std::nullopt;
  return catalog::Section(sections[0].get_object()).id().text();
}

bool sectionFixed(const session::SectionScope& scope, const boost::json::object& catalog) {
  return scope.lockedSectionId.has_value() || singleSection(catalog);
}

}  // namespace orp::students
