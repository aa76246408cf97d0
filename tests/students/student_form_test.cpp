// The student screens over real stores: what a form's save writes when the user touched nothing,
// a form whose student left the catalog, and the identity card across a sync's new id.
#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "store/outbox.hpp"
#include "students/identity_card.hpp"
#include "students/student_form_screen.hpp"
#include "students/student_list.hpp"
#include "students/student_list_screen.hpp"
#include "support/screen_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <regex>

namespace orp::students {
namespace {

// A section head restricted to class 11, so the student's own class is not among the choices.
const char* kSession =
    R"({"token":"t","deviceUuid":"d","authenticatedAt":"2026-12-01T00:00:00.000Z",
  "user":{"id":1,"name":"Chef","permissions":["eleves.gerer"],"classe_ids":[11]},
  "school":{"id":3,"modules":[]},"year":{"id":2,"annee":"2025-2026"},"years":[]})";

// Every stored value below is one the form's choices do not offer.
const char* kCatalog = R"({
  "sections":[{"id":1,"section":"Humanités"}],
  "classes":[{"id":10,"classe":"1re A","section_id":1},{"id":11,"classe":"1re B","section_id":1}],
  "options":[{"id":51,"option":"Scientifique","section_id":1}],
  "indices":[{"id":61,"indice":"B"}],
  "etats":[{"id":1,"etat":"Actif"}],
  "families":[{"id":81,"nom_famille":"Autre","code":"F-81"}],
  "social_cases":[{"id":7,"cas":"Réfugié","is_active":false}],
  "users":[{"id":70,"name":"Paul"}],
  "students":[{"id":40,"uuid":"u-40","nom":"KASA","postnom":"MBO","sexe":"F","section_id":1,
    "section":"Humanités","classe_id":10,"classe":"1re A","option_id":50,"option":"Littéraire",
    "indice_id":60,"indice":"A","etat_id":9,"etat":"Exclu","anciennete":"Ancien",
    "famille_id":80,"famille":"Kasa","date_naissance":"08/05/2014","cas_id":1,
    "social_case_type_id":7,"social_case_personnel_user_id":99,
    "social_case_personnel":"Ancien préfet","code":"EL-40"}],
  "student_social_cases":[],
  "school_settings":{"social_cases_enabled":true,"family_payments_enabled":true}})";

// What the page posts for this markup, as a browser does: each enabled select's selected option
// (else its first), each enabled input's value; disabled controls are not sent.
json::object postedFields(const std::string& html) {
  json::object out;
  static const std::regex select(R"re(<select ([^>]*)>(.*?)</select>)re");
  static const std::regex name(R"re(name="([^"]*)")re");
  static const std::regex option(R"re(<option value="([^"]*)"( selected)?)re");
  for (std::sregex_iterator it(html.begin(), html.end(), select), end; it != end; ++it) {
    const auto attributes = (*it)[1].str();
    std::smatch n;
    if (attributes.find("disabled") != std::string::npos || !std::regex_search(attributes, n, name))
      continue;
    const auto options = (*it)[2].str();
    std::string chosen, first;
    bool any = false;
    for (std::sregex_iterator o(options.begin(), options.end(), option); o != end; ++o) {
      if (!any) first = (*o)[1].str(), any = true;
      if ((*o)[2].matched) chosen = (*o)[1].str();
    }
    out[n[1].str()] = chosen.empty() ? first : chosen;
  }
  static const std::regex input(R"re(<input ([^>]*)>)re");
  static const std::regex value(R"re(value="([^"]*)")re");
  for (std::sregex_iterator it(html.begin(), html.end(), input), end; it != end; ++it) {
    const auto attributes = (*it)[1].str();
    std::smatch n, v;
    if (attributes.find("disabled") != std::string::npos ||
        attributes.find("type=\"file\"") != std::string::npos ||
        !std::regex_search(attributes, n, name))
      continue;
    out[n[1].str()] = std::regex_search(attributes, v, value) ? v[1].str() : std::string();
  }
  return out;
}

class StudentFormSave : public testing::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    openStores(json::parse(kSession).as_object(), json::parse(kCatalog).as_object());
    ctx.routeParams = {{"id", "40"}};
  }
  const json::object& stored() {
    return catalog::Catalog(services.catalog->catalog())
        .students()
        .find(catalog::Id(ctx.routeParams["id"]))
        ->record();
  }
};

// Saving a form the user did not touch keeps every stored value, including those the choices
// no longer offer: a withdrawn social-case type, a class the user may not choose, a state, an
// option, an index, a family and a staff member the catalog lacks, and a date the field could
// not show.
TEST_F(StudentFormSave, AnUntouchedFormSavesTheStudentUnchanged) {
  const auto before = stored();
  StudentFormScreen screen;
  screen.entered(ctx);
  const auto html = screen.render(ctx).str();
  EXPECT_NE(html.find("<option value=\"7\" selected>Réfugié (retiré)</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"99\" selected>Ancien préfet</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"10\" selected>1re A</option>"), std::string::npos);
  std::vector<web::Effect> effects;
  ASSERT_TRUE(screen.onAction(action(kFormSaveAction, postedFields(html)), ctx, effects));
  settle();
  EXPECT_TRUE(effects.empty()) << (effects.empty() ? "" : json::serialize(effects[0].value));
  EXPECT_EQ(ctx.redirects, std::vector<std::string>{"/eleves"});
  const auto& after = stored();
  for (const auto* key :
       {"etat_id", "anciennete", "section_id", "classe_id", "option_id", "indice_id", "famille_id",
        "social_case_type_id", "social_case_personnel_user_id", "social_case_personnel",
        "date_naissance", "sexe", "code"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(fields::sameText(after.if_contains(key), before.if_contains(key)))
        << fields::text(after, key) << " was " << fields::text(before, key);
  }
}

// A student that left the catalog while its form was open is not enrolled again by the save.
TEST_F(StudentFormSave, AFormWhoseStudentLeftTheCatalogEnrolsNoOne) {
  StudentFormScreen screen;
  screen.entered(ctx);
  const auto html = screen.render(ctx).str();
  ASSERT_TRUE(run(services.catalog->deleteStudent(json::value(40))));
  const auto rows = run(store::Outbox(db).countWaiting()).value();
  std::vector<web::Effect> effects;
  ASSERT_TRUE(screen.onAction(action(kFormSaveAction, postedFields(html)), ctx, effects));
  settle();
  EXPECT_TRUE(ctx.redirects.empty());
  EXPECT_TRUE(listOf(services.catalog->catalog(), "students").empty());
  EXPECT_EQ(run(store::Outbox(db).countWaiting()).value(), rows);
  EXPECT_NE(screen.render(ctx).str().find(std::string(store::kStudentGoneMessage)),
            std::string::npos);
}

// What the form does not offer is never taken from a post, which the page may send with any
// value: a section head posting another section (its select is disabled) or a class outside
// their classes enrolled a student there.
TEST_F(StudentFormSave, ASectionHeadEnrolsOnlyWhereTheFormOffers) {
  auto catalog = json::parse(kCatalog).as_object();
  catalog["sections"].as_array().push_back(json::parse(R"({"id":2,"section":"Primaire"})"));
  catalog["classes"].as_array().push_back(json::parse(R"({"id":20,"classe":"6e","section_id":2})"));
  ASSERT_TRUE(run(services.catalog->setCatalog(std::move(catalog))));
  auto head = *services.sessions->session();
  head["user"].as_object()["is_chef_section"] = true;
  head["user"].as_object()["section_id"] = 1;
  ASSERT_TRUE(run(services.sessions->setSession(std::move(head))));
  ctx.routeParams.clear();  // /eleves/nouveau
  const struct {
    const char* section;
    const char* classe;
  } posts[] = {{"2", "20"}, {"1", "10"}};  // another section; a class not among the user's
  for (const auto& p : posts) {
    SCOPED_TRACE(std::string(p.section) + "/" + p.classe);
    StudentFormScreen screen;
    screen.entered(ctx);
    auto fields = postedFields(screen.render(ctx).str());
    fields["nom"] = "INTRUS";
    fields["postnom"] = "X";
    fields["sexe"] = "M";
    std::vector<web::Effect> effects;
    ASSERT_TRUE(screen.onAction(
        action(kFormFieldAction, {{"section_id", p.section}}, {{"key", "section_id"}}), ctx,
        effects));
    fields["section_id"] = p.section;
    fields["classe_id"] = p.classe;
    ASSERT_TRUE(screen.onAction(action(kFormSaveAction, fields), ctx, effects));
    settle();
    for (const auto student : catalog::Catalog(services.catalog->catalog()).students()) {
      if (student.nom() != "INTRUS") continue;
      EXPECT_EQ(student.sectionId(), std::string("1"));
      EXPECT_NE(student.classId(), std::string(p.classe));
    }
  }
}

// The card dialog stays on its student when a sync gives it the server's id (it closed by
// itself, and "Imprimer" printed nothing), and closes when a sync withdraws the right.
TEST_F(StudentFormSave, TheCardFollowsItsStudentToTheServersId) {
  StudentListScreen screen;
  screen.entered(ctx);
  std::vector<web::Effect> effects;
  ASSERT_TRUE(screen.onAction(action(kCardOpenAction, {}, {{"id", "40"}}), ctx, effects));
  store::IdMaps maps;
  maps.add("eleve", 40, 57);
  ASSERT_TRUE(run(services.catalog->remapIds(maps)));
  EXPECT_NE(screen.render(ctx).str().find("id=\"student-card-name\""), std::string::npos);
  ASSERT_TRUE(screen.onAction(action(kCardPrintAction), ctx, effects));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_NE(std::string(effects[0].value.at("html").as_string()).find("KASA"), std::string::npos);

  // A sync that withdraws the card right closes the dialog: it still exported and printed.
  auto withdrawn = *services.sessions->session();
  withdrawn["user"].as_object()["permissions"] = json::array{"eleves.voir"};
  ASSERT_TRUE(run(services.sessions->setSession(std::move(withdrawn))));
  EXPECT_EQ(screen.render(ctx).str().find("id=\"student-card-name\""), std::string::npos);
  effects.clear();
  ASSERT_TRUE(screen.onAction(action(kCardPrintAction), ctx, effects));
  ASSERT_TRUE(screen.onAction(action(kCardPngAction), ctx, effects));
  EXPECT_TRUE(effects.empty());
}

}  // namespace
}  // namespace orp::students
