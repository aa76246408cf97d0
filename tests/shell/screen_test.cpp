/*
 * Checks that a screen's background work changes the screen and asks for a new rendering if it is
 * still there, and does neither once it is destroyed. A timer delays the answer, which leaves time
 * to drop the screen between launch and the callback.
 */
#include "shell/screen.hpp"

#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>

namespace orp::shell {
namespace {

class FakeContext : public ScreenContext {
 public:
  explicit FakeContext(Executor executor) : executor_(std::move(executor)) {}
  Executor executor() const override { return executor_; }
  Services& services() const override { throw std::logic_error("no services in this test"); }
  bool online() const override { return true; }
  const RouteParams& params() const override { return params_; }
  void requestRerender() override { ++rerenders; }
  void redirect(std::string path) override { redirects.push_back(std::move(path)); }
  void emit(web::Effect) override {}

  int rerenders = 0;
  std::vector<std::string> redirects;

 private:
  Executor executor_;
  RouteParams params_;
};

// The 20 ms wait keeps the answer from arriving inside start(), so the screen can be destroyed
// while the work is pending.
Task<int> slowAnswer(Executor executor) {
  asio::steady_timer timer(executor, std::chrono::milliseconds(20));
  co_await timer.async_wait(asio::use_awaitable);
  co_return 42;
}

// Writes what its background work brought back into its own state.
class CountingScreen : public Screen {
 public:
  // The result goes to an int owned by the test, which can still be read after the screen is gone.
  explicit CountingScreen(int* seen) : seen_(seen) {}
  web::Html render(ScreenContext&) override { return {}; }
  void start(ScreenContext& ctx) {
    // The callback captures this, so it may run only while the screen exists; launch has to drop
    // it otherwise.
    launch(ctx, slowAnswer(ctx.executor()), [this](int answer) {
      value_ = answer;
      *seen_ = value_;
    });
  }

 private:
  int* seen_;
  int value_ = 0;
};

TEST(Screen, BackgroundWorkReachesOnlyAScreenStillShown) {
  for (const bool leaveFirst : {false, true}) {
    asio::io_context io;
    FakeContext ctx(io.get_executor());
    int seen = 0;
    auto screen = std::make_unique<CountingScreen>(&seen);
    screen->start(ctx);
    if (leaveFirst) screen.reset();
    // Two seconds is an upper limit: run_for returns as soon as no work is left.
    io.run_for(std::chrono::seconds(2));
    EXPECT_EQ(seen, leaveFirst ? 0 : 42) << leaveFirst;
    EXPECT_EQ(ctx.rerenders, leaveFirst ? 0 : 1) << leaveFirst;
  }
}

}  // namespace
}  // namespace orp::shell
