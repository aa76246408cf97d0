/*
 * Checks which message the status line chooses and when the sync button shows. Connectivity is
 * looked at first. Online, an error comes before waiting operations, and these before a running
 * phase. Offline, waiting changes come first, and neither an error nor a phase alters the text.
 */
#include "shell/layout.hpp"

#include <gtest/gtest.h>

namespace orp::shell {
namespace {

TEST(StatusLine, FollowsConnectivityPendingErrorAndPhase) {
  const struct {
    bool online;
    long long pending;
    const char* error;  // nullptr: none
    sync::Phase phase;
    const char* expected;
  } cases[] = {
      {true, 0, nullptr, sync::Phase::Idle, "🟢 En ligne — Synchronisé"},
      {true, 1, nullptr, sync::Phase::Idle, "🟠 1 opération en attente"},
      {true, 2, nullptr, sync::Phase::Idle, "🟠 2 opérations en attente"},
      {true, 0, nullptr, sync::Phase::Push, "🔵 Synchronisation en cours…"},
      {true, 0, nullptr, sync::Phase::Pull, "🔵 Synchronisation en cours…"},
      {true, 3, "Session expirée. Veuillez vous reconnecter.", sync::Phase::Error,
       "🔴 Session expirée. Veuillez vous reconnecter."},
      {true, 4, nullptr, sync::Phase::Push, "🟠 4 opérations en attente"},
      {false, 3, nullptr, sync::Phase::Idle, "🟠 Hors ligne — 3 modifications en attente"},
      {false, 1, "Erreur", sync::Phase::Error, "🟠 Hors ligne — 1 modifications en attente"},
      {false, 0, "Erreur", sync::Phase::Pull, "🔴 Hors ligne — Vous pouvez continuer à travailler"},
  };
  for (const auto& c : cases) {
    SyncDisplay sync;
    sync.online = c.online;
    sync.pending = c.pending;
    if (c.error) sync.lastError = c.error;
    sync.phase = c.phase;
    EXPECT_EQ(statusLine(sync), c.expected) << c.expected;
    // The button depends on the waiting count alone, so it shows offline and during an error too,
    // but not during a push with nothing waiting.
    EXPECT_EQ(syncButtonShown(sync), c.pending > 0) << c.expected;
  }
}

}  // namespace
}  // namespace orp::shell
