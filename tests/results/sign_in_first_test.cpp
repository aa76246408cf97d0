// Screens that fetch a document from the school server send a session that lost its token
// (a keyring-less restart) to sign in again before asking anything.
#include "results/report_card_screen.hpp"
#include "results/results_screen.hpp"
#include "support/screen_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <functional>

namespace orp::results {
namespace {

namespace json = boost::json;

// User, school and year are all present and only the token is empty, so a redirect points to the
// missing token and not to a missing session.
const char* kSessionWithoutToken = R"({"token":"","deviceUuid":"d",
  "authenticatedAt":"2026-12-01T00:00:00.000Z","user":{"id":1,"name":"Admin"},
  "school":{"id":3,"modules":[]},"year":{"id":2,"annee":"2025-2026"},"years":[]})";

// Both students share section and class, so only the name search can tell them apart.
const char* kCatalog = R"({"sections":[{"id":2,"section":"Primaire"}],
  "classes":[{"id":20,"classe":"6e","section_id":2}],
  "students":[{"id":1,"nom":"Amisi","section_id":2,"classe_id":20},
              {"id":2,"nom":"Bolamba","section_id":2,"classe_id":20}]})";

class SignInFirst : public testing::ScreenFixture {
 protected:
  // The base fixture is set up first, then the stores are opened with this session and catalog.
  void SetUp() override {
    ScreenFixture::SetUp();
    openStores(json::parse(kSessionWithoutToken).as_object(), json::parse(kCatalog).as_object());
  }
  // The parameter named action hides the inherited method, hence the explicit ScreenFixture:: in
  // the call. The "select" argument names the field the event is meant for.
  web::PageEvent select(const char* action, json::object args = {}, json::object fields = {}) {
    args["select"] = "bulletin-eleve";
    return ScreenFixture::action(action, std::move(fields), std::move(args));
  }
};

// The rows share both screens and the session, so each one continues from the state the previous
// one left.
TEST_F(SignInFirst, DocumentScreensAskForSignInBeforeTheServer) {
  ReportCardScreen cards;
  ResultsScreen results;
  std::vector<web::Effect> effects;
  const struct {
    const char* what;
    std::function<void()> act;
    bool sentToSignIn;
  } cases[] = {
      {"the report card field searches the students by name",
       [&] {
         cards.entered(ctx);
         cards.onAction(select(widgets::kSelectToggleAction), ctx, effects);
         // The typed text has blanks and capitals, so finding Bolamba shows that the search
         // ignores both.
         cards.onAction(
             select(widgets::kSelectSearchAction, {}, {{"bulletin-eleve-search", "  BOL "}}), ctx,
             effects);
         const auto html = cards.render(ctx).str();
         EXPECT_NE(html.find(">Bolamba<"), std::string::npos);
         EXPECT_EQ(html.find(">Amisi<"), std::string::npos);
       },
       false},
      {"clearing the student asks the server nothing",
       [&] {
         cards.onAction(select(widgets::kSelectChooseAction, {{"value", ""}}), ctx, effects);
       },
       false},
      {"choosing a student's report card",
       [&] {
         cards.onAction(select(widgets::kSelectChooseAction, {{"value", "2"}}), ctx, effects);
         // No request leaves, so the screen must not show a loading message that would never end.
         EXPECT_EQ(cards.render(ctx).str().find("Chargement du bulletin"), std::string::npos);
       },
       true},
      {"opening the results", [&] { results.entered(ctx); }, true},
  };
  // In this order: once asked, the sign-in stays asked until the user signs in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Redirects pile up in the context, so they are cleared to count only those of the current
    // step.
    ctx.redirects.clear();
    c.act();
    EXPECT_EQ(ctx.redirects,
              c.sentToSignIn ? std::vector<std::string>{"/login"} : std::vector<std::string>{});
    EXPECT_EQ(services.sessions->signInAsked(), c.sentToSignIn);
  }
}

}  // namespace
}  // namespace orp::results
