/*
 * Turns catalog records, filter choices and raw server values into what the results screens show
 * or send. The functions keep no state: the catalog ones read the JSON object they are given on
 * each call, so a changed catalog shows at the next drawing. Places pass through one strict number
 * check, and the table and the detail view then add their own suffixes.
 */
#include "results/result_rules.hpp"

#include "core/json_fields.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace orp::results {

namespace json = boost::json;

api::ResultQuery resultQuery(const ResultFilters& filters, std::string yearId) {
  return {.yearId = std::move(yearId),
          .sectionId = filters.section,
          .optionId = filters.option,
          .classeId = filters.classe,
          .indiceId = filters.index,
          .semestreId = filters.semester,
          .periodeId = filters.period,
          .search = filters.search};
}

std::string sectionName(const json::object& catalog, std::string_view sectionId) {
  for (const auto section : catalog::Catalog(catalog).sections())
    if (section.id() == sectionId) return section.name();
  return {};
}

std::string singleSectionId(const json::object& catalog) {
  const auto& sections = catalog::Catalog(catalog).list("sections");
  // With two sections, or a lone entry that is not an object, the id is empty and the user has to
  // choose.
  if (sections.size() != 1 || !sections[0].is_object()) return {};
  return catalog::Section(sections[0].get_object()).id().text();
}

bool indicesOffered(const json::object& catalog) {
  const catalog::Catalog records(catalog);
  return records.settings().indicesEnabled() && !records.list("indices").empty();
}

FilterFields filterFields(const json::object& catalog, const ResultFilters& filters, bool nursery) {
  FilterFields out;
  // Both conditions count: the section must be of a kind that has options, and the catalog must
  // hold at least one for it, so an empty drop-down is not offered.
  out.option = sectionHasOptions(filters.section, sectionName(catalog, filters.section)) &&
               !optionsOfSection(catalog, filters.section).empty();
  out.index = indicesOffered(catalog);
  out.period = !nursery;
  out.semesterCaption = nursery ? "Trimestre" : "Semestre";
  return out;
}

std::vector<std::string_view> tableColumns(bool nursery) {
  if (nursery)
    return {"Rang",          "Élève",   "Sexe",        "Total",  "Max (/48)",
            "Qualification", "Couleur", "Pourcentage", "Actions"};
  return {"Rang", "Élève", "Sexe", "Total", "Max Possible", "Pourcentage", "Actions"};
}

namespace {

// A place the server wrote as a whole number (or numeric text); nothing for "N/A" and the like.
std::optional<long long> placeNumber(const json::value* place) {
  if (!place || place->is_null()) return std::nullopt;
  const auto number = fields::number(place);
  // Booleans and empty text are refused here whatever number fields::number reads from them, so
  // they cannot turn into a place.
  if (!number || place->is_bool() || (place->is_string() && place->get_string().empty()))
    return std::nullopt;
  // 2.5 is refused, and so is NaN, which differs from itself. The bound also stops infinity and
  // keeps the cast within the range of long long.
  if (*number != std::trunc(*number) || std::fabs(*number) > 1e15) return std::nullopt;
  return static_cast<long long>(*number);
}

}  // namespace

std::optional<TablePlace> tablePlace(const json::value* place, bool hasNotes) {
  if (!hasNotes) return std::nullopt;
  const auto number = placeNumber(place);
  if (!number) return std::nullopt;
  return TablePlace{std::to_string(*number), *number == 1 ? "er" : "ème"};
}

std::string detailPlace(const json::value* place) {
  const auto number = placeNumber(place);
  if (!number) return "N/A";
  return std::to_string(*number) + (*number == 1 ? "er" : "e");
}

bool isColorHex(std::string_view text) {
  // Admits "#fff" (4) and "#a1b2c3" (7). Testing the size first also means front() is not reached
  // with empty text.
  if (text.size() != 4 && text.size() != 7) return false;
  if (text.front() != '#') return false;
  // The cast to unsigned char is needed because isxdigit is undefined for negative values, which
  // bytes of accented text can be.
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string resultName(const json::object& result) {
  // A result names its student with the members of the student's record.
  return catalog::Student(result).fullName();
}

std::string thermalName(std::string_view name) {
  return fields::cutChars(name, kThermalNameChars);
}

}  // namespace orp::results
