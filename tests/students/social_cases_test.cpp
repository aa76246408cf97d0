/*
 * Parses one small catalog per test and takes it from socialCaseRows, which joins assignments to
 * students, types and staff, through filterSocialCaseRows to the CSV text and the print document.
 * A second path asks which case reduces a student's fees, once with activeSocialCase and once with
 * SocialCaseIndex, and expects the same answer. The filtered list holds pointers, so the catalog
 * and the rows stay in locals while it is used.
 */
#include "students/social_cases.hpp"
#include "students/social_case_list.hpp"

#include "core/json_fields.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::students {
namespace {

// Assignments 100 and 101 become rows. 102 is inactive, 103 names student 99 and 104 names type
// 77, neither of which exists. Student 2 carries a formula sign, a comma, quotes and a line break
// for the CSV test.
const char* kCatalog = R"({
  "students":[
    {"id":1,"nom":"Kasa","prenom":"Marie","code":"K1","section":"Primaire","section_id":10,
     "classe":"6e","classe_id":20},
    {"id":2,"nom":"=cmd|' /C calc'!A0","code":"X,2","section":"Secondaire","section_id":11},
    {"id":3,"nom":"Mbuyi"}],
  "social_cases":[{"id":5,"cas":"Orphelin","constraints":[{"frais_scope":"all","mode":"exempt"}]},
                  {"id":6,"cas":"Retiré","is_active":false}],
  "users":[{"id":70,"name":"Paul","fonction":"Préfet"}],
  "student_social_cases":[
    {"id":100,"eleve_id":1,"cas_social_id":5,"personnel_user_id":70,"notes":"Père décédé"},
    {"id":101,"eleve_id":2,"cas_social_id":6,"personnel":"Jean","notes":"a \"b\";\nc"},
    {"id":102,"eleve_id":3,"cas_social_id":5,"is_active":false},
    {"id":103,"eleve_id":99,"cas_social_id":5},
    {"id":104,"eleve_id":3,"cas_social_id":77}]})";

struct FilterCase {
  const char* name;
  SocialCaseFilters filters;
  const char* ids;  // eleve_id of the kept rows
};

TEST(SocialCases, RowsAndFilters) {
  const auto catalog = json::parse(kCatalog).as_object();
  const auto rows = socialCaseRows(catalog);
  ASSERT_EQ(rows.size(), 2u) << "inactive and dangling assignments are left out";
  EXPECT_EQ(rows[0].personnelName, "Paul");
  EXPECT_EQ(rows[0].personnelFonction, "Préfet");
  EXPECT_EQ(rows[0].parcoursLabel, "Primaire · 6e");
  EXPECT_EQ(rows[1].socialCaseName, "Retiré") << "a withdrawn type still lists";

  // A filter left at its default restricts nothing. "  DECEDE " finds "Père décédé" in the notes,
  // so spaces, case and accents are ignored. "none" keeps student 2, whose assignment has a staff
  // name but no personnel_user_id.
  const FilterCase cases[] = {
      {"none", {}, "1,2"},
      {"search folds accents", {.search = "  DECEDE "}, "1"},
      {"search on the staff job", {.search = "prefet"}, "1"},
      {"section", {.sectionId = "11"}, "2"},
      {"class", {.classeId = "20"}, "1"},
      {"type", {.casSocialId = "6"}, "2"},
      {"no staff user, even with a staff name", {.personnelUserId = "none"}, "2"},
      {"one staff user", {.personnelUserId = "70"}, "1"},
      {"nothing matches", {.search = "zzz"}, ""},
  };
  for (const auto& c : cases) {
    // Joining the ids checks the order as well as the selection.
    std::string ids;
    for (const auto* r : filterSocialCaseRows(rows, c.filters))
      ids += (ids.empty() ? "" : ",") + std::to_string(r->assignment->at("eleve_id").as_int64());
    EXPECT_EQ(ids, c.ids) << c.name;
  }
  // The same two filters count as one or two depending on the flag.
  EXPECT_EQ(activeSocialCaseFilters({.search = "a", .sectionId = "10"}, true), 1);
  EXPECT_EQ(activeSocialCaseFilters({.search = "a", .sectionId = "10"}, false), 2);
}

// The list shows an assignment of a withdrawn type; the fees are reduced by active types only,
// and only while the school's setting is on (off in a catalog without settings).
TEST(SocialCases, ListedAssignmentsAndTheCaseThatReducesFees) {
  auto catalog = json::parse(kCatalog).as_object();
  const auto& students = catalog.at("students").as_array();
  EXPECT_FALSE(socialCasesEnabled(catalog));
  // By default the setting must be on for a case to be found; passing false finds student 1's case
  // even while it is off.
  EXPECT_FALSE(activeSocialCase(catalog, &students[0].as_object()));
  EXPECT_TRUE(activeSocialCase(catalog, &students[0].as_object(), false));

  // An empty settings object counts as on, but null counts as off, like a catalog without the
  // member.
  const struct {
    const char* settings;
    bool enabled;
  } settings[] = {{"{}", true},
                  {R"({"social_cases_enabled":true})", true},
                  {R"({"social_cases_enabled":false})", false},
                  {"null", false}};
  for (const auto& c : settings) {
    catalog["school_settings"] = json::parse(c.settings);
    EXPECT_EQ(socialCasesEnabled(catalog), c.enabled) << c.settings;
  }
  catalog["school_settings"] = json::object{{"social_cases_enabled", true}};
  // Adding the settings may have moved the document's members: read the list again.
  const auto& listed = catalog.at("students").as_array();
  // Built once the setting is on, from the same catalog that activeSocialCase reads below.
  const SocialCaseIndex index(catalog);
  const struct {
    std::size_t student;
    const char* type;  // cas_social_id of the active case, "" for none
  } students_[] = {{0, "5"}, {1, ""}, {2, ""}};
  // Student 2 has only a withdrawn type; student 3 has an inactive assignment and one of an
  // unknown type, so neither gets a case.
  for (const auto& c : students_) {
    const auto& s = listed[c.student].as_object();
    const auto found = activeSocialCase(catalog, &s);
    EXPECT_EQ(found ? fields::text(*found, "cas_social_id") : "", c.type) << c.student;
    EXPECT_EQ(index.of(&s), found) << c.student;
  }
}

TEST(SocialCases, CsvBytesAndDocument) {
  const auto catalog = json::parse(kCatalog).as_object();
  const auto rows = socialCaseRows(catalog);
  const auto shown = filterSocialCaseRows(rows, {});
  const auto titles = feeTitles(catalog);
  // The text opens with the UTF-8 byte order mark. A name starting with "=" gets a leading
  // apostrophe so a spreadsheet reads it as text, and a field holding a comma, quote or line break
  // is quoted with its inner quotes doubled.
  EXPECT_EQ(print::csvText(socialCasesCsvRows(shown, titles)),
            "\xEF\xBB\xBF"
            "Élève,Code,Section,Classe,Option,Cas social,Personnel,Fonction,Contraintes,"
            "Observation\n"
            "Kasa Marie,K1,Primaire,6e,,Orphelin,Paul,Préfet,Tous les frais · exempté,Père décédé\n"
            "'=cmd|' /C calc'!A0,\"X,2\",Secondaire,,,Retiré,Jean,—,Aucune,\"a \"\"b\"\";\nc\"");
  EXPECT_EQ(socialCasesCsvName(0), "cas-sociaux-1970-01-01.csv");
  // No year is given, so the document falls back to "Année en cours"; the school's angle brackets
  // must come out as entities.
  const auto doc = socialCasesDocument(shown, titles, {.school = "<École>"}).str();
  EXPECT_NE(doc.find("&lt;École&gt;"), std::string::npos);
  EXPECT_NE(doc.find("Année en cours"), std::string::npos);
  EXPECT_NE(doc.find("size:A4 landscape"), std::string::npos);
  // Without a school logo the application's own goes into the print, which cannot load its files.
  EXPECT_NE(doc.find("<img src=\"data:image/png;base64,"), std::string::npos);
  const auto given =
      socialCasesDocument(shown, titles, {.logoUrl = "https://ecole.test/logo.png"}).str();
  EXPECT_NE(given.find("<img src=\"https://ecole.test/logo.png\""), std::string::npos);
}

}  // namespace
}  // namespace orp::students
