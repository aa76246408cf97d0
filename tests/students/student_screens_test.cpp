/*
 * Renders the list, the dossier and the form straight from a session, a catalog and a fixed date,
 * then searches the HTML for telling fragments. No stores or event loop are involved, since each
 * render function takes all its input in one argument. The permissions in the session decide which
 * actions appear, and the catalog's settings decide whether the social-case block does.
 */
#include "students/dossier_screen.hpp"
#include "students/student_form_screen.hpp"
#include "students/student_list_screen.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::students {
namespace {

// The arguments are spliced into JSON text: permissions must be a whole JSON array, and extraUser,
// if given, must begin with a comma because it follows the name directly.
session::SessionRecord sessionWith(const char* permissions, const char* extraUser = "") {
  return json::parse(std::string(R"({"user":{"name":"A")") + extraUser + R"(,"permissions":)" +
                     permissions +
                     R"(},"school":{"modules":[]},"year":{"id":2,"annee":"2025-2026"}})")
      .as_object();
}

// Searches the raw markup, so special characters must be given in escaped form; putting > and <
// around a word matches an element's whole text.
bool has(const web::Html& h, std::string_view text) {
  return h.str().find(text) != std::string::npos;
}

TEST(StudentListScreen, EmptyCatalogAndRights) {
  const auto viewer = sessionWith(R"(["eleves.voir"])");
  const json::object empty;
  const StudentFilters filters;
  const auto h = renderStudentList({&viewer, empty, filters, 1, {2024, 6, 15}, 1});
  EXPECT_TRUE(has(h, "Aucun élève trouvé."));
  EXPECT_TRUE(has(h, "0 dossier(s) trouvé(s)."));
  EXPECT_FALSE(has(h, "students-pagination"));
  EXPECT_FALSE(has(h, ">Actions<"));
  EXPECT_FALSE(has(h, "Nouvel élève"));

  auto students = json::array();
  // Eleven students are one more than a page of ten holds, and the tag in each name shows whether
  // names are escaped.
  for (int i = 1; i <= 11; ++i)
    students.push_back(json::object{{"id", i}, {"nom", "Élève<b>"}, {"anciennete", "nouveau"}});
  const json::object catalog{{"students", students}};
  const auto manager = sessionWith(R"(["eleves.voir","eleves.gerer"])");
  const auto full = renderStudentList({&manager, catalog, filters, 2, {2024, 6, 15}, 7});
  EXPECT_TRUE(has(full, "students-pagination"));
  EXPECT_TRUE(has(full, "Nouvel élève"));
  EXPECT_TRUE(has(full, R"(data-confirm="Supprimer Élève&lt;b&gt; ?")"));
  // The revision passed to the renderer travels with the delete action.
  EXPECT_TRUE(has(full, R"(data-arg-revision="7")"));
  EXPECT_TRUE(has(full, "student-row-11"));  // page 2 holds the eleventh student
  // The closing quote ends the id, so only row 10 itself would match.
  EXPECT_FALSE(has(full, "student-row-10\""));
  EXPECT_TRUE(has(full, ">É</span>"));  // the avatar initials
  EXPECT_FALSE(has(full, "<b>"));
}

TEST(DossierScreen, NotFoundDatesAndAge) {
  const auto s = sessionWith(R"(["eleves.voir"])");
  // The id does not fit in 32 bits, so it has to be compared at full width. The student has no
  // stored school years, yet the page counts one.
  const auto catalog = json::parse(R"({"students":[{"id":1700000000000,"nom":"A","postnom":"B",
      "date_naissance":"2010-06-15","anciennete":"ancien"}]})")
                           .as_object();
  const auto missing = renderDossier({&s, catalog, "12", {2024, 6, 15}});
  EXPECT_TRUE(has(missing, "Élève introuvable dans le catalogue local."));
  const auto shown = renderDossier({&s, catalog, "1700000000000", {2024, 6, 14}});
  EXPECT_TRUE(has(shown, "Date non renseignée"));
  // The birthday is the next day, so the age is still 13; the last check renders the birthday
  // itself and expects 14.
  EXPECT_TRUE(has(shown, ">13 ans<"));
  EXPECT_TRUE(has(shown, ">1 parcours<"));
  EXPECT_TRUE(has(shown, "orp-chip orange"));
  EXPECT_FALSE(has(shown, "dossier-edit"));
  EXPECT_TRUE(has(renderDossier({&s, catalog, "1700000000000", {2024, 6, 15}}), ">14 ans<"));
}

TEST(StudentFormScreen, ModesAndSocialBlock) {
  const auto s = sessionWith(R"(["eleves.gerer"])");
  const auto catalog = json::parse(R"({"sections":[{"id":2,"section":"Primaire"}],
      "school_settings":{"social_cases_enabled":true},
      "social_cases":[{"id":4,"cas":"Orphelin"},{"id":5,"cas":"Ancien","is_active":false}]})")
                           .as_object();
  auto values = newStudentValues({}, catalog);
  // Marks the student as a social case, so that the choice of types is there to be checked.
  values["cas_id"] = "1";
  const auto h =
      renderStudentForm({&s, catalog, values, nullptr, false, false, false, 3, "2024-06-15", ""});
  EXPECT_TRUE(has(h, "Nouveau dossier"));
  EXPECT_TRUE(has(h, ">Enregistrer<"));
  EXPECT_TRUE(has(h, R"(name="revision" value="3")"));
  EXPECT_TRUE(has(h, "Orphelin"));
  EXPECT_FALSE(has(h, ">Ancien<"));  // inactive types are not offered
  EXPECT_TRUE(has(h, R"(max="2024-06-15")"));
  EXPECT_FALSE(has(h, "Sélectionner la section"));  // a single section is chosen
  const auto off = json::parse(R"({"school_settings":{"social_cases_enabled":false}})").as_object();
  // The values still mark a social case, so only the school's setting can hide the block. The
  // three flags, all true here, bring the edit wording, the camera and the disabled submit button.
  const auto edit =
      renderStudentForm({&s, off, values, nullptr, true, true, true, 4, "2024-06-15", ""});
  EXPECT_TRUE(has(edit, "Mettre à jour"));
  EXPECT_TRUE(has(edit, "student-camera-video"));
  EXPECT_FALSE(has(edit, "Cas social"));  // social cases off for this school
  EXPECT_TRUE(has(edit, R"(id="student-form-submit" disabled)"));
}

}  // namespace
}  // namespace orp::students
