/*
 * Carries a student between three shapes: the stored JSON record, the flat map of texts the form
 * edits, and the record a save writes. The map starts from the defaults or from a stored student,
 * takes one change at a time under the knock-on rules, is validated, and is then turned back into
 * typed JSON with names looked up in the catalog. No state is kept between calls: the values, the
 * catalog and the save context all come from the caller. Validation belongs before building,
 * because building refuses nothing.
 */
#include "students/student_record.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "students/school_path.hpp"
#include "students/section_choice.hpp"
#include "students/student_list.hpp"

#include <algorithm>

namespace orp::students {

namespace {

// A missing key reads like an empty value. The result refers into the map or to the static empty
// string, so it must not outlive a change to that map entry.
const std::string& valueOf(const FormValues& values, std::string_view key) {
  static const std::string kEmpty;
  const auto it = values.find(key);
  return it == values.end() ? kEmpty : it->second;
}

// A stored id as the form shows it: none for an id that reads as 0.
std::string idText(const catalog::Id& id) {
  // The text is wrapped as JSON because the zero test takes a JSON value; an id of "0" comes back
  // empty, so the form shows no choice for it.
  const json::value text(id.text());
  return fields::isAbsentOrZero(&text) ? std::string() : id.text();
}

// Empty means no choice and becomes null rather than 0, while "12" becomes the number 12.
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
// The name that goes with a chosen id (`idKey`), copied as the catalog holds it (a null stays
// null). An edit merges over the stored student, so a name the catalog cannot give is cleared
// there, or the former choice's name would stay beside the new id; only the same id as stored
// (a choice the lists no longer offer) keeps the stored name. A new student is left without it.
void copyName(json::object& record, const SaveContext& ctx, std::string_view list,
              std::string_view idKey, const std::string& id, std::string_view from,
              std::string_view to) {
  const auto found =
      catalog::Catalog(ctx.catalog).records<catalog::Record>(list).find(catalog::Id(id));
  // A record that is found but lacks the `from` field falls through to the same rules as an id the
  // catalog does not know.
  if (found)
    if (const auto* v = found->record().if_contains(from)) {
      record[to] = *v;
      return;
    }
  if (!ctx.stored) return;
  // Both sides are compared as ids, since the stored one is a JSON value and the form's is text.
  // With class 7 stored and an unknown class 9 chosen, the ids differ and `classe` is set to null;
  // with 7 still chosen, the record is left without the field.
  if (!id.empty() && catalog::Id(ctx.stored->if_contains(idKey)) == catalog::Id(id)) return;
  record[to] = nullptr;
}

}  // namespace

// The list is also the gate of changeValue and the set of keys that both loaders blank first, so a
// new form field has to be added here before it can be edited.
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
  // Without a preset the section stays empty, and validateStudent then stops the save until one is
  // chosen.
  if (auto section = presetSection(scope, catalog)) values["section_id"] = std::move(*section);
  return values;
}

// All keys are blanked first, so a field the student lacks is present as empty text. Most ids go
// through idText, which turns a stored 0 into no choice.
FormValues valuesOfStudent(const json::object& record) {
  const catalog::Student s(record);
  FormValues values;
  for (auto key : formKeys()) values[std::string(key)] = "";
  values["nom"] = s.nom();
  values["postnom"] = s.postnom();
  values["prenom"] = s.prenom();
  values["sexe"] = s.sexe();
  values["lieu_naissance"] = s.birthPlace();
  values["photo_url"] = s.photoUrl();
  values["tuteur_nom"] = s.guardianNom();
  values["tuteur_postnom"] = s.guardianPostnom();
  values["tuteur_prenom"] = s.guardianPrenom();
  values["tuteur_telephone"] = s.guardianPhone();
  values["tuteur_adresse"] = s.guardianAddress();
  values["social_case_notes"] = s.socialCaseNotes();
  values["section_id"] = idText(s.sectionId());
  values["classe_id"] = idText(s.classId());
  values["option_id"] = idText(s.optionId());
  values["indice_id"] = idText(s.indiceId());
  values["famille_id"] = idText(s.familyId());
  values["social_case_personnel_user_id"] = idText(s.socialCasePersonnelUserId());
  // Kept whole: the date field shows it when it starts with year-month-day, and a save of an
  // untouched field gives it back as it was stored (see shownDate).
  values["date_naissance"] = s.birthDate();
  // This id skips idText: only an empty text is replaced by the default state.
  const auto etat = s.etatId().text();
  values["etat_id"] = etat.empty() ? "1" : etat;
  const auto anciennete = s.seniority();
  values["anciennete"] = anciennete.empty() ? "nouveau" : anciennete;
  // Older records carry the case type in cas_id itself.
  values["cas_id"] = s.ownSocialCase() > 0 ? "1" : "0";
  // The type's own field wins. Without it, a positive marker is taken as the type: a marker of 7
  // with no type id loads as type "7".
  if (auto type = idText(s.socialCaseTypeId()); !type.empty())
    values["social_case_type_id"] = std::move(type);
  else if (const auto marker = fields::numberValue(s.socialCaseMarker()); s.socialCaseMarker() > 0)
    values["social_case_type_id"] = fields::text(&marker);
  return values;
}

std::string shownDate(std::string_view stored) {
  const auto day = stored.substr(0, 10);
  const auto digit = [&](std::size_t i) { return day[i] >= '0' && day[i] <= '9'; };
  // The length is tested first, since the indexes that follow need ten characters.
  // "2014-09-03T08:00" gives "2014-09-03", while "3/9/2014" gives nothing.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return {};
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!digit(i)) return {};
  return std::string(day);
}

bool changeValue(FormValues& values, std::string_view key, std::string value) {
  const auto& keys = formKeys();
  // An unknown key is turned away before anything is written, so a posted name outside the form
  // cannot add an entry to the map.
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) return false;
  values[std::string(key)] = std::move(value);
  // The dependent choices are cleared on each section change posted, even when the same section is
  // chosen again.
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

// `position` maps a phone to its place in `out`. For students with phones A, B, A, the third finds
// place 0 and replaces only that entry's label, so two entries remain in the order A, B.
std::vector<Guardian> existingGuardians(const json::object& catalog) {
  std::vector<Guardian> out;
  std::map<std::string, std::size_t, std::less<>> position;
  for (const auto s : catalog::Catalog(catalog).students()) {
    auto phone = s.guardianPhone();
    if (phone.empty()) continue;
    auto label = guardianFullName(s.record());
    label += label.empty() ? phone : ' ' + phone;
    // The place is read before the push, so it is the index the new entry will take. The map keeps
    // its own copy of the phone, which leaves `phone` free to be moved into the entry.
    const auto [it, added] = position.try_emplace(phone, out.size());
    if (added)
      out.push_back({std::move(phone), std::move(label)});
    else
      out[it->second].label = std::move(label);
  }
  return out;
}

void chooseGuardian(FormValues& values, const json::object& catalog, std::string_view phone) {
  // Without this test an empty choice would match the first student with no guardian phone and
  // copy that student's guardian fields over the form's.
  if (phone.empty()) return;
  for (const auto s : catalog::Catalog(catalog).students()) {
    if (s.guardianPhone() != phone) continue;
    values["tuteur_nom"] = s.guardianNom();
    values["tuteur_postnom"] = s.guardianPostnom();
    values["tuteur_prenom"] = s.guardianPrenom();
    values["tuteur_telephone"] = s.guardianPhone();
    values["tuteur_adresse"] = s.guardianAddress();
    return;
  }
}

std::vector<std::pair<std::string, std::string>> etatChoices(const json::object& catalog) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto e : catalog::Catalog(catalog).etats()) out.emplace_back(e.id().text(), e.name());
  if (out.empty()) out = {{"1", "Actif"}, {"2", "Inactif"}, {"3", "Suspendu"}};
  return out;
}

bool socialCaseBlockAvailable(const json::value* modules, const json::object& catalog) {
  return session::isModuleEnabled(modules, "paiements") &&
         catalog::Catalog(catalog).settings().socialCasesEnabled();
}

// The missing-field message comes before the social-case one. The type is asked for only while the
// block is on, because buildStudentRecord drops the social case when it is off.
std::optional<std::string_view> validateStudent(const FormValues& values, bool socialBlock) {
  // Values are not trimmed: a single space counts as given.
  for (const auto* key : {"nom", "postnom", "sexe", "section_id", "classe_id"})
    if (valueOf(values, key).empty()) return kRequiredMessage;
  if (socialBlock && valueOf(values, "cas_id") == "1" &&
      valueOf(values, "social_case_type_id").empty())
    return kSocialTypeMessage;
  return std::nullopt;
}

// The order matters: ids and names go into `r` first, because the year's school-path entry is
// copied from them at the end.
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
  // An empty state is saved as 1, and the name lookup below uses "1" as well, so id and name
  // agree.
  r["etat_id"] = etat.empty() ? json::value(1) : numberOrNull(etat);

  const auto named = [&](std::string_view list, std::string_view idKey, const std::string& id,
                         std::string_view from,
                         std::string_view to) { copyName(r, ctx, list, idKey, id, from, to); };
  named("sections", "section_id", valueOf(values, "section_id"), "section", "section");
  named("classes", "classe_id", valueOf(values, "classe_id"), "classe", "classe");
  named("options", "option_id", valueOf(values, "option_id"), "option", "option");
  named("indices", "indice_id", valueOf(values, "indice_id"), "indice", "indice");
  named("etats", "etat_id", etat.empty() ? std::string("1") : etat, "etat", "etat");
  named("families", "famille_id", valueOf(values, "famille_id"), "nom_famille", "famille");
  named("families", "famille_id", valueOf(values, "famille_id"), "code", "famille_code");
  // Without an explicit null, removing the staff member would leave the former member's name
  // on the student and on its assignment (a new student too: the assignment is made from it).
  const auto& staffId = valueOf(values, "social_case_personnel_user_id");
  if (staffId.empty())
    r["social_case_personnel"] = nullptr;
  else
    named("users", "social_case_personnel_user_id", staffId, "name", "social_case_personnel");

  // With the block off, the record gets `cas_id` 0 and a null type even when the form still holds
  // "1".
  const bool socialCase = ctx.socialBlock && valueOf(values, "cas_id") == "1";
  r["cas_id"] = socialCase ? 1 : 0;
  r["social_case_type_id"] =
      socialCase ? numberOrNull(valueOf(values, "social_case_type_id")) : json::value(nullptr);

  const auto storedCode = ctx.stored ? catalog::Student(*ctx.stored).code() : std::string();
  if (!storedCode.empty()) {
    r["code"] = storedCode;
  } else {
    auto millis = std::to_string(ctx.nowMs);
    // The last six digits are kept and shorter numbers are padded: 1700000123456 gives LOC-123456
    // and 42 gives LOC-000042. Cutting first keeps the padding count from going below zero.
    if (millis.size() > 6) millis = millis.substr(millis.size() - 6);
    r["code"] = "LOC-" + std::string(6 - millis.size(), '0') + millis;
  }

  // Entries of other years stay as they are; the selected year's entry is rewritten.
  json::array path;
  if (ctx.stored)
    for (const auto entry : catalog::Student(*ctx.stored).path())
      if (entry.year() != ctx.yearName) path.push_back(entry.record());
  json::object entry;
  entry["annee"] = ctx.yearName;
  // The year's id lets the school path order this entry and mark it current before the
  // server's copy arrives.
  if (!ctx.yearId.empty()) {
    const json::value id(ctx.yearId);
    entry["annee_id"] = fields::numberValue(fields::numberOr0(&id));
  }
  // A name that copyName left out of `r` is left out here too, while a null is copied as null.
  for (const auto* key : {"section_id", "section", "classe_id", "classe", "option_id", "option",
                          "indice_id", "indice"})
    if (const auto* v = r.if_contains(key)) entry[key] = *v;
  // Only a code the student already had goes into the entry; a LOC- code made above stays on the
  // student alone.
  if (!storedCode.empty()) entry["code"] = storedCode;
  path.push_back(std::move(entry));
  r["parcours"] = std::move(path);
  return r;
}

}  // namespace orp::students
