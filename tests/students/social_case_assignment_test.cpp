// A student's social case made, changed and ended through the student form, read back as the
// social cases screen lists it.
#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "store/outbox.hpp"
#include "students/social_case_list.hpp"
#include "students/social_cases_screen.hpp"
#include "students/student_form_screen.hpp"
#include "students/student_list.hpp"
#include "students/student_record.hpp"
#include "support/screen_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::students {
namespace {

const char* kSession =
    R"({"token":"t","deviceUuid":"d","authenticatedAt":"2026-12-01T00:00:00.000Z",
  "user":{"id":1,"name":"Admin","permissions":["eleves.gerer"]},"school":{"id":3,"modules":[]},
  "year":{"id":2,"annee":"2025-2026"},"years":[]})";

// The student starts without a social case, so every listed row comes from a save. Type 7 is
// inactive, and users 71 and 72 lack a name, which exercises the fallbacks of the staff list.
const char* kCatalog = R"({
  "sections":[{"id":1,"section":"Primaire"}],
  "classes":[{"id":10,"classe":"1re A","section_id":1}],
  "fees":[{"id":3,"intitule":"Minerval"}],
  "social_cases":[
    {"id":5,"cas":"Orphelin","description":"Parents décédés.",
     "constraints":[{"frais_scope":"all","mode":"percent","percent":12.5}]},
    {"id":6,"cas":"Indigent","constraints":[{"frais_id":3,"mode":"exempt"}]},
    {"id":7,"cas":"Retiré","is_active":false}],
  "users":[{"id":70,"name":"Paul","fonction":"Préfet"},{"id":71,"email":"anne@ecole.test"},
           {"id":72}],
  "students":[{"id":40,"nom":"KASA","postnom":"MBO","sexe":"F","section_id":1,"section":"Primaire",
               "classe_id":10,"classe":"1re A","code":"EL-40"}],
  "student_social_cases":[],
  "school_settings":{"social_cases_enabled":true}})";

class SocialCaseAssignment : public testing::ScreenFixture {
 protected:
  // The route's id makes the form open on student 40 with the fields already filled, which is why
  // the steps below send only what they change.
  void SetUp() override {
    ScreenFixture::SetUp();
    openStores(json::parse(kSession).as_object(), json::parse(kCatalog).as_object());
    ctx.routeParams = {{"id", "40"}};
  }

  // Each row as "student|type|staff|observation", in list order.
  std::string listed() {
    // Reads the rows from the catalog in the store rather than from the form, so a change that was
    // never saved cannot appear here. An empty string means no case is listed.
    std::string out;
    for (const auto& r : socialCaseRows(services.catalog->catalog())) {
      if (!out.empty()) out += '\n';
      out += fields::text(*r.student, "id") + '|' + r.socialCaseName + '|' + r.personnelName + '|' +
             r.notes;
    }
    return out;
  }

  std::size_t waiting() { return run(store::Outbox(db).countWaiting()).value(); }
};

TEST_F(SocialCaseAssignment, MadeChangedAndEndedFromTheForm) {
  // The steps build on each other and their order matters: each starts from what the previous ones
  // saved. The third sends no "cas_id", for instance, because the second already stored it as 1.
  const struct {
    const char* step;
    std::vector<std::pair<const char*, const char*>> changes;  // in the order the user makes them
    const char* message;                                       // the alert, or "" when saved
    const char* listed;
  } steps[] = {
      {"Oui without a type", {{"cas_id", "1"}}, "Sélectionnez le type de cas social.", ""},
      {"made with a staff member and an observation",
       {{"cas_id", "1"},
        {"social_case_type_id", "5"},
        {"social_case_personnel_user_id", "70"},
        {"social_case_notes", "Père décédé"}},
       "",
       "40|Orphelin|Paul|Père décédé"},
      {"changed: other type, staff member removed, new observation",
       {{"social_case_type_id", "6"},
        {"social_case_personnel_user_id", ""},
        {"social_case_notes", "Suivi"}},
       "",
       "40|Indigent||Suivi"},
      {"a required field stops the save",
       {{"nom", ""}, {"social_case_notes", "Perdu"}},
       "Nom, postnom, sexe, section et classe sont obligatoires.",
       "40|Indigent||Suivi"},
      {"ended", {{"cas_id", "0"}}, "", ""},
  };
  // Counted from what is waiting at the start, so the checks concern only the rows added by these
  // steps.
  std::size_t saves = waiting();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    // A new screen for each step drops the unsaved input of a refused one and fills the form again
    // from the store.
    StudentFormScreen screen;
    // The context is shared by all the steps; a redirect left from an earlier save would fail the
    // check that a refused save goes nowhere.
    ctx.redirects.clear();
    screen.entered(ctx);
    std::vector<web::Effect> effects;
    for (const auto& [key, value] : s.changes)
      ASSERT_TRUE(
          screen.onAction(action(kFormFieldAction, {{key, value}}, {{"key", key}}), ctx, effects));
    // The action counts as handled even when the save is refused, so the outcome has to be read
    // from the effects, the redirects and the stores, once settle() has run.
    ASSERT_TRUE(screen.onAction(action(kFormSaveAction, {{"revision", "1"}}), ctx, effects));
    settle();
    if (*s.message) {
      // Must stop the test when it fails, since the next line indexes the first effect.
      ASSERT_EQ(effects.size(), 1u);
      EXPECT_EQ(effects[0].value.at("text"), s.message);
      EXPECT_TRUE(ctx.redirects.empty());
    } else {
      EXPECT_TRUE(effects.empty());
      EXPECT_EQ(ctx.redirects, std::vector<std::string>{"/eleves"});
      ++saves;  // one `eleve` row per save carries the case to the server
    }
    // After a refused save the list must be as before: "Perdu" never replaces "Suivi".
    EXPECT_EQ(listed(), s.listed);
    // A refused save queues nothing, and a successful one adds a single row even though it changes
    // both the student and the case. Over the five steps the count rises by three.
    EXPECT_EQ(waiting(), saves);
  }
  const auto found =
      catalog::Catalog(services.catalog->catalog()).students().find(catalog::Id("40"));
  ASSERT_TRUE(found);
  const auto* student = &found->record();
  // The form sent the text "0", but the record holds the number. The type is cleared to null
  // instead of keeping 6 from the earlier step, and at() requires both keys to be present.
  EXPECT_EQ(student->at("cas_id"), 0);
  EXPECT_TRUE(student->at("social_case_type_id").is_null());
}

TEST_F(SocialCaseAssignment, TheFormShowsTheChosenTypeAndEveryStaffMember) {
  StudentFormScreen screen;
  screen.entered(ctx);
  std::vector<web::Effect> effects;
  for (const auto& [key, value] : {std::pair{"cas_id", "1"}, {"social_case_type_id", "5"}})
    screen.onAction(action(kFormFieldAction, {{key, value}}, {{"key", key}}), ctx, effects);
  // Rendered without a save, so the page has to follow the choices still held by the screen.
  const auto html = screen.render(ctx).str();
  for (const auto* shown :
       {"<strong>Orphelin</strong>", "<p>Parents décédés.</p>",
        "<li>Tous les frais · paie 12,5 %</li>", ">Aucun personnel<", ">Paul<", ">anne@ecole.test<",
        ">Utilisateur #72<", "placeholder=\"Ex : enfant pris en charge par un personnel.\""})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  EXPECT_EQ(html.find(">Retiré<"), std::string::npos) << "a withdrawn type is not offered";
}

// No student has a social case here, so the filter choices must come from the catalog's sections
// and classes and not from the listed rows.
TEST_F(SocialCaseAssignment, TheListFiltersNameSectionsAndClasses) {
  SocialCasesScreen screen;
  screen.entered(ctx);
  const auto html = screen.render(ctx).str();
  // The only section is chosen and fixed; its classes are offered by name.
  for (const auto* shown : {">Primaire</option>", ">1re A</option>"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
}

}  // namespace
}  // namespace orp::students
