/*
 * Checks the application's route table and the guards that decide whether a screen is shown. A
 * path is resolved to a pattern and its parameters, then decideRoute weighs the session view and
 * the session's permissions and modules to give a route to show or a redirect. The guards are also
 * called alone, with views built by hand, so their answers do not depend on the table.
 */
#include "app/route_table.hpp"
#include "web/router.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::shell {
namespace {

// Every screen about one student follows it when a sync renumbers it; a path filled back from a
// pattern keeps each value in its one segment.
TEST(Routes, StudentScreensFollowTheirRecord) {
  // Runs over the whole table, so a new pattern with ":id" fails here until its recordList is
  // "students", and a pattern without it must leave recordList empty.
  for (const auto& spec : app::appRouter().specs()) {
    const bool aboutOne = std::string_view(spec.pattern).find(":id") != std::string_view::npos;
    EXPECT_EQ(spec.recordList, aboutOne ? "students" : "") << spec.pattern;
  }
  EXPECT_EQ(web::fillPattern("/eleves/:id/dossier", {{"id", "501"}}), "/eleves/501/dossier");
  // An unescaped "/" would split the id into two segments and match another pattern or none. It is
  // written as %2F, the space as %20, and resolve decodes both, so the id survives the round trip.
  const auto odd = web::fillPattern("/eleves/:id/dossier", {{"id", "a/b c"}});
  EXPECT_EQ(odd, "/eleves/a%2Fb%20c/dossier");
  EXPECT_EQ(app::appRouter().resolve(odd)->params.at("id"), "a/b c");
}

TEST(Routes, MatchingAndAccess) {
  const auto session = boost::json::parse(R"({"user":{"permissions":["eleves.voir"]},
      "school":{"modules":["paiements"]},"year":{"id":1}})")
                           .as_object();
  // The view passes the session checks, so the refusals below come from the path itself or from
  // what the session grants.
  SessionView usable{.hydrating = false, .hasSession = true, .online = true, .hasYear = true};
  const struct {
    const char* path;
    const char* outcome;  // "show:<pattern>" or the redirect target
  } cases[] = {
      {"/login", "/home"},
      {"/annee-scolaire", "show:/annee-scolaire"},
      {"/home", "show:/home"},
      {"/eleves", "/home"},  // module pedagogique is off
      {"/eleves/cas-sociaux", "show:/eleves/cas-sociaux"},
      {"/eleves/nouveau", "/home"},
      {"/eleves/57/dossier", "/home"},
      {"/paiements", "/home"},
      {"/bulletins", "/home"},
      {"/synchronisation", "show:/synchronisation"},  // every signed-in user
      {"/", "/login"},
      {"/nulle-part", "/login"},
      {"/eleves/57", "/login"},
  };
  // One call gives one step, not the final page: "/" gives "/login", and "/login" with this same
  // session gives "/home". Unknown paths also go to "/login".
  for (const auto& c : cases) {
    const auto decision = decideRoute(app::appRouter(), c.path, usable, &session);
    const std::string got = decision.outcome == GuardOutcome::Show
                                ? "show:" + std::string(decision.route->spec->pattern)
                                : std::string(redirectTarget(decision.outcome));
    EXPECT_EQ(got, c.outcome) << c.path;
  }
  EXPECT_EQ(app::appRouter().resolve("/eleves/nouveau")->spec->pattern, "/eleves/nouveau");
  // The id stays text from path to parameter; this 13-digit value would not fit in a 32-bit
  // integer.
  EXPECT_EQ(app::appRouter().resolve("/eleves/1734000000000/paiements")->params.at("id"),
            "1734000000000");
}

TEST(Routes, GuardsWithTheConnectivityOfTheMoment) {
  // An offline session of 10 days is inside the 30-day window, one of 31 days is not.
  const struct {
    SessionView view;
    GuardOutcome guarded;
    // The three answers must agree, or the redirects would loop: where guarded is ToLogin, this
    // one is Show, and where this one is ToHome, guarded is Show.
    GuardOutcome login;
    // A session without a year is sent to the year page, so this guard must answer Show there.
    GuardOutcome year;
  } cases[] = {
      {{.hydrating = true}, GuardOutcome::Loading, GuardOutcome::Loading, GuardOutcome::Loading},
      {{.hydrating = false, .hasSession = false},
       GuardOutcome::ToLogin,
       GuardOutcome::Show,
       GuardOutcome::ToLogin},
      {{.hydrating = false,
        .hasSession = true,
        .online = false,
        .offlineAuthAllowed = true,
        .hasYear = true},
       GuardOutcome::Show,
       GuardOutcome::ToHome,
       GuardOutcome::Show},
      {{.hydrating = false,
        .hasSession = true,
        .online = false,
        .offlineAuthAllowed = false,
        .hasYear = true},
       GuardOutcome::ToLogin,
       GuardOutcome::Show,
       GuardOutcome::Show},
      {{.hydrating = false,
        .hasSession = true,
        .online = true,
        .offlineAuthAllowed = false,
        .hasYear = true},
       GuardOutcome::Show,
       GuardOutcome::ToHome,
       GuardOutcome::Show},
      {{.hydrating = false, .hasSession = true, .online = true, .hasYear = false},
       GuardOutcome::ToYear,
       GuardOutcome::ToYear,
       GuardOutcome::Show},
      // Restored without its token and sent to sign in again: the local data stays open and the
      // sign-in stays reachable.
      {{.hydrating = false,
        .hasSession = true,
        .online = true,
        .hasYear = true,
        .signInAsked = true},
       GuardOutcome::Show,
       GuardOutcome::Show,
       GuardOutcome::Show},
  };
  // The rows have no name, so a failure prints the index, counted from 0. Rows 3 and 4 differ only
  // in being online: a refused offline session goes to sign-in in row 3 but is shown in row 4.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(sessionGuard(c.view), c.guarded) << i;
    EXPECT_EQ(loginGuard(c.view), c.login) << i;
    EXPECT_EQ(yearGuard(c.view), c.year) << i;
  }
}

}  // namespace
}  // namespace orp::shell
