/*
 * Follows a student form from its first values to the JSON record that is saved. newStudentValues
 * or valuesOfStudent fills a map of texts, changeValue and chooseGuardian edit it, validateStudent
 * checks it, and buildStudentRecord turns it into a record, taking names from the catalog. In the
 * form an empty text means no choice; in the record ids are numbers or null. The student pointer
 * in SaveContext decides between a new record, when null, and an edit of that student.
 */
#include "students/student_record.hpp"

#include "core/json_fields.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace orp::students {
namespace {

// Students 1 and 2 share a guardian's phone and student 4's is empty, so the four students give
// two guardians. Both classes belong to section 2, the only option to section 3.
const json::object kCatalog = json::parse(R"({
  "sections":[{"id":2,"section":"Primaire"},{"id":3,"section":"Humanités"}],
  "classes":[{"id":7,"classe":"6e A","section_id":2},{"id":8,"classe":"6e B","section_id":2}],
  "options":[{"id":4,"option":"Scientifique","section_id":3}],
  "indices":[{"id":5,"indice":"A"}],
  "etats":[{"id":1,"etat":"Actif"}],
  "families":[{"id":6,"nom_famille":"Ngoy","code":"FAM-6"}],
  "users":[{"id":11,"name":"Mme Lutete"}],
  "students":[
    {"id":1,"tuteur_nom":"Ilunga","tuteur_telephone":"0810","tuteur_adresse":"Gombe"},
    {"id":2,"tuteur_nom":"Ilunga","tuteur_prenom":"Jean","tuteur_telephone":"0810"},
    {"id":3,"tuteur_nom":"Kasa","tuteur_telephone":"0999"},
    {"id":4,"tuteur_telephone":""}],
  "school_settings":{"social_cases_enabled":true}})")
                                  .as_object();

// Sets every field validateStudent requires, so a test can spoil one field and know which one
// caused the message.
FormValues filled() {
  auto v = newStudentValues({}, kCatalog);
  v["nom"] = "MUKENDI";
  v["postnom"] = "KALALA";
  v["sexe"] = "F";
  v["section_id"] = "2";
  v["classe_id"] = "7";
  return v;
}

TEST(StudentRecord, ValidationMessages) {
  // A positive cas_id without a type is an error only while the social-case block is on; with the
  // block off the same values pass.
  const struct {
    const char* key;
    const char* value;
    bool socialBlock;
    std::optional<std::string_view> message;
  } cases[] = {
      {"prenom", "", true, std::nullopt},         {"nom", " ", true, std::nullopt},  // not trimmed
      {"nom", "", true, kRequiredMessage},        {"postnom", "", false, kRequiredMessage},
      {"sexe", "", false, kRequiredMessage},      {"section_id", "", false, kRequiredMessage},
      {"classe_id", "", false, kRequiredMessage}, {"cas_id", "1", true, kSocialTypeMessage},
      {"cas_id", "1", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each row starts from fresh values, so an earlier row's bad field cannot cause this row's
    // message.
    auto v = filled();
    v[c.key] = c.value;
    EXPECT_EQ(validateStudent(v, c.socialBlock), c.message) << c.key;
  }
}

TEST(StudentRecord, NewStudentSavedOffline) {
  auto v = filled();
  v["indice_id"] = "5";
  v["famille_id"] = "6";
  const SaveContext ctx{kCatalog, nullptr, "2025-2026", "12", true, 1765789012345};
  const auto r = buildStudentRecord(v, ctx);
  // With no stored student the code is "LOC-" and the last six digits of the context's time:
  // 1765789012345 gives 012345, leading zero kept.
  EXPECT_EQ(r.at("code"), "LOC-012345");
  EXPECT_EQ(r.at("section_id"), 2);
  EXPECT_EQ(r.at("section"), "Primaire");
  EXPECT_EQ(r.at("classe"), "6e A");
  EXPECT_EQ(r.at("indice"), "A");
  EXPECT_EQ(r.at("famille"), "Ngoy");
  EXPECT_EQ(r.at("famille_code"), "FAM-6");
  // filled() sets no state; the 1 comes from the starting values of a new student.
  EXPECT_EQ(r.at("etat_id"), 1);
  EXPECT_EQ(r.at("etat"), "Actif");
  EXPECT_EQ(r.at("anciennete"), "nouveau");
  EXPECT_EQ(r.at("cas_id"), 0);
  for (const auto* key : {"photo_url", "lieu_naissance", "date_naissance", "option_id",
                          "social_case_type_id", "social_case_notes", "social_case_personnel"})
    EXPECT_TRUE(r.at(key).is_null()) << key;
  // A new record has no former name to clear, so an empty option leaves the name out instead of
  // writing null.
  EXPECT_FALSE(r.contains("option"));
  const auto& path = r.at("parcours").as_array();
  ASSERT_EQ(path.size(), 1u);
  // Comparing the serialized text also fixes the order of the members and shows that the year id
  // "12" is saved as a number.
  EXPECT_EQ(json::serialize(path[0]),
            R"({"annee":"2025-2026","annee_id":12,"section_id":2,"section":"Primaire",)"
            R"("classe_id":7,"classe":"6e A","option_id":null,"indice_id":5,"indice":"A"})");
}

TEST(StudentRecord, EditKeepsCodeAndEarlierYears) {
  const auto stored = json::parse(R"({"id":40,"code":"EL-40","nom":"A","postnom":"B","sexe":"M",
      "section_id":2,"classe_id":7,"cas_id":3,"date_naissance":"2011-03-04T00:00:00Z",
      "parcours":[{"id":1,"annee":"2024-2025","annee_id":11,"classe_id":7,"code":"EL-40"},
                  {"id":2,"annee":"2025-2026","annee_id":12,"classe_id":7}]})")
                          .as_object();
  auto v = valuesOfStudent(stored);
  // The stored text is kept; the date field shows its year-month-day start.
  EXPECT_EQ(v["date_naissance"], "2011-03-04T00:00:00Z");
  EXPECT_EQ(shownDate(v["date_naissance"]), "2011-03-04");
  EXPECT_EQ(shownDate("04/03/2011"), "");
  EXPECT_EQ(v["cas_id"], "1");  // an older record's positive cas_id is its case type
  // The stored cas_id 3 is split in two: the form's cas_id becomes the yes/no value "1" and the 3
  // moves to the type.
  EXPECT_EQ(v["social_case_type_id"], "3");
  EXPECT_EQ(v["option_id"], "");
  // The stored student has no state, so the form falls back to "1".
  EXPECT_EQ(v["etat_id"], "1");
  EXPECT_TRUE(changeValue(v, "classe_id", "8"));
  const SaveContext ctx{kCatalog, &stored, "2025-2026", "12", true, 1765789012345};
  const auto r = buildStudentRecord(v, ctx);
  EXPECT_EQ(r.at("code"), "EL-40");
  EXPECT_EQ(r.at("cas_id"), 1);
  EXPECT_EQ(r.at("social_case_type_id"), 3);
  const auto& path = r.at("parcours").as_array();
  // The entry of the current year is replaced, not added beside the old one, and 2024-2025 stays
  // as it was. The new entry takes the student's code and drops the former entry's id.
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].at("id"), 1);
  EXPECT_EQ(path[1].at("classe"), "6e B");
  EXPECT_EQ(path[1].at("code"), "EL-40");
  EXPECT_FALSE(path[1].as_object().contains("id"));

  // Without the social-case block the save clears the case whatever was stored.
  const SaveContext off{kCatalog, &stored, "2025-2026", "12", false, 1};
  // The values still hold cas_id "1" and type "3" here; the false flag alone clears them.
  const auto cleared = buildStudentRecord(v, off);
  EXPECT_EQ(cleared.at("cas_id"), 0);
  EXPECT_TRUE(cleared.at("social_case_type_id").is_null());
}

// An edit merges over the stored student: a name follows its id, cleared when the id is cleared
// or names nothing the catalog holds, kept only beside the same id as stored.
TEST(StudentRecord, AnEditNeverLeavesTheFormerChoicesName) {
  const auto student = json::parse(R"({"id":40,"code":"EL-40","section_id":3,"section":"Humanités",
      "classe_id":9,"classe":"1ère","option_id":4,"option":"Scientifique","indice_id":5,
      "indice":"A","etat_id":1,"etat":"Actif","famille_id":6,"famille":"Ngoy",
      "famille_code":"FAM-6"})")
                           .as_object();
  // An empty catalog can name no id, which separates an unchanged id, whose name is left alone,
  // from a changed one, whose name must go.
  const json::object noLists;
  const struct {
    const char* what;
    const json::object* catalog;
    std::vector<std::pair<const char*, const char*>> changes;
    // Member, then what the record holds: a value, "null", or "absent" (the stored one stays).
    std::vector<std::pair<const char*, const char*>> expected;
  } cases[] = {
      {"choices cleared",
       &kCatalog,
       {{"option_id", ""}, {"indice_id", ""}, {"famille_id", ""}},
       {{"option", "null"}, {"indice", "null"}, {"famille", "null"}, {"famille_code", "null"}}},
      {"another family the catalog does not hold",
       &kCatalog,
       {{"famille_id", "9"}},
       {{"famille", "null"}, {"famille_code", "null"}, {"option", "\"Scientifique\""}}},
      {"the same choices, lists gone",
       &noLists,
       {},
       {{"option", "absent"},
        {"famille", "absent"},
        {"famille_code", "absent"},
        {"etat", "absent"}}},
      {"another state, no state list", &noLists, {{"etat_id", "3"}}, {{"etat", "null"}}},
  };
  for (const auto& c : cases) {
    FormValues v;
    // Takes the stored texts directly instead of through valuesOfStudent, so only the listed
    // changes differ from the student.
    for (const auto key : formKeys()) v[std::string(key)] = fields::text(student, key);
    for (const auto& [key, value] : c.changes) v[key] = value;
    const auto r = buildStudentRecord(v, {*c.catalog, &student, "2025-2026", "12", false, 1});
    for (const auto& [key, want] : c.expected) {
      // A missing member and a JSON null must stay distinct: in the merge a missing one keeps the
      // stored name, while null clears it.
      const auto* got = r.if_contains(key);
      EXPECT_EQ(got ? json::serialize(*got) : "absent", want) << c.what << ": " << key;
    }
  }
}

TEST(StudentRecord, FieldRulesGuardiansAndStates) {
  auto v = filled();
  changeValue(v, "cas_id", "1");
  changeValue(v, "social_case_type_id", "2");
  changeValue(v, "social_case_personnel_user_id", "11");
  changeValue(v, "social_case_notes", "Suivi");
  EXPECT_EQ(
      buildStudentRecord(v, {kCatalog, nullptr, "Y", "", true, 1}).at("social_case_personnel"),
      "Mme Lutete");
  // Turning the case off and on again must not bring back the type, staff member or notes entered
  // before.
  changeValue(v, "cas_id", "0");
  changeValue(v, "cas_id", "1");
  // The joined text is empty only if all three fields are.
  EXPECT_EQ(v["social_case_type_id"] + v["social_case_personnel_user_id"] + v["social_case_notes"],
            "");
  // The option is set before the section changes, so there is a choice for the change to clear
  // along with class 7.
  changeValue(v, "option_id", "4");
  changeValue(v, "section_id", "3");
  EXPECT_EQ(v["classe_id"] + v["option_id"] + v["indice_id"], "");
  // A key that is not one of the form's fields is refused.
  EXPECT_FALSE(changeValue(v, "id", "9"));

  // Guardians are grouped by phone. For 0810 the label shows "Jean" from student 2, while
  // chooseGuardian fills the form from student 1, who has an address but no first name.
  const auto guardians = existingGuardians(kCatalog);
  ASSERT_EQ(guardians.size(), 2u);
  EXPECT_EQ(guardians[0].phone, "0810");
  EXPECT_EQ(guardians[0].label, "Ilunga Jean 0810");
  chooseGuardian(v, kCatalog, "0810");
  EXPECT_EQ(v["tuteur_nom"], "Ilunga");
  EXPECT_EQ(v["tuteur_adresse"], "Gombe");
  EXPECT_EQ(v["tuteur_prenom"], "");

  session::SectionScope head;
  head.lockedSectionId = "3";
  EXPECT_EQ(newStudentValues(head, kCatalog).at("section_id"), "3");
  EXPECT_EQ(newStudentValues({}, kCatalog).at("section_id"), "");

  EXPECT_EQ(etatChoices(kCatalog).size(), 1u);
  // Without a state list, three built-in choices stand in for it.
  const auto none = etatChoices({});
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[2].second, "Suspendu");
  auto noEtats = filled();
  // State 2 is saved by its id alone, as the empty catalog has no name for it.
  noEtats["etat_id"] = "2";
  const auto r = buildStudentRecord(noEtats, {json::object{}, nullptr, "Y", "", false, 1});
  EXPECT_EQ(r.at("etat_id"), 2);
  EXPECT_FALSE(r.contains("etat"));

  // The setting is on in kCatalog, so the module list alone turns the block off here. A null list
  // restricts nothing, and then the setting decides.
  const auto modules = json::parse(R"(["pedagogique"])");
  EXPECT_FALSE(socialCaseBlockAvailable(&modules, kCatalog));
  EXPECT_TRUE(socialCaseBlockAvailable(nullptr, kCatalog));
  EXPECT_FALSE(socialCaseBlockAvailable(
      nullptr, json::parse(R"({"school_settings":{"social_cases_enabled":false}})").as_object()));
}

}  // namespace
}  // namespace orp::students
