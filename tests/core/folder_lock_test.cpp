/*
 * One temporary folder passes between locks: a second claim fails while the first is held, and a
 * patient one succeeds after release.
 */
#include "core/folder_lock.hpp"

#include "support/async_test.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orp {
namespace {

using namespace std::chrono_literals;

TEST(FolderLock, OneHolderAtATimeAndTheNextWaitsForAClosingOne) {
  orp::testing::TempDir dir;
  auto first = FolderLock::acquire(dir.path(), 0ms);
  ASSERT_TRUE(first) << first.error().message;

  auto second = FolderLock::acquire(dir.path(), 200ms);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("déjà ouvert"), std::string::npos);

  // A holder that is closing lets a patient newcomer in.
  std::thread closing([held = std::move(*first)]() mutable {
    std::this_thread::sleep_for(300ms);
    held = FolderLock();
  });
  auto third = FolderLock::acquire(dir.path(), 5s);
  // Join before the assertion: a failed ASSERT returns at once, and destroying a joinable
  // std::thread terminates the process.
  closing.join();
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_TRUE(third->held());

  auto missing = FolderLock::acquire(dir.path() / "absent", 0ms);
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace orp
