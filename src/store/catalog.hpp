#pragma once
// The catalog document: 24 record lists and the school settings, as one JSON object.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orp::store {

// The record lists, in the order of the empty document.
inline constexpr std::array<std::string_view, 24> kCatalogLists = {
    "sections",
    "options",
    "classes",
    "etats",
    "indices",
    "devises",
    "students",
    "families",
    "payments",
    "fees",
    "fee_configs",
    "social_cases",
    "student_social_cases",
    "teachers",
    "courses",
    "titulaires",
    "communiques",
    "users",
    "expenses",
    "stocks",
    "presences",
    "staff_presences",
    "horaires",
    "devoirs",
};
inline constexpr std::string_view kSchoolSettings = "school_settings";

// The outbox entity types and the list each one's records live in.
struct EntityList {
  std::string_view entityType;
  std::string_view list;
};
inline constexpr std::array<EntityList, 9> kEntityLists = {{
    {"eleve", "students"},
    {"paiement", "payments"},
    {"presence", "presences"},
    {"frais", "fee_configs"},
    {"depense", "expenses"},
    {"stock", "stocks"},
    {"enseignant", "teachers"},
    {"horaire", "horaires"},
    {"presence_personnel", "staff_presences"},
}};
std::optional<std::string_view> listOfEntity(std::string_view entityType);
// The record list's name as kCatalogLists spells it (static storage); empty for another name.
std::string_view catalogListName(std::string_view name);

// Every list empty; school_settings = {social_cases_enabled: false}.
boost::json::object emptyCatalog(boost::json::storage_ptr memory = {});

// The empty document overlaid with every top-level member of the given one, then school_settings
// = the default settings overlaid member by member with the given ones.
boost::json::object completeCatalog(boost::json::object given);

// `nom`, `postnom` and `prenom`, the non-empty ones, joined by single spaces.
std::string studentFullName(const boost::json::object& record);

// The catalog's list of that name, an empty list when it is absent or not a list.
const boost::json::array& listOf(const boost::json::object& catalog, std::string_view name);

}  // namespace orp::store
