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
    for (const char* key : {"section_id", "section", "classe_id", "classe", "option_id", "option",
                            "indice_id", "indice"}) {
      const auto* v = e.if_contains(key);
      view[key] = v ? *v : json::value(nullptr);
    }
    if (const auto* code = e.if_contains("code"); code && code->is_string()) view["code"] = *code;
    return view;
  }
  return std::nullopt;
}

std::string buildCatalogText(Storage& storage, std::int64_t schoolId, std::int64_t yearId,
                             const json::object& settings) {
  std::string out;
  out.reserve(1 << 20);
  out.push_back('{');
  for (const auto& list : kCatalogLists) {
    appendJsonString(out, list.key);
    out += ":[";
    bool first = true;
    auto add = [&](std::string_view text) {
      if (!first) out.push_back(',');
      first = false;
      out += text;
    };
    if (list.key == "students") {
      storage.forEachRecordText(list.key, schoolId, yearId, list.newestFirst,
                                [&](std::string_view text) {
                                  auto value = parseJson(text);
                                  if (!value || !value->is_object()) return;
                                  auto view = studentForYear(value->as_object(), yearId);
                                  if (!view) return;
                                  if (!first) out.push_back(',');
                                  first = false;
                                  appendJson(out, *view);
                                });
    } else {
      storage.forEachRecordText(list.key, schoolId, yearId, list.newestFirst, add);
    }
    out += "],";
  }
  appendJsonString(out, "school_settings");
  out.push_back(':');
  appendJson(out, settings);
  out.push_back('}');
  return out;
}

}  // namespace orp::school
