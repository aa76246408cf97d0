/*
 * Boots real services over an outbox in a temporary folder, offline, and drives the local changes
 * screen the way a page would. Set-up seeds 28 rows and enters the screen. A test then sends an
 * action, lets the shared io_context run for a while, and reads the next HTML. Effects come back
 * by two routes: those of the reply itself are returned by act, while those sent later through the
 * context gather in ctx.emitted.
 */
#include "shell/local_changes_screen.hpp"

#include "shell/boot.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace orp::shell {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Keeps a reference to the fixture's unique_ptr, not to the Services, because the context is built
// with the fixture while SetUp fills the pointer later. services() must therefore not be called
// before the boot is done.
class Context : public ScreenContext {
 public:
  Context(asio::io_context& io, std::unique_ptr<Services>& services)
      : io_(io), services_(services) {}
  Executor executor() const override { return io_.get_executor(); }
  Services& services() const override { return *services_; }
  bool online() const override { return false; }
  const RouteParams& params() const override { return params_; }
  void requestRerender() override { ++rerenders; }
  void redirect(std::string) override {}
  void emit(web::Effect effect) override { emitted.push_back(std::move(effect)); }

  std::vector<web::Effect> emitted;
  int rerenders = 0;

 private:
  asio::io_context& io_;
  std::unique_ptr<Services>& services_;
  RouteParams params_;
};

// The screen over a real outbox in a temporary folder, offline.
class LocalChangesScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = orp::testing::runTask(
        io, bootServices(io.get_executor(), {.configDir = dir.path(), .online = false}));
    ASSERT_TRUE(services->ready());
    // Signed in as a user who may see the students, payments and expenses described.
    ASSERT_TRUE(run(services->sessions->setSession(
        json::parse(R"({"token":"","user":{"id":1,"permissions":["paiements.voir",)"
                    R"("depenses.voir","eleves.voir"]},"school":{"id":1},"year":{"id":2}})")
            .as_object())));
    // 25 payments (the first two refused) then 3 students, oldest first.
    for (int i = 1; i <= 28; ++i) {
      // Rows 1 to 25 are payments and 26 to 28 students, so "Élève 28" is the newest row of all.
      const bool payment = i <= 25;
      json::object payload = payment ? json::object{{"montant", 1000 * i}, {"eleve", "Kanku"}}
                                     : json::object{{"nom", "Élève " + std::to_string(i)}};
      auto uuid = run(services->outbox->append(
          {payment ? "paiement" : "eleve", "e-" + std::to_string(i), "CREATE", payload, "d", 1}));
      ASSERT_TRUE(uuid);
      // With two rows marked failed, 28 - 2 = 26 stay waiting; the count and export checks below
      // rest on that number.
      if (i <= 2) ASSERT_TRUE(run(services->outbox->markFailed(*uuid, "Montant refusé.")));
    }
    screen.entered(ctx);
    settle();
  }
  template <class T>
  T run(Task<T> task) {
    return orp::testing::runTask(io, std::move(task));
  }
  // An io_context that ran out of work stays stopped until restart, so each round restarts it
  // before running. The rounds let work that queues more work finish, within about 200 ms in
  // total.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      io.restart();
      io.run_for(10ms);
    }
  }
  // Expects the screen to accept the action, then settles, so that html() called next shows its
  // outcome. The returned effects are those the screen gave at once.
  std::vector<web::Effect> act(std::string action, json::object args = {},
                               json::object fields = {}) {
    web::PageEvent event;
    event.kind = web::PageEvent::Kind::Action;
    event.action = std::move(action);
    event.args = std::move(args);
    event.fields = std::move(fields);
    std::vector<web::Effect> effects;
    EXPECT_TRUE(screen.onAction(event, ctx, effects));
    settle();
    return effects;
  }
  std::string html() { return screen.render(ctx).str(); }
  static int count(const std::string& text, std::string_view what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Order matters here: ctx refers to io and services, so both come before it, and the screen,
  // declared last, is destroyed first.
  asio::io_context io;
  orp::testing::TempDir dir;
  std::unique_ptr<Services> services;
  Context ctx{io, services};
  LocalChangesScreen screen;
};

TEST_F(LocalChangesScreenTest, ListsFiltersAndPages) {
  auto page = html();
  // A page holds 20 rows, so 28 rows make two pages, the second with 8.
  EXPECT_EQ(count(page, "<tr id=\"change-"), 20);
  EXPECT_NE(page.find("Page 1 sur 2 · 28 modifications"), std::string::npos);
  EXPECT_NE(page.find("Hors ligne : la liste vient de cet appareil."), std::string::npos);
  // Newest first: the last student leads.
  EXPECT_LT(page.find("Élève 28"), page.find("Élève 27"));

  const struct {
    const char* name;
    std::string action;
    json::object args, fields;
    int rows;
    const char* shows;
  } steps[] = {
      {"next page", kLocalChangesPageAction, {{"page", "2"}}, {}, 8, "Page 2 sur 2"},
      {"refused", kLocalChangesStateAction, {{"state", "failed"}}, {}, 2, "Montant refusé."},
      {"students",
       kLocalChangesFilterAction,
       {},
       {{"state", ""}, {"kind", "eleve"}},
       3,
       "Page 1 sur 1 · 3 modifications"},
      {"unknown values show everything",
       kLocalChangesFilterAction,
       {},
       {{"state", "x' OR 1=1"}, {"kind", "<b>"}},
       20,
       "Page 1 sur 2"},
      {"a page that is not a number changes nothing",
       kLocalChangesPageAction,
       {{"page", "2; DROP"}},
       {},
       20,
       "Page 1 sur 2"},
      {"sent, none yet",
       kLocalChangesStateAction,
       {{"state", "synced"}},
       {},
       0,
       "Aucune modification ne correspond à ces filtres."},
  };
  // The steps share one screen, so each starts from the filters and page the one before left. The
  // refused step starts on page 2 and still shows its two rows, and the step with the bad page
  // number relies on the unknown values having lifted the filters.
  for (const auto& step : steps) {
    act(step.action, step.args, step.fields);
    page = html();
    EXPECT_EQ(count(page, "<tr id=\"change-"), step.rows) << step.name;
    EXPECT_NE(page.find(step.shows), std::string::npos) << step.name;
  }
  // The counts stay those of the whole outbox.
  EXPECT_NE(page.find("<strong>26</strong><span>En attente</span>"), std::string::npos);
  EXPECT_NE(page.find("<strong>2</strong><span>Refusées</span>"), std::string::npos);
}

TEST_F(LocalChangesScreenTest, ExportsEveryMatchingRowAndFollowsNewChanges) {
  act(kLocalChangesStateAction, {{"state", "pending"}});
  // The rows are read when asked; the download follows with the next reply.
  EXPECT_TRUE(act(kLocalChangesExportAction).empty());
  ASSERT_EQ(ctx.emitted.size(), 1u);
  const auto download = ctx.emitted[0].value;
  ctx.emitted.clear();
  EXPECT_EQ(download.at("type"), "download");
  EXPECT_EQ(download.at("mime"), "text/csv;charset=utf-8");
  EXPECT_TRUE(download.at("name").as_string().starts_with("modifications-locales-"));
  const std::string csv(download.at("data").as_string());
  // Lines are separated, not ended, by newlines: one header and 26 rows are 27 lines with 26
  // breaks.
  EXPECT_EQ(count(csv, "\n"), 26);  // the header and every waiting row, not one page
  EXPECT_EQ(count(csv, "Refusée"), 0);

  // A change recorded elsewhere shows once the waiting count moves.
  ASSERT_TRUE(run(services->outbox->append(
      {"depense", "d-1", "CREATE", json::object{{"motif", "Craies"}, {"montant", 500}}, "d", 1})));
  // The append goes straight to the outbox, so the count has to be refreshed before the screen
  // hears of it. The pending filter is still on, and the new expense passes it.
  ASSERT_TRUE(run(services->syncState->refreshPending()));
  settle();
  EXPECT_NE(html().find("Craies — 500 FC"), std::string::npos);

  act(kLocalChangesFilterAction, {}, {{"state", "synced"}, {"kind", ""}});
  act(kLocalChangesExportAction);
  ASSERT_EQ(ctx.emitted.size(), 1u);
  // With no row matching, the export answers with an alert instead of a file holding just a
  // header.
  EXPECT_EQ(ctx.emitted[0].value.at("type"), "alert");
}

}  // namespace
}  // namespace orp::shell
