#include "app/app.hpp"

#include "core/json_fields.hpp"
#include "session/credential_store.hpp"
#include "session/identity.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"
#include "web/host_commands.hpp"

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orp::app {
namespace {

using orp::testing::runTask;
using orp::testing::TempDir;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ASSERT_TRUE(web::completeWizard());
    app_ = std::make_unique<App>(io_.get_executor(),
                                 shell::BootOptions{.configDir = dir_.path() / "config"});
    // Boot has ended once the page gets more than the first loading text.
    for (int i = 0;
         i < 500 && send(navigate("/login")).html.str().find("login-screen") == std::string::npos;
         ++i)
      io_.run_for(std::chrono::milliseconds(10));
  }

  static web::PageEvent navigate(std::string path) {
    web::PageEvent event;
    event.kind = web::PageEvent::Kind::Navigate;
    event.path = std::move(path);
    event.online = false;
    return event;
  }

  web::PageReply send(web::PageEvent event) {
    event.seq = ++seq_;
    return runTask(io_, app_->handle(std::move(event)));
  }

  TempDir dir_;
  asio::io_context io_;
  std::unique_ptr<App> app_;
  std::int64_t seq_ = 0;
};

TEST_F(AppTest, ActionsReachOnlyTheScreenShown) {
  ASSERT_NE(send(navigate("/login")).html.str().find("login-screen"), std::string::npos);
  auto submit = navigate("/login");
  submit.kind = web::PageEvent::Kind::Action;
  submit.action = "login-submit";
  submit.fields = {{"email", "caisse@example.org"}, {"password", "secret"}};

  // Sent from a page that shows another route: the sign-in screen does not take it.
  auto stray = submit;
  stray.path = "/annee-scolaire";
  EXPECT_EQ(send(stray).html.str().find("Internet est obligatoire"), std::string::npos);
  // An action no screen knows changes nothing either.
  auto unknown = submit;
  unknown.action = "year-continue";
  EXPECT_EQ(send(unknown).html.str().find("Internet est obligatoire"), std::string::npos);
  // The same action from the sign-in page is the screen's: offline, it says why it cannot go on.
  EXPECT_NE(send(submit).html.str().find("Internet est obligatoire"), std::string::npos);
}

}  // namespace
}  // namespace orp::app

namespace orp::app {
namespace {

// A database that cannot be used never leaves the page on a loading text: the page says what is
// wrong and where; setting the file aside keeps its bytes and the application starts afresh.
TEST(AppStart, UnusableDatabaseIsShownAndCanBeSetAside) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string(4096, '\x5a')},
      {"another program's file", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, '\0')},
      {"damaged header", std::string("SQLite format 3\0", 16) + std::string(5000, '\x7f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orp::testing::TempDir dir;
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ASSERT_TRUE(web::completeWizard());
    const auto config = dir.path() / "config";
    std::filesystem::create_directories(config);
    const auto file = config / "orp_tamuri.db";
    { std::ofstream(file, std::ios::binary) << c.bytes; }

    asio::io_context io;
    App app(io.get_executor(), shell::BootOptions{.configDir = config});
    std::int64_t seq = 0;
    const auto send = [&](web::PageEvent event) {
      event.seq = ++seq;
      event.online = false;
      return runTask(io, app.handle(std::move(event))).html.str();
    };
    const auto waitFor = [&](std::string_view marker) {
      std::string html;
      for (int i = 0; i < 500; ++i) {
        html = send({.kind = web::PageEvent::Kind::Render, .path = "/login"});
        if (html.find(marker) != std::string::npos) break;
        io.run_for(std::chrono::milliseconds(10));
      }
      return html;
    };
    const auto shown = waitFor("start-problem");
    ASSERT_NE(shown.find("start-problem"), std::string::npos) << shown;
    EXPECT_NE(shown.find(file.string()), std::string::npos);

    send({.kind = web::PageEvent::Kind::Action, .path = "/login", .action = "start-set-aside"});
    EXPECT_NE(waitFor("login-screen").find("login-screen"), std::string::npos);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(config))
      if (entry.path().filename().string().starts_with("orp_tamuri-mis-de-cote-"))
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes);
  }
}

}  // namespace
}  // namespace orp::app

namespace orp::app {
namespace {

Task<void> shortWork(Executor executor) {
  asio::steady_timer timer(executor, std::chrono::milliseconds(20));
  co_await timer.async_wait(asio::use_awaitable);
}

// Its background work ends in an alert, as a receipt that arrived ends in its print.
class EmittingScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext&) override {
    web::Html h;
    h.element("p", {{"id", "emitting-screen"}}, "prêt");
    return h;
  }
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>&) override {
    if (event.action != "emit-later") return false;
    launch(ctx, shortWork(ctx.executor()), [&ctx] { ctx.emit(web::Effect::alert("Reçu prêt")); });
    return true;
  }
};

const shell::Router& emittingRouter() {
  static const shell::Router router({
      {.pattern = "/login",
       .kind = shell::RouteKind::Login,
       .make = shell::makeScreen<EmittingScreen>},
      {.pattern = "/login/autre",
       .kind = shell::RouteKind::Login,
       .make = shell::makeScreen<EmittingScreen>},
  });
  return router;
}

// An effect sent by background work reaches the page once, with the next reply showing the
// screen that sent it; a screen left before that reply (or before its work ended) sends nothing.
TEST(AppEmit, BackgroundEffectsReachThePageOnceWhileTheirScreenIsShown) {
  const struct {
    const char* name;
    bool leaveBeforeWorkEnds;
    bool leaveBeforeReply;
    int alerts;
  } cases[] = {
      {"screen still shown", false, false, 1},
      {"left before the page asked", false, true, 0},
      {"left before the work ended", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orp::testing::TempDir dir;
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ASSERT_TRUE(web::completeWizard());
    asio::io_context io;
    App app(io.get_executor(), shell::BootOptions{.configDir = dir.path() / "config"},
            emittingRouter());
    int rerenders = 0;
    const auto subscription = app.rerenderRequested.subscribe([&] { ++rerenders; });
    std::int64_t seq = 0;
    int alerts = 0;
    const auto send = [&](web::PageEvent event) {
      event.seq = ++seq;
      event.online = false;
      auto reply = runTask(io, app.handle(std::move(event)));
      for (const auto& effect : reply.effects)
        if (effect.value.at("type") == "alert") ++alerts;
      return reply.html.str();
    };
    const auto render = [&](const char* path) {
      return send({.kind = web::PageEvent::Kind::Render, .path = path});
    };
    for (int i = 0; i < 500 && render("/login").find("emitting-screen") == std::string::npos; ++i)
      io.run_for(std::chrono::milliseconds(10));
    ASSERT_NE(render("/login").find("emitting-screen"), std::string::npos);

    send({.kind = web::PageEvent::Kind::Action, .path = "/login", .action = "emit-later"});
    if (c.leaveBeforeWorkEnds) render("/login/autre");
    rerenders = 0;
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rerenders > 0, !c.leaveBeforeWorkEnds);
    if (c.leaveBeforeReply) render("/login/autre");
    const auto path = c.leaveBeforeWorkEnds || c.leaveBeforeReply ? "/login/autre" : "/login";
    render(path);
    render(path);
    EXPECT_EQ(alerts, c.alerts);
  }
}

// Stores a signed-in session (a year chosen) under `config` as a start finds it, and the catalog
// document when one is given.
void storeSignedIn(const std::filesystem::path& config, std::string_view sessionJson,
                   std::string_view catalogJson = {}) {
  std::filesystem::create_directories(config);
  asio::io_context io;
  auto db = store::Database::open(config / "orp_tamuri.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(runTask(io, store::initSchema(**db)));
  session::CredentialStore credentials(session::CredentialStore::Backend::MemoryOnly);
  session::SessionStore sessions(**db, credentials);
  auto record = boost::json::parse(sessionJson).as_object();
  record["authenticatedAt"] = session::formatIsoUtc(session::systemNowMs());
  ASSERT_TRUE(runTask(io, sessions.setSession(record)));
  if (catalogJson.empty()) return;
  store::CatalogStore store(io.get_executor(), *db, [&] { return sessions.session(); });
  ASSERT_TRUE(runTask(io, store.hydrateCatalog()));
  ASSERT_TRUE(runTask(io, store.setCatalog(boost::json::parse(catalogJson).as_object())));
}

// A signed-in start asks for "/", which goes to the sign-in route, which sends the user home: the
// page is sent home in one redirect. A measured start asks the page once to report its paint.
TEST(AppStart, RedirectsEndInOneAndAMeasuredStartReportsOnePaint) {
  orp::testing::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  ASSERT_TRUE(web::completeWizard());
  const auto config = dir.path() / "config";
  ASSERT_NO_FATAL_FAILURE(storeSignedIn(config, R"({"token":"","user":{"id":1,"name":"A"},
      "school":{"id":1},"year":{"id":2,"annee":"2025-2026"}})"));

  asio::io_context io;
  App app(io.get_executor(), shell::BootOptions{.configDir = config, .traceStart = true});
  std::int64_t seq = 0;
  const auto navigate = [&](const char* path) {
    return runTask(
        io,
        app.handle(
            {.seq = ++seq, .kind = web::PageEvent::Kind::Navigate, .path = path, .online = false}));
  };
  web::PageReply home;
  for (int i = 0; i < 500; ++i) {
    home = navigate("/");
    if (home.html.str().find("dashboard") != std::string::npos) break;
    io.run_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(home.html.str().find("dashboard"), std::string::npos);
  std::vector<std::string> effects;
  for (const auto& effect : home.effects) effects.push_back(boost::json::serialize(effect.value));
  EXPECT_EQ(effects, (std::vector<std::string>{R"({"path":"/home","type":"redirect"})",
                                               R"({"path":"/home","type":"reportPainted"})"}));
  EXPECT_TRUE(navigate("/home").effects.empty());
}

}  // namespace
}  // namespace orp::app

namespace orp::app {
namespace {

// The page as the host drives it: every push makes it ask for the current screen again. Counts
// what the core rendered for the page: replies to its events, the pushed re-renders among them.
class RenderCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    ASSERT_TRUE(web::completeWizard());
    const auto config = dir_.path() / "config";
    ASSERT_NO_FATAL_FAILURE(storeSignedIn(config, R"({"token":"","deviceUuid":"d-1",
        "user":{"id":1,"name":"Caisse","permissions":["paiements.voir","paiements.gerer"]},
        "school":{"id":1},"year":{"id":2,"annee":"2025-2026"}})",
                                          R"({"fees":[{"id":1,"intitule":"MINERVAL"}],
        "fee_configs":[{"id":10,"frais_id":1,"intitule":"MINERVAL","montant":100000,"devise":"FC"}],
        "students":[{"id":57,"nom":"Kasongo","prenom":"Jean"}]})"));
    app_ = std::make_unique<App>(
        io_.get_executor(),
        shell::BootOptions{
            .configDir = config, .online = false, .sessionClock = [this] { return nowMs_; }});
    pushes_ = app_->rerenderRequested.subscribe([this] { ++pushed_; });
    for (int i = 0; i < 500 && !shows("pay-form"); ++i) io_.run_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(shows("pay-form"));
  }

  web::PageReply send(web::PageEvent event) {
    event.seq = ++seq_;
    event.path = kPage;
    event.online = false;
    ++renders_;
    return runTask(io_, app_->handle(std::move(event)));
  }

  bool shows(std::string_view marker) {
    return send({.kind = web::PageEvent::Kind::Render}).html.str().find(marker) !=
           std::string::npos;
  }

  // Answers every push at once, as a page that is never busy would, until nothing has been
  // pushed for half a second.
  void settle() {
    for (auto quietSince = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(500);) {
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(10));
      if (pushed_ == 0) continue;
      pushed_ = 0;
      send({.kind = web::PageEvent::Kind::Render});
      quietSince = std::chrono::steady_clock::now();
    }
  }

  // How many payments the database holds rows for.
  std::int64_t paymentRows() {
    asio::io_context io;
    auto db = store::Database::open(dir_.path() / "config" / "orp_tamuri.db");
    if (!db) return -1;
    auto rows = runTask(
        io, (*db)->select("SELECT COUNT(*) AS n FROM sync_outbox WHERE entity_type = 'paiement'"));
    return rows && !rows->empty() ? fields::integerOr0(rows->front(), "n") : -1;
  }

  static constexpr const char* kPage = "/eleves/57/paiements";
  // The session's clock: the sign-in was made now; a test moves it on.
  std::int64_t nowMs_ = session::systemNowMs();
  orp::testing::TempDir dir_;
  asio::io_context io_;
  std::unique_ptr<App> app_;
  std::shared_ptr<void> pushes_;
  std::int64_t seq_ = 0;
  int pushed_ = 0;
  int renders_ = 0;
};

// Recording a payment changes the catalog at once (shown by the click's reply) and ends when its
// outbox row is committed (the form is emptied, the waiting count rises): two renders, however
// many stores told about it in between.
TEST_F(RenderCountTest, RecordingAPaymentRendersTheReplyAndOneUpdate) {
  settle();
  renders_ = 0;
  const auto reply = send(
      {.kind = web::PageEvent::Kind::Action,
       .action = "pay-save",
       .fields = {{"revision", "1"}, {"fee", "MINERVAL"}, {"amount", "2500"}, {"payAll", false}}});
  EXPECT_NE(reply.html.str().find("2\u202f500 FC"), std::string::npos);
  settle();
  EXPECT_EQ(renders_, 2);
  EXPECT_NE(send({.kind = web::PageEvent::Kind::Render}).html.str().find("1 modification"),
            std::string::npos);
}

// The guards are read again before an action reaches the screen: offline, a session whose
// window of thirty days ended while the page was open records nothing, and the reply sends the
// page to the sign-in.
TEST_F(RenderCountTest, AnActionTheGuardsNoLongerAllowChangesNothing) {
  settle();
  nowMs_ += 30LL * 24 * 60 * 60 * 1000 + 60'000;
  const auto reply = send(
      {.kind = web::PageEvent::Kind::Action,
       .action = "pay-save",
       .fields = {{"revision", "1"}, {"fee", "MINERVAL"}, {"amount", "2500"}, {"payAll", false}}});
  settle();
  EXPECT_EQ(paymentRows(), 0);
  bool toLogin = false;
  for (const auto& e : reply.effects)
    toLogin = toLogin || boost::json::serialize(e.value).find("/login") != std::string::npos;
  EXPECT_TRUE(toLogin);
}

// Shows the route's id and which instance it is; enrols a student, or renumbers the first one
// as a push accepted by the server does.
class RecordScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override {
    const auto& catalog = ctx.services().catalog->catalog();
    const auto& students = catalog.at("students").as_array();
    const auto first =
        students.empty() ? std::string() : fields::text(students[0].as_object(), "id");
    const auto id = ctx.params().find("id");
    web::Html h;
    h.element("p", {{"id", "record-screen"}},
              "route=" + (id == ctx.params().end() ? std::string("-") : id->second) +
                  " instance=" + std::to_string(instance_) +
                  " actions=" + std::to_string(actions_) + " first=" + first);
    return h;
  }
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>&) override {
    ++actions_;
    auto& store = *ctx.services().catalog;
    if (event.action == "enrol") {
      launch(ctx, store.addStudent(boost::json::object{{"nom", "Local"}}),
             [](Result<boost::json::object>) {});
    } else if (event.action == "renumber") {
      renumberFirst(ctx, 501);
    }
    return true;
  }
  // The sync's id rewrite, landing as the screen opens, before any other page event.
  void entered(shell::ScreenContext& ctx) override {
    if (std::exchange(renumberOnEntry, false)) renumberFirst(ctx, 502);
  }
  static inline bool renumberOnEntry = false;

 private:
  void renumberFirst(shell::ScreenContext& ctx, double serverId) {
    auto& store = *ctx.services().catalog;
    store::IdMaps maps;
    const auto& first = store.catalog().at("students").as_array()[0].as_object();
    maps.add("eleve", fields::numberOr0(first, "id"), serverId);
    launch(ctx, store.remapIds(maps), [](Result<void>) {});
  }
  static inline int created_ = 0;
  int instance_ = ++created_;
  int actions_ = 0;
};

const shell::Router& recordRouter() {
  static const shell::Router router({
      {.pattern = "/login",
       .kind = shell::RouteKind::Login,
       .make = shell::makeScreen<RecordScreen>},
      {.pattern = "/eleves/:id/fiche",
       .kind = shell::RouteKind::Login,
       .make = shell::makeScreen<RecordScreen>,
       .recordList = "students"},
  });
  return router;
}

// A screen open on a student created here follows it when a sync gives it the server's id: the
// page is sent to the new address and keeps the same screen (its state), an action posted from
// the former address still reaches it, and the former address opened afresh finds nothing.
TEST(AppFollow, AScreenFollowsItsStudentWhenASyncRenumbersIt) {
  orp::testing::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  ASSERT_TRUE(web::completeWizard());
  asio::io_context io;
  App app(io.get_executor(), shell::BootOptions{.configDir = dir.path() / "config"},
          recordRouter());
  std::int64_t seq = 0;
  const auto send = [&](web::PageEvent::Kind kind, std::string path, std::string action = {}) {
    auto reply = runTask(io, app.handle({.seq = ++seq,
                                         .kind = kind,
                                         .path = std::move(path),
                                         .action = std::move(action),
                                         .online = false}));
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    return reply;
  };
  const auto shown = [](const web::PageReply& reply) {
    const auto html = reply.html.str();
    const auto at = html.find("route=");
    return at == std::string::npos ? html : html.substr(at, html.find('<', at) - at);
  };
  using Kind = web::PageEvent::Kind;
  for (int i = 0; i < 500 && shown(send(Kind::Render, "/login")).find("route=") != 0; ++i)
    io.run_for(std::chrono::milliseconds(10));
  send(Kind::Action, "/login", "enrol");
  const auto first = shown(send(Kind::Render, "/login"));
  const auto localId = first.substr(first.find("first=") + 6);
  ASSERT_GE(localId.size(), 13u) << first;
  const auto former = "/eleves/" + localId + "/fiche";

  const auto opened = shown(send(Kind::Navigate, former));
  const auto instance =
      opened.substr(opened.find("instance="), opened.find(" actions") - opened.find("instance="));
  send(Kind::Action, former, "renumber");  // actions=1
  const auto followed = send(Kind::Render, former);
  EXPECT_EQ(shown(followed), "route=501 " + instance + " actions=1 first=501");
  ASSERT_EQ(followed.effects.size(), 1u);
  EXPECT_EQ(followed.effects[0].value.at("path"), "/eleves/501/fiche");
  EXPECT_EQ(followed.effects[0].value.at("type"), "redirect");

  // A click sent before the page reached the new address is still this screen's.
  send(Kind::Action, former, "noop");
  EXPECT_EQ(shown(send(Kind::Render, "/eleves/501/fiche")),
            "route=501 " + instance + " actions=2 first=501");

  send(Kind::Navigate, "/login");
  const auto afresh = send(Kind::Navigate, former);
  EXPECT_EQ(shown(afresh).find("route=" + localId), 0u);
  EXPECT_TRUE(afresh.effects.empty());

  // The sync's answer may come before the page sends anything after opening the screen (a
  // click on "Paiements" while the push is in flight): the screen still follows its student.
  send(Kind::Action, "/login", "enrol");
  const auto second = shown(send(Kind::Render, "/login"));
  const auto secondId = second.substr(second.find("first=") + 6);
  RecordScreen::renumberOnEntry = true;
  send(Kind::Navigate, "/eleves/" + secondId + "/fiche");
  const auto moved = send(Kind::Render, "/eleves/" + secondId + "/fiche");
  EXPECT_EQ(shown(moved).find("route=502 "), 0u) << shown(moved);
  ASSERT_EQ(moved.effects.size(), 1u);
  EXPECT_EQ(moved.effects[0].value.at("path"), "/eleves/502/fiche");
}

}  // namespace
}  // namespace orp::app
