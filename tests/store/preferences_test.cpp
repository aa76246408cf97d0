/*
 * Preferences are written in a temporary folder and loaded again as a restart would, to check what
 * survives on disk. The other cases put a partial temporary file, a missing folder or broken JSON
 * in the way, and check both the values in memory and the file's bytes.
 */
#include "store/preferences.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orp::store {
namespace {

using orp::testing::TempDir;

// Returns the whole file as text, or an empty string when it cannot be opened.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PreferencesTest, ValuesSurviveARestart) {
  TempDir dir;
  const auto file = dir.path() / "preferences.json";
  {
    auto prefs = Preferences::load(file);
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(prefs->get(kPrefDeviceUuid));
    ASSERT_TRUE(prefs->set(kPrefDeviceUuid, "0b0c5f9e-1111-4aaa-8bbb-123456789abc"));
    ASSERT_TRUE(prefs->set(kPrefWizardDone, "1"));
    ASSERT_TRUE(prefs->set(kPrefLastSyncAt, "2026-01-02T03:04:05.006Z"));
    ASSERT_TRUE(prefs->remove(kPrefWizardDone));
  }
  auto again = Preferences::load(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(kPrefDeviceUuid), "0b0c5f9e-1111-4aaa-8bbb-123456789abc");
  EXPECT_EQ(again->get(kPrefLastSyncAt), "2026-01-02T03:04:05.006Z");
  EXPECT_FALSE(again->get(kPrefWizardDone));
  // One directory entry means that no temporary file is left beside the preferences after four
  // successful changes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PreferencesTest, ACrashMidWriteLeavesThePreviousContent) {
  TempDir dir;
  const auto file = dir.path() / "preferences.json";
  {
    auto prefs = Preferences::load(file);
    ASSERT_TRUE(prefs->set(kPrefUpdateDismissed, "1.0.7"));
  }
  const auto before = readFile(file);
  // A write that died before its rename leaves only a partial temporary file behind.
  std::ofstream(file.string() + ".tmp-999999") << "{\"orp.desktop.update.dism";

  auto prefs = Preferences::load(file);
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->get(kPrefUpdateDismissed), "1.0.7");
  // Loading alone must not rewrite the file.
  EXPECT_EQ(readFile(file), before);
}

TEST(PreferencesTest, AFailedWriteChangesNothing) {
  TempDir dir;
  // The folder "gone" is never created, so loading finds no file and still succeeds, while the
  // write has nowhere to go. The value must then be absent from memory too.
  const auto file = dir.path() / "gone" / "preferences.json";
  auto prefs = Preferences::load(file);
  ASSERT_TRUE(prefs);
  EXPECT_FALSE(prefs->set(kPrefWizardDone, "1"));
  EXPECT_FALSE(prefs->get(kPrefWizardDone));
}

TEST(PreferencesTest, UnreadableFileGivesNoValuesUntilTheNextWrite) {
  TempDir dir;
  const auto file = dir.path() / "preferences.json";
  std::ofstream(file) << "[not an object";
  auto prefs = Preferences::load(file);
  ASSERT_TRUE(prefs);
  EXPECT_FALSE(prefs->get(kPrefDeviceUuid));
  ASSERT_TRUE(prefs->set(kPrefDeviceUuid, "x"));
  // The first write replaces the unreadable text entirely, leaving just the new key.
  EXPECT_EQ(readFile(file), "{\"orp.desktop.device_uuid\":\"x\"}");
}

}  // namespace
}  // namespace orp::store
