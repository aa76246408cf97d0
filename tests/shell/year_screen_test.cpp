/*
 * Covers choosing a school year: searching the list, finding a year by its id, and continuing with
 * the chosen one while offline. The offline test boots real services in a temporary folder and
 * stores a session, then drives the screen through entered, onAction and render as a page would.
 */
#include "shell/year_screen.hpp"

#include "shell/boot.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::shell {
namespace {

// The search ignores outer spaces and letter case, accented letters included, and matches any part
// of the name. An empty search keeps year 6, which has no annee.
TEST(YearScreen, SearchKeepsServerOrder) {
  const auto years = boost::json::parse(R"([{"id":3,"annee":"2024-2025"},
      {"id":4,"annee":"2025-2026"},{"id":5,"annee":"Année PILOTE"},{"id":6}])")
                         .as_array();
  const struct {
    const char* search;
    std::vector<long long> ids;
  } cases[] = {
      {"", {3, 4, 5, 6}}, {"2025", {3, 4}}, {"  2026 ", {4}}, {"ANNÉE pilote", {5}}, {"1999", {}},
  };
  for (const auto& c : cases) {
    std::vector<long long> ids;
    for (const auto* year : visibleYears(years, c.search)) ids.push_back(year->at("id").as_int64());
    EXPECT_EQ(ids, c.ids) << '"' << c.search << '"';
  }
  // Compares addresses, because findYear returns a pointer into the given array and not a copy.
  // The id comes as text although the list holds numbers.
  EXPECT_EQ(findYear(years, "4"), &years[1].as_object());
  EXPECT_EQ(findYear(years, "7"), nullptr);
}

}  // namespace
}  // namespace orp::shell

namespace orp::shell {
namespace {

// Reports no connection and records redirects. It keeps a reference to the services, so they must
// outlive it.
class OfflineContext : public ScreenContext {
 public:
  OfflineContext(Executor executor, Services& services)
      : executor_(std::move(executor)), services_(services) {}
  Executor executor() const override { return executor_; }
  Services& services() const override { return services_; }
  bool online() const override { return false; }
  const RouteParams& params() const override { return params_; }
  void requestRerender() override {}
  void redirect(std::string path) override { redirects.push_back(std::move(path)); }
  void emit(web::Effect) override {}

  std::vector<std::string> redirects;

 private:
  Executor executor_;
  Services& services_;
  RouteParams params_;
};

// Offline, the session's own year goes home without a request, even when the year list no longer
// holds it; another year cannot be loaded.
TEST(YearScreen, ContinuingOffline) {
  // Declared first so that the folder is destroyed last, after the services that keep their files
  // in it.
  orp::testing::TempDir dir;
  asio::io_context io;
  auto services = orp::testing::runTask(
      io, bootServices(io.get_executor(), {.configDir = dir.path(), .online = false}));
  ASSERT_TRUE(services->ready());
  // Year 3 is the session's own but is absent from years, which holds just 4. This separates "the
  // session's year" from "a year in the list".
  ASSERT_TRUE(orp::testing::runTask(io, services->sessions->setSession(boost::json::parse(R"({
      "token":"","user":{"id":1},"school":{"id":1},"year":{"id":3,"annee":"2024-2025"},
      "years":[{"id":4,"annee":"2025-2026"}],"deviceUuid":"d",
      "authenticatedAt":"2026-12-15T08:00:00.000Z"})")
                                                                           .as_object())));
  const struct {
    const char* chosen;  // nullptr: the session's year, as the screen opens with it
    const char* redirect;
    const char* error;
  } cases[] = {
      {nullptr, "/home", nullptr},
      {"4", nullptr, kYearOfflineMessage},
      {"9", nullptr, kYearOfflineMessage},
  };
  for (const auto& c : cases) {
    OfflineContext ctx(io.get_executor(), *services);
    YearScreen screen;
    // Must come before the actions: it selects the session's year, which the first case continues
    // with without choosing.
    screen.entered(ctx);
    std::vector<web::Effect> effects;
    if (c.chosen) {
      web::PageEvent choose;
      choose.action = kYearChooseAction;
      choose.args = {{"id", c.chosen}};
      screen.onAction(choose, ctx, effects);
    }
    web::PageEvent go;
    go.action = kYearContinueAction;
    screen.onAction(go, ctx, effects);
    EXPECT_EQ(ctx.redirects,
              c.redirect ? std::vector<std::string>{c.redirect} : std::vector<std::string>{});
    const auto html = screen.render(ctx).str();
    if (c.error) EXPECT_NE(html.find(c.error), std::string::npos) << html;
  }
}

}  // namespace
}  // namespace orp::shell
