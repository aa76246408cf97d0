/*
 * Builds the default catalog document and lays given ones over it; a given member keeps its value
 * whatever its type, so reading a list checks again that it is an array.
 */
#include "store/catalog.hpp"

#include "core/json_fields.hpp"

namespace orp::store {
namespace json = boost::json;

std::optional<std::string_view> listOfEntity(std::string_view entityType) {
  for (const auto& e : kEntityLists)
    if (e.entityType == entityType) return e.list;
  return std::nullopt;
}

json::object emptyCatalog(json::storage_ptr memory) {
  json::object doc(std::move(memory));
  doc.reserve(kCatalogLists.size() + 1);
  for (auto list : kCatalogLists) doc.emplace(list, json::array());
  doc.emplace(kSchoolSettings, json::object{{"social_cases_enabled", false}});
  return doc;
}

std::string_view catalogListName(std::string_view name) {
  // Returns the table's own view, not `name`, so the result stays valid once the caller's key is
  // gone.
  for (const auto known : kCatalogLists)
    if (known == name) return known;
  return {};
}

json::object completeCatalog(json::object given) {
  // In the given document's memory, so that its members are moved, not copied.
  auto doc = emptyCatalog(given.storage());
  json::object settings = doc.at(kSchoolSettings).get_object();
  if (auto* givenSettings = given.if_contains(kSchoolSettings);
      givenSettings && givenSettings->is_object())
    for (auto& member : givenSettings->get_object())
      settings[member.key()] = std::move(member.value());
  for (auto& member : given) doc[member.key()] = std::move(member.value());
  // Must come after the loop, which has just overwritten the defaults with the given settings: an
  // object whose values were moved out, or a non-object such as null.
  doc[kSchoolSettings] = std::move(settings);
  return doc;
}

const json::array& listOf(const json::object& catalog, std::string_view name) {
  // Static, because a reference to it is returned.
  static const json::array kNone;
  const auto* v = catalog.if_contains(name);
  return v && v->is_array() ? v->get_array() : kNone;
}

std::string studentFullName(const json::object& record) {
  std::string name;
  for (auto key : {"nom", "postnom", "prenom"}) {
    const auto part = fields::text(record, key);
    if (part.empty()) continue;
    // With an empty `postnom`, "A" and "C" give "A C", not two spaces.
    if (!name.empty()) name.push_back(' ');
    name += part;
  }
  return name;
}

}  // namespace orp::store
