/*
 * Drives SyncState through its operations and checks the snapshot it exposes, the notifications it
 * sends and the times it stores. Each test builds its own Fixture, whose clock and pending count
 * are plain fields read by the state through callbacks, so a test moves time by changing a number.
 * Stored times go to a preferences file in a temporary directory, from which a second state can be
 * loaded as if after a restart.
 */
#include "sync/sync_state.hpp"

#include "support/async_test.hpp"

#include <gtest/gtest.h>

namespace orp::sync {
namespace {

using orp::testing::TempDir;

constexpr std::int64_t kNow = 1765800000000;  // 2025-12-15T12:00:00Z

// Members are initialised in declaration order, so state stays last: it needs prefs, which is
// loaded from dir. Both callbacks capture this, so a Fixture must stay where it was built; those
// of a copy would still read the fields of the original.
struct Fixture {
  TempDir dir;
  store::Preferences prefs = store::Preferences::load(dir.path() / "preferences.json").value();
  std::int64_t now = kNow;
  std::int64_t waiting = 3;
  SyncState state{prefs, [this]() -> Task<Result<std::int64_t>> { co_return waiting; },
                  /*online=*/false, [this] { return now; }};
};

TEST(SyncState, OperationsChangeTheValueAndNotifyOnce) {
  Fixture f;
  int notified = 0;
  auto sub = f.state.changed().subscribe([&](const SyncSnapshot&) { ++notified; });
  // This reference follows the live snapshot, so the later checks see each change without calling
  // value() again.
  const auto& s = f.state.value();
  EXPECT_FALSE(s.online);
  EXPECT_FALSE(s.lastSyncAt);

  f.state.setProgress(40, "x");
  f.state.setError("Boom");
  EXPECT_EQ(s.phase, Phase::Error);
  f.state.openModal();  // clears the error but leaves the phase
  EXPECT_EQ(s, (SyncSnapshot{.online = false,
                             .phase = Phase::Error,
                             .progress = 0,
                             .progressLabel = "Préparation…",
                             .modalOpen = true}));
  // The empty label is stored as given. Although the modal is already open, revealModal then
  // replaces the empty label with the default text, and that counts as a change.
  f.state.setPhase(Phase::Push, "", 8);
  f.state.revealModal();
  EXPECT_EQ(s.progressLabel, "Synchronisation en cours…");
  f.state.setPhase(Phase::Pull, "Récupération des mises à jour en ligne…");
  f.state.revealModal();  // already open with its label: nothing changes, nobody is told
  EXPECT_EQ(s.progressLabel, "Récupération des mises à jour en ligne…");
  // The pull phase was set without a progress argument, so the 8 from the push phase stands.
  EXPECT_EQ(s.progress, 8);
  f.state.closeModal();
  f.state.setError(std::nullopt);
  EXPECT_EQ(s.phase, Phase::Idle);
  f.state.setOnline(true);
  f.state.setRefreshing(true);
  f.state.setOnline(true);
  EXPECT_TRUE(s.online && s.refreshing && !s.modalOpen);
  // Twelve calls were made since subscribing, and two changed nothing: the second revealModal and
  // the repeated setOnline(true). That leaves 10 notifications.
  EXPECT_EQ(notified, 10);

  boost::asio::io_context ctx;
  EXPECT_TRUE(orp::testing::runTask(ctx, f.state.refreshPending()));
  EXPECT_EQ(s.pending, 3);
  EXPECT_EQ(phaseName(Phase::Pull), "pull");
}

TEST(SyncState, MarkSyncedIsKeptAcrossRestartsAndMakesTheDataFresh) {
  Fixture f;
  f.state.setPending(4);
  f.state.setError("Boom");
  ASSERT_TRUE(f.state.markSynced());
  const auto& s = f.state.value();
  EXPECT_EQ(s.lastSyncAt, "2025-12-15T12:00:00.000Z");
  EXPECT_EQ(s.pending, 0);
  EXPECT_EQ(s.phase, Phase::Idle);
  EXPECT_FALSE(s.lastError);
  EXPECT_EQ(s.progress, 100);

  auto reloaded = store::Preferences::load(f.dir.path() / "preferences.json").value();
  // The pending counter can be null because this state is only read. Its time has to come from the
  // file, so markSynced must have written it to disk.
  SyncState again(reloaded, nullptr, true, [&] { return f.now; });
  EXPECT_EQ(again.value().lastSyncAt, "2025-12-15T12:00:00.000Z");
}

// Data is fresh from the moment of download until just before 300000 ms of device time. In the
// 299999 row the server time, 120000 ms behind the device at the start, is 419999 ms old by the
// end, yet the data still counts as fresh.
TEST(SyncState, FreshnessFollowsTheDeviceTimeOfTheLastDownload) {
  const struct {
    const char* serverTime;
    std::int64_t ageMs;  // device time since the download
    bool fresh;
  } cases[] = {
      {"2025-12-15T11:58:00Z", 120000, true},
      {"2025-12-15T11:58:00Z", 299999, true},
      {"2025-12-15T11:58:00Z", 300000, false},
      {"2020-01-01T00:00:00Z", 1000, true},     // a server clock far behind does not matter
      {"2030-01-01T00:00:00Z", 1000, true},     // nor one far ahead
      {"2025-12-15T12:00:00Z", -60000, false},  // device clock set back since the download
  };
  for (const auto& c : cases) {
    Fixture f;
    // With no download recorded there is no age to measure, and the answer is false.
    EXPECT_FALSE(f.state.downloadIsFresh());
    ASSERT_TRUE(f.state.recordDownload(c.serverTime));
    EXPECT_EQ(f.state.value().lastSyncAt, c.serverTime);
    EXPECT_EQ(f.prefs.get(store::kPrefLastSyncAt), c.serverTime);
    f.now += c.ageMs;
    EXPECT_EQ(f.state.downloadIsFresh(), c.fresh) << c.serverTime << " " << c.ageMs;
  }
}

}  // namespace
}  // namespace orp::sync
