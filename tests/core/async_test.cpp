/*
 * Runs a coroutine on an io_context to its result, though it suspends on the way, and shows that
 * destroying a subscription ends its calls while others continue.
 */
#include "core/async.hpp"
#include "core/signal.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>

namespace orp {
namespace {

Task<int> addLater(int a, int b) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return a + b;
}

TEST(CoreLoop, RunsCoroutinesToTheirEnd) {
  asio::io_context ctx;
  EXPECT_EQ(testing::runTask(ctx, addLater(2, 3)), 5);
}

TEST(Signal, DroppedSubscriptionIsNotCalled) {
  Signal<int> changed;
  int seen = 0;
  auto kept = changed.subscribe([&](int v) { seen += v; });
  {
    auto dropped = changed.subscribe([&](int v) { seen += 100 * v; });
  }
  changed.emit(1);
  // A dropped handler that was still called would make this 101.
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace orp
