#include "shell/shell_frame.hpp"

#include <gtest/gtest.h>

namespace orp::shell {
namespace {

class NoServices : public ScreenContext {
 public:
  Executor executor() const override { return io_.get_executor(); }
  Services& services() const override { throw std::logic_error("no services in this test"); }
  bool online() const override { return true; }
  const RouteParams& params() const override { return params_; }
  void requestRerender() override {}
  void redirect(std::string) override {}
  void emit(web::Effect) override {}
  void runFor(std::chrono::milliseconds time) {
    io_.restart();
    io_.run_for(time);
  }

 private:
  mutable asio::io_context io_;
  RouteParams params_;
};

web::PageEvent action(const char* name) {
  web::PageEvent event;
  event.kind = web::PageEvent::Kind::Action;
  event.action = name;
  return event;
}

// "Ouverture…" shows from the click until the page reports the address handed to the system; a
// second click meanwhile opens nothing more.
TEST(ShellFrame, InstallerOpeningShowsUntilThePageReportsIt) {
  NoServices ctx;
  ShellFrame frame;
  frame.offerUpdate({.version = "2.0.0",
                     .linuxUrl = "https://example.org/orp.deb",
                     .fallbackUrl = "https://example.org/download"});
  const struct {
    const char* action;
    bool downloading;
    std::size_t effects;
  } steps[] = {
      {kUpdateDownloadAction, true, 1},
      {kUpdateDownloadAction, true, 0},
      {kUpdateOpenedAction, false, 0},
  };
  for (const auto& step : steps) {
    std::vector<web::Effect> effects;
    EXPECT_TRUE(frame.onAction(action(step.action), ctx, effects)) << step.action;
    ASSERT_TRUE(frame.update());
    EXPECT_EQ(frame.update()->downloading, step.downloading) << step.action;
    ASSERT_EQ(effects.size(), step.effects) << step.action;
    if (!effects.empty()) {
      EXPECT_EQ(effects[0].value.at("type"), "openExternal");
      EXPECT_EQ(effects[0].value.at("done"), kUpdateOpenedAction);
    }
  }
}

// A confirmation shows for its time, then goes; a newer one replaces it with its own time.
TEST(ShellFrame, ANoticeShowsForItsTimeAndANewerOneReplacesIt) {
  using namespace std::chrono_literals;
  NoServices ctx;
  ShellFrame frame;
  frame.notify("Paiement de 10\u202f000 FC enregistré.", ctx, 150ms);
  EXPECT_EQ(frame.notice(), "Paiement de 10\u202f000 FC enregistré.");
  ctx.runFor(100ms);
  frame.notify("Élève enregistré.", ctx, 150ms);
  ctx.runFor(100ms);
  EXPECT_EQ(frame.notice(), "Élève enregistré.");  // the first one's end did not take it away
  ctx.runFor(150ms);
  EXPECT_EQ(frame.notice(), "");
}

}  // namespace
}  // namespace orp::shell
