/*
 * Builds a school's catalog for one year by appending JSON text to a single string. Each
 * configured list is streamed from storage record by record, and the settings object closes the
 * document. Student records alone are parsed, because their class fields depend on the year.
 */
#include "catalog.hpp"

#include "school_model.hpp"

namespace orp::school {

std::optional<json::object> studentForYear(const json::object& student, std::int64_t yearId) {
  const auto* parcours = student.if_contains("parcours");
  if (parcours == nullptr || !parcours->is_array()) return std::nullopt;
  for (const auto& entry : parcours->as_array()) {
    if (!entry.is_object()) continue;
    const auto& e = entry.as_object();
    if (intOf(e.if_contains("annee_id")) != yearId) continue;
    json::object view = student;
    // A key absent from the entry becomes null, so the student's top-level value cannot pass for
    // this year's. An entry with classe_id 12 and no option_id gives 12 and null.
    for (const char* key : {"section_id", "section", "classe_id", "classe", "option_id", "option",
                            "indice_id", "indice"}) {
      const auto* v = e.if_contains(key);
      view[key] = v ? *v : json::value(nullptr);
    }
    // Unlike the class fields, the student's own code stays when the entry has no string code.
    if (const auto* code = e.if_contains("code"); code && code->is_string()) view["code"] = *code;
    return view;
  }
  return std::nullopt;
}

std::string buildListText(Storage& storage, std::int64_t schoolId, std::int64_t yearId,
                          std::string_view key, bool newestFirst) {
  std::string out;
  appendJsonString(out, key);
  out += ":[";
  bool first = true;
  if (key == "students") {
    storage.forEachRecordText(key, schoolId, yearId, newestFirst, [&](std::string_view text) {
      auto value = parseJson(text);
      if (!value || !value->is_object()) return;
      auto view = studentForYear(value->as_object(), yearId);
      // Skipped records return before the comma is written, so separators stay correct.
      if (!view) return;
      if (!first) out.push_back(',');
      first = false;
      appendJson(out, *view);
    });
  } else {
    storage.forEachRecordText(key, schoolId, yearId, newestFirst, [&](std::string_view text) {
      if (!first) out.push_back(',');
      first = false;
      // The stored text goes in unchecked, so one malformed record would break the whole document.
      out += text;
    });
  }
  out.push_back(']');
  return out;
}

std::string buildCatalogText(Storage& storage, std::int64_t schoolId, std::int64_t yearId,
                             const json::object& settings) {
  std::string out = "{";
  for (const auto& list : kCatalogLists) {
    out += buildListText(storage, schoolId, yearId, list.key, list.newestFirst);
    // The trailing comma is valid only because school_settings always follows.
    out.push_back(',');
  }
  appendJsonString(out, "school_settings");
  out.push_back(':');
  appendJson(out, settings);
  out.push_back('}');
  return out;
}

}  // namespace orp::school
