#include "app/app.hpp"

#include "support/async_test.hpp"
#include "web/host_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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
