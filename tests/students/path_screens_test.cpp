/*
 * Feeds small JSON students to the school path and identity card code and compares the text that
 * comes out. The path tests build rows with buildSchoolPath, then read them through pathStatus,
 * currentRow and the CSV writer, and also render the screen and the document from a session and a
 * catalog. The card tests read derived values from cardValues and search the HTML that
 * writeCardDialog adds to a web::Html. Each test makes its own inputs, so their order does not
 * matter.
 */
#include "print/csv.hpp"
#include "students/dossier_screen.hpp"
#include "students/identity_card.hpp"
#include "students/school_path_screen.hpp"
#include "students/student_panels.hpp"
#include "support/time_zone.hpp"
#include "web/html.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <cstdlib>
#include <ctime>
#include <string>

namespace orp::students {
namespace {

// Expected rows are flattened into joined strings, so that one comparison checks their number,
// order and content together.
struct CurrentCase {
  const char* name;
  const char* student;
  const char* yearName;
  const char* yearId;
  const char* order;     // annee of each row, joined by "|"
  const char* statuses;  // status of each row, joined by "|"
  int current;           // index of currentRow
};

TEST(SchoolPathScreen, OrderingCurrentYearAndStatuses) {
  // Ids may be numbers or text: 3, 1 and "2" sort as 1, 2, 3 and give A|B|C, and the year id "2"
  // picks B. With an empty year id two rows can be current at once, A by its name and B as the
  // last entry.
  const CurrentCase cases[] = {
      {"ids 3 1 2, the year by id",
       R"({"parcours":[{"annee":"C","annee_id":3},{"annee":"A","annee_id":1},
           {"annee":"B","annee_id":"2"}]})",
       "B", "2", "A|B|C", "Historique|En cours|Historique", 1},
      {"no entry has the year's id: none current, the last one shown",
       R"({"parcours":[{"annee":"A","annee_id":1},{"annee":"B","annee_id":2}]})", "Z", "9", "A|B",
       "Historique|Historique", 1},
      {"without a year id, the name or the last entry",
       R"({"parcours":[{"annee":"A","annee_id":1},{"annee":"B","annee_id":2}]})", "A", "", "A|B",
       "En cours|En cours", 0},
      {"an entry without annee_id sorts first and is not current while the year has an id",
       R"({"parcours":[{"annee":"B","annee_id":2},{"annee":"Form"}]})", "Form", "2", "Form|B",
       "Historique|En cours", 1},
      {"same class twice, neither finished: the first failed",
       R"({"parcours":[{"annee":"A","annee_id":1,"classe_id":5},
           {"annee":"B","annee_id":2,"classe_id":5}]})",
       "B", "2", "A|B", "Échoué|En cours", 1},
      {"same class twice, the first finished",
       R"({"parcours":[{"annee":"A","annee_id":1,"classe_id":5,"is_finished":true},
           {"annee":"B","annee_id":2,"classe_id":5}]})",
       "B", "2", "A|B", "Terminé|En cours", 1},
      {"no path: the selected year from the student's own class",
       R"({"classe":"6e","section":"Primaire"})", "2025", "4", "2025", "En cours", 0},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message; the EXPECT checks carry on, so one failing case does
    // not hide the next.
    SCOPED_TRACE(c.name);
    // The parsed student is a temporary that is gone after this statement, so the rows must own
    // the text read from them below.
    const auto rows = buildSchoolPath(json::parse(c.student).as_object(), c.yearName, c.yearId);
    std::string order, statuses;
    for (const auto& r : rows) {
      order += (order.empty() ? "" : "|") + r.annee;
      // The conversion gives + a std::string operand, as the separator is a plain const char*.
      statuses += (statuses.empty() ? "" : "|") + std::string(pathStatus(r));
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(statuses, c.statuses);
    // Pointer subtraction gives the index, so currentRow must return the address of an element of
    // rows. It does so even when no row is current (the last one, index 1 in the second case) and
    // takes the first when two are (index 0 in the third).
    EXPECT_EQ(currentRow(rows) - rows.data(), c.current);
    // No case carries a percentage, so the label depends on isCurrent alone.
    for (const auto& r : rows)
      EXPECT_EQ(r.percentageLabel, r.isCurrent ? "en cours..." : "Non disponible");
  }
}

TEST(SchoolPathScreen, CsvBytes) {
  // The values exercise the CSV rules: a leading = gets an apostrophe so that a spreadsheet does
  // not read a formula, a comma or line break puts the field in quotes, and inner quotes are
  // doubled. The string is raw, so the JSON parser is what decodes \" and \n.
  const auto student = json::parse(R"({"id":7,"parcours":[
      {"annee":"2024","annee_id":1,"classe":"=cmd|' /C calc'!A0","section":"a,b"},
      {"annee":"2025","annee_id":2,"classe":"say \"hi\"\nbye","code":"X1"}]})")
                           .as_object();
  const auto rows = buildSchoolPath(student, "2025", "2");
  EXPECT_EQ(schoolPathCsvName("7"), "parcours-eleve-7.csv");
  // The byte-order mark needs a literal of its own: joined to "Année", the escape \xBF would take
  // in the A, which is a hex digit.
  EXPECT_EQ(print::csvText(schoolPathCsvRows(rows)),
            "\xEF\xBB\xBF"
            "Année scolaire,Classe,Section,Option,Indice,Code,Pourcentage général,Statut\n"
            "2024,'=cmd|' /C calc'!A0,\"a,b\",-,-,-,Non disponible,Historique\n"
            "2025,\"say \"\"hi\"\"\nbye\",-,-,-,X1,en cours...,En cours");
}

TEST(SchoolPathScreen, RenderAndDocument) {
  const auto session =
      json::parse(R"({"user":{"permissions":["eleves.voir"]},"year":{"id":2,"annee":"2025"}})")
          .as_object();
  const auto catalog = json::parse(R"({"students":[{"id":7,"nom":"<b>Kasa</b>","parcours":[
      {"annee":"2025","annee_id":2,"classe":"6e"}]}]})")
                           .as_object();
  const auto screen = renderSchoolPath({&session, catalog, "7"}).str();
  EXPECT_NE(screen.find("&lt;b&gt;Kasa"), std::string::npos);
  EXPECT_NE(screen.find("1 année(s)"), std::string::npos);
  EXPECT_NE(screen.find("Option non renseignée"), std::string::npos);
  // The session grants eleves.voir only, so the edit action must not be offered.
  EXPECT_EQ(screen.find("Modifier le dossier"), std::string::npos);
  const auto doc = schoolPathDocument({&session, catalog, "7"}).str();
  // Searching backwards from position 0 can match only at the very start, so nothing may come
  // before the doctype.
  EXPECT_EQ(doc.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(doc.find("<title>Parcours</title>"), std::string::npos);
  // An id that is not in the catalog must still render a page, with the not-found message.
  EXPECT_NE(renderSchoolPath({&session, catalog, "8"}).str().find(kStudentNotFound),
            std::string::npos);
}

}  // namespace
}  // namespace orp::students

namespace orp::students {
namespace {

struct CardCase {
  const char* name;
  const char* student;
  const char* school;
  const char* year;
  const char* field;  // which derived value
  const char* want;
};

// Lets the table name a value by text. Paired values are joined with "|", so "—|—" checks both the
// birth date and the place.
std::string derived(const CardValues& v, std::string_view field) {
  if (field == "guardian") return v.guardian;
  if (field == "logo") return v.logoLetters;
  if (field == "sexe") return v.sexe;
  if (field == "status") return v.status;
  if (field == "section") return v.sectionOption;
  if (field == "classe") return v.classe;
  if (field == "year") return v.year + "|" + v.expiry;
  if (field == "born") return v.bornOn + "|" + v.place;
  if (field == "file") return v.fileName;
  // No case expects "?", so a misspelled field name fails instead of passing unnoticed.
  return "?";
}

TEST(IdentityCard, DerivedValues) {
  // The logo takes the first three unaccented letters in capitals: "École La Victoire" skips É and
  // gives COL, while "2024 123" has none and falls back to ECO.
  const CardCase cases[] = {
      {"guardian parts joined", R"({"tuteur_nom":"Kasa","tuteur_prenom":"Marie"})", "S", "",
       "guardian", "Kasa Marie"},
      {"no guardian", "{}", "S", "", "guardian", "—"},
      {"accented capital is not a letter", "{}", "École La Victoire", "", "logo", "COL"},
      {"digits only", "{}", "2024 123", "", "logo", "ECO"},
      {"F", R"({"sexe":"F"})", "S", "", "sexe", "Féminin"},
      {"M", R"({"sexe":"M"})", "S", "", "sexe", "Masculin"},
      {"empty sexe", R"({"sexe":""})", "S", "", "sexe", "—"},
      {"status whatever the etat", R"({"etat":"Exclu"})", "S", "", "status", "Actif"},
      {"section and option", R"({"section":"Scientifique","option":"Bio"})", "S", "", "section",
       "Scientifique / Bio"},
      {"section alone", R"({"section":"Primaire"})", "S", "", "section", "Primaire"},
      {"no section", "{}", "S", "", "section", "Non assignée"},
      {"no class", "{}", "S", "", "classe", "Non assignée"},
      {"no year", "{}", "S", "", "year", "Non définie|N/A"},
      {"year", "{}", "S", "2025-2026", "year", "2025-2026|2025-2026"},
      {"birth", R"({"date_naissance":"2012-03-04","lieu_naissance":"Goma"})", "S", "", "born",
       "04/03/2012|Goma"},
      {"no birth", "{}", "S", "", "born", "—|—"},
      {"file name", R"({"nom":"Kasa"})", "S", "", "file", "carte-Kasa.png"},
      {"no nom", "{}", "S", "", "file", "carte-eleve.png"},
      {"a slash in the name is a dash", R"({"nom":"KABILA/MUTOMBO"})", "S", "", "file",
       "carte-KABILA-MUTOMBO.png"},
      {"a path in the name stays one base name", R"({"nom":"../../etc/x"})", "S", "", "file",
       "carte-.-etc-x.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto student = json::parse(c.student).as_object();
    const CardInputs in{student, c.school, "", "", c.year};
    EXPECT_EQ(derived(cardValues(in), c.field), c.want);
  }
}

// A birth date stored with a time is a calendar day: west of UTC it was shown a day early (on
// the card and in the dossier), beside an age counted from the right day.
TEST(IdentityCard, ABirthDateStoredWithATimeKeepsItsDayWestOfUtc) {
  // Midnight UTC on 15 June is 19:00 on 14 June here, so converting to local time would print
  // 14/06/2010. The object is named so that it lasts through both checks.
  const testing::TimeZone zone("EST5");  // New York's winter: five hours behind UTC
  const auto student =
      json::parse(R"({"date_naissance":"2010-06-15T00:00:00.000000Z","lieu_naissance":"Goma"})")
          .as_object();
  const CardInputs in{student, "S", "", "", ""};
  EXPECT_EQ(cardValues(in).bornOn, "15/06/2010");
  EXPECT_EQ(birthLine(catalog::Student(student)), "15/06/2010 à Goma");
}

TEST(IdentityCard, QrDrawnLocallyOrAbsent) {
  const auto coded = json::parse(R"({"nom":"<Kasa>","code":"EL/2025 01"})").as_object();
  web::Html h;
  writeCardDialog(h, {coded, "École", "", "", "2025"});
  // A data: source carries the image inside the page, so showing it needs no request.
  EXPECT_NE(h.str().find("src=\"data:image/svg+xml;base64,"), std::string::npos);
  EXPECT_NE(h.str().find("&lt;Kasa&gt;"), std::string::npos) << "the name is escaped";
  EXPECT_NE(h.str().find("Matricule"), std::string::npos);
  EXPECT_NE(h.str().find("data-escape"), std::string::npos);
  const auto bare = json::parse(R"({"nom":"Kasa"})").as_object();
  // A second writer is needed because the first already holds "Matricule", which must be absent
  // from a card without a code.
  web::Html none;
  writeCardDialog(none, {bare, "1234", "", "", ""});
  EXPECT_NE(none.str().find("<span>Code</span><span>absent</span>"), std::string::npos);
  EXPECT_EQ(none.str().find("Matricule"), std::string::npos);
  EXPECT_NE(none.str().find(">ECO<"), std::string::npos);
}

}  // namespace
}  // namespace orp::students
