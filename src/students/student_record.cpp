#include "students/student_record.hpp"

#include "core/json_fields.hpp"
#include "students/student_list.hpp"

#include <algorithm>

namespace orp::students {

namespace {

constexpr std::string_view kTextKeys[] = {"nom",
                                          "postnom",
                                          "prenom",
                                          "sexe",
                                          "lieu_naissance",
                                          "photo_url",
                                          "tuteur_nom",
                                          "tuteur_postnom",
                                          "tuteur_prenom",
                                          "tuteur_telephone",
                                          "tuteur_adresse",
                                          "social_case_notes"};
constexpr std::string_view kIdKeys[] = {"section_id", "classe_id",
                                        "option_id",  "indice_id",
                                        "famille_id", "social_case_personnel_user_id"};
constexpr std::string_view kGuardianKeys[] = {"tuteur_nom", "tuteur_postnom", "tuteur_prenom",
                                              "tuteur_telephone", "tuteur_adresse"};

const std::string& valueOf(const FormValues& values, std::string_view key) {
  static const std::string kEmpty;
  const auto it = values.find(key);
  return it == values.end() ? kEmpty : it->second;
}

std::string idText(const json::object& record, std::string_view key) {
  return fields::isAbsentOrZero(record, key) ? std::string() : fields::text(record, key);
}

json::value numberOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  const json::value v(text);
  return fields::numberValue(fields::numberOr0(&v));
}

json::value textOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  return json::value(text);
}

// Copies `from` of the catalog record of that id into `to` of the record, when one is found.
void copyName(json::object& record, const json::object& catalog, std::string_view list,
              const std::string& id, std::string_view from, std::string_view to) {
  const auto* found = findById(catalog, list, id);
  if (!found) return;
  if (const auto* v = found->if_contains(from)) record[to] = *v;
}

}  // namespace

const std::vector<std::string_view>& formKeys() {
  static const std::vector<std::string_view> keys = {"photo_url",
                                                     "cas_id",
                                                     "social_case_type_id",
                                                     "social_case_personnel_user_id",
                                                     "social_case_notes",
                                                     "etat_id",
                                                     "nom",
                                                     "postnom",
                                                     "prenom",
                                                     "sexe",
                                                     "lieu_naissance",
                                                     "date_naissance",
                                                     "section_id",
                                                     "classe_id",
                                                     "indice_id",
                                                     "option_id",
                                                     "anciennete",
                                                     "famille_id",
                                                     "tuteur_nom",
                                                     "tuteur_postnom",
                                                     "tuteur_prenom",
                                                     "tuteur_telephone",
                                                     "tuteur_adresse"};
  return keys;
}

FormValues newStudentValues(const session::SectionScope& scope, const json::object& catalog) {
  FormValues values;
  for (auto key : formKeys()) values[std::string(key)] = "";
  values["etat_id"] = "1";
  values["cas_id"] = "0";
  values["anciennete"] = "nouveau";
  const auto& sections = listOf(catalog, "sections");
  if (scope.lockedSectionId)
    values["section_id"] = *scope.lockedSectionId;
  else if (sections.size() == 1 && sections[0].is_object())
    values["section_id"] = fields::text(sections[0].as_object(), "id");
  return values;
}

FormValues valuesOfStudent(const json::object& s) {
  FormValues values;
  for (auto key : formKeys()) values[std::string(key)] = "";
  for (auto key : kTextKeys) values[std::string(key)] = fields::text(s, key);
  for (auto key : kIdKeys) values[std::string(key)] = idText(s, key);
  // Kept whole: the date field shows it when it starts with year-month-day, and a save of an
  // untouched field gives it back as it was stored (see shownDate).
  values["date_naissance"] = fields::text(s, "date_naissance");
  const auto etat = fields::text(s, "etat_id");
  values["etat_id"] = etat.empty() ? "1" : etat;
  const auto anciennete = fields::text(s, "anciennete");
  values["anciennete"] = anciennete.empty() ? "nouveau" : anciennete;
  // Older records carry the case type in cas_id itself.
  const bool hasType = fields::numberOr0(s, "social_case_type_id") > 0;
  const bool casPositive = fields::numberOr0(s, "cas_id") > 0;
  values["cas_id"] = hasType || casPositive ? "1" : "0";
  if (!fields::isAbsentOrZero(s, "social_case_type_id"))
    values["social_case_type_id"] = fields::text(s, "social_case_type_id");
  else if (casPositive)
    values["social_case_type_id"] = fields::text(s, "cas_id");
  return values;
}

std::string shownDate(std::string_view stored) {
  const auto day = stored.substr(0, 10);
  const auto digit = [&](std::size_t i) { return day[i] >= '0' && day[i] <= '9'; };
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return {};
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!digit(i)) return {};
  return std::string(day);
}

bool changeValue(FormValues& values, std::string_view key, std::string value) {
  const auto& keys = formKeys();
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) return false;
  values[std::string(key)] = std::move(value);
  if (key == "section_id") {
    values["classe_id"] = "";
    values["option_id"] = "";
    values["indice_id"] = "";
  } else if (key == "cas_id" && values["cas_id"] != "1") {
    values["social_case_type_id"] = "";
    values["social_case_personnel_user_id"] = "";
    values["social_case_notes"] = "";
  }
  return true;
}

std::vector<Guardian> existingGuardians(const json::object& catalog) {
  std::vector<Guardian> out;
  std::map<std::string, std::size_t, std::less<>> position;
  for (const auto& item : listOf(catalog, "students")) {
    const auto* s = item.if_object();
    if (!s) continue;
    auto phone = fields::text(*s, "tuteur_telephone");
    if (phone.empty()) continue;
    std::string label;
    for (const auto* key : {"tuteur_nom", "tuteur_postnom", "tuteur_prenom", "tuteur_telephone"}) {
      const auto part = fields::text(*s, key);
      if (part.empty()) continue;
      if (!label.empty()) label += ' ';
      label += part;
    }
    const auto [it, added] = position.try_emplace(phone, out.size());
    if (added)
      out.push_back({std::move(phone), std::move(label)});
    else
      out[it->second].label = std::move(label);
  }
  return out;
}

void chooseGuardian(FormValues& values, const json::object& catalog, std::string_view phone) {
  if (phone.empty()) return;
  for (const auto& item : listOf(catalog, "students")) {
    const auto* s = item.if_object();
    if (!s || fields::text(*s, "tuteur_telephone") != phone) continue;
    for (auto key : kGuardianKeys) values[std::string(key)] = fields::text(*s, key);
    return;
  }
}

std::vector<std::pair<std::string, std::string>> etatChoices(const json::object& catalog) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& item : listOf(catalog, "etats"))
    if (const auto* e = item.if_object())
      out.emplace_back(fields::text(*e, "id"), fields::text(*e, "etat"));
  if (out.empty()) out = {{"1", "Actif"}, {"2", "Inactif"}, {"3", "Suspendu"}};
  return out;
}

bool socialCaseBlockAvailable(const json::value* modules, const json::object& catalog) {
  if (!session::isModuleEnabled(modules, "paiements")) return false;
  const auto* settings = catalog.if_contains("school_settings");
  if (!settings || !settings->is_object()) return true;
  return fields::isNotFalse(settings->as_object(), "social_cases_enabled");
}

std::optional<std::string_view> validateStudent(const FormValues& values, bool socialBlock) {
  // Values are not trimmed: a single space counts as given.
  for (const auto* key : {"nom", "postnom", "sexe", "section_id", "classe_id"})
    if (valueOf(values, key).empty()) return kRequiredMessage;
  if (socialBlock && valueOf(values, "cas_id") == "1" &&
      valueOf(values, "social_case_type_id").empty())
    return kSocialTypeMessage;
  return std::nullopt;
}

json::object buildStudentRecord(const FormValues& values, const SaveContext& ctx) {
  json::object r;
  for (const auto* key : {"nom", "postnom", "prenom", "sexe", "anciennete", "tuteur_nom",
                          "tuteur_postnom", "tuteur_prenom", "tuteur_telephone", "tuteur_adresse"})
    r[key] = valueOf(values, key);
  for (const auto* key : {"lieu_naissance", "date_naissance", "photo_url", "social_case_notes"})
    r[key] = textOrNull(valueOf(values, key));
  for (const auto* key : {"section_id", "classe_id"}) {
    const json::value v(valueOf(values, key));
    r[key] = fields::numberValue(fields::numberOr0(&v));
  }
  for (const auto* key : {"option_id", "indice_id", "famille_id", "social_case_personnel_user_id"})
    r[key] = numberOrNull(valueOf(values, key));
  const auto& etat = valueOf(values, "etat_id");
  r["etat_id"] = etat.empty() ? json::value(1) : numberOrNull(etat);

  const auto& c = ctx.catalog;
  copyName(r, c, "sections", valueOf(values, "section_id"), "section", "section");
  copyName(r, c, "classes", valueOf(values, "classe_id"), "classe", "classe");
  copyName(r, c, "options", valueOf(values, "option_id"), "option", "option");
  copyName(r, c, "indices", valueOf(values, "indice_id"), "indice", "indice");
  copyName(r, c, "etats", etat, "etat", "etat");
  copyName(r, c, "families", valueOf(values, "famille_id"), "nom_famille", "famille");
  copyName(r, c, "families", valueOf(values, "famille_id"), "code", "famille_code");
  // An update merges over the stored student: without an explicit null, removing the staff
  // member would leave the former member's name on the student and on its assignment.
  const auto& staffId = valueOf(values, "social_case_personnel_user_id");
  if (staffId.empty())
    r["social_case_personnel"] = nullptr;
  else
    copyName(r, c, "users", staffId, "name", "social_case_personnel");

  const bool socialCase = ctx.socialBlock && valueOf(values, "cas_id") == "1";
  r["cas_id"] = socialCase ? 1 : 0;
  r["social_case_type_id"] =
      socialCase ? numberOrNull(valueOf(values, "social_case_type_id")) : json::value(nullptr);

  const auto storedCode = ctx.stored ? fields::text(*ctx.stored, "code") : std::string();
  if (!storedCode.empty()) {
    r["code"] = storedCode;
  } else {
    auto millis = std::to_string(ctx.nowMs);
    if (millis.size() > 6) millis = millis.substr(millis.size() - 6);
    r["code"] = "LOC-" + std::string(6 - millis.size(), '0') + millis;
  }

  // Entries of other years stay as they are; the selected year's entry is rewritten.
  json::array path;
  if (ctx.stored)
    if (const auto* old = ctx.stored->if_contains("parcours"); old && old->is_array())
      for (const auto& entry : old->as_array())
        if (const auto* e = entry.if_object(); e && fields::text(*e, "annee") != ctx.yearName)
          path.push_back(entry);
  json::object entry;
  entry["annee"] = ctx.yearName;
  // The year's id lets the school path order this entry and mark it current before the
  // server's copy arrives.
  if (!ctx.yearId.empty()) {
    const json::value id(ctx.yearId);
    entry["annee_id"] = fields::numberValue(fields::numberOr0(&id));
  }
  for (const auto* key : {"section_id", "section", "classe_id", "classe", "option_id", "option",
                          "indice_id", "indice"})
    if (const auto* v = r.if_contains(key)) entry[key] = *v;
  if (!storedCode.empty()) entry["code"] = storedCode;
  path.push_back(std::move(entry));
  r["parcours"] = std::move(path);
  return r;
}

}  // namespace orp::students
