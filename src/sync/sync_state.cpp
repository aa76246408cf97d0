/*
 * Keeps one snapshot of the sync for display and, once constructed, changes it through update,
 * which emits when the value differs afterwards. Setters that touch several fields do so inside
 * one update call, so listeners see the finished value and not the steps between. Two times
 * outlive the process in the preferences: the displayed last sync, read back by the constructor,
 * and the device's last download, read by downloadIsFresh when asked.
 */
#include "sync/sync_state.hpp"

namespace orp::sync {

std::string_view phaseName(Phase phase) {
  switch (phase) {
    case Phase::Idle:
      return "idle";
    case Phase::Push:
      return "push";
    case Phase::Pull:
      return "pull";
    case Phase::Error:
      return "error";
  }
  return "idle";
}

SyncState::SyncState(store::Preferences& prefs, CountWaiting countWaiting, bool online,
                     session::Clock clock)
    : prefs_(prefs), countWaiting_(std::move(countWaiting)), clock_(std::move(clock)) {
  value_.online = online;
  value_.lastSyncAt = prefs_.get(store::kPrefLastSyncAt);
}

void SyncState::setOnline(bool online) {
  update([&](SyncSnapshot& s) { s.online = online; });
}

Task<Result<void>> SyncState::refreshPending() {
  if (!countWaiting_) co_return Result<void>{};
  auto count = co_await countWaiting_();
  if (!count) co_return count.error();
  // Touches pending alone, so other fields changed while the count was awaited keep their new
  // values.
  setPending(*count);
  co_return Result<void>{};
}

void SyncState::setPending(std::int64_t pending) {
  update([&](SyncSnapshot& s) { s.pending = pending; });
}

Result<void> SyncState::storeTimes(const std::string& lastSyncAt, std::int64_t nowMs) {
  if (auto r = prefs_.set(store::kPrefLastSyncAt, lastSyncAt); !r) return r;
  return prefs_.set(kPrefLastDownloadAt, session::formatIsoUtc(nowMs));
}

Result<void> SyncState::markSynced() {
  // One clock reading serves both times, so the displayed sync and the freshness window start at
  // the same instant.
  const std::int64_t now = clock_();
  const std::string nowText = session::formatIsoUtc(now);
  auto stored = storeTimes(nowText, now);
  update([&](SyncSnapshot& s) {
    s.lastSyncAt = nowText;
    s.pending = 0;
    s.phase = Phase::Idle;
    s.lastError.reset();
    s.progress = 100;
  });
  return stored;
}

Result<void> SyncState::recordDownload(std::string lastSyncAt) {
  if (auto r = storeTimes(lastSyncAt, clock_()); !r) return r;
  update([&](SyncSnapshot& s) { s.lastSyncAt = std::move(lastSyncAt); });
  return {};
}

// Leaving out the label clears the text, while leaving out the progress keeps the bar where it
// was; setProgress, by contrast, keeps a label it is not given.
void SyncState::setPhase(Phase phase, std::string label, std::optional<double> progress) {
  update([&](SyncSnapshot& s) {
    s.phase = phase;
    s.progressLabel = std::move(label);
    if (progress) s.progress = *progress;
  });
}

void SyncState::setProgress(double progress, std::optional<std::string> label) {
  update([&](SyncSnapshot& s) {
    s.progress = progress;
    if (label) s.progressLabel = std::move(*label);
  });
}

void SyncState::openModal() {
  update([](SyncSnapshot& s) {
    s.modalOpen = true;
    s.lastError.reset();
    s.progress = 0;
    s.progressLabel = "Préparation…";
  });
}

// Unlike openModal, keeps the progress, the error and an existing label, so showing the window
// midway does not restart the bar.
void SyncState::revealModal() {
  update([](SyncSnapshot& s) {
    s.modalOpen = true;
    if (s.progressLabel.empty()) s.progressLabel = "Synchronisation en cours…";
  });
}

void SyncState::closeModal() {
  update([](SyncSnapshot& s) { s.modalOpen = false; });
}

void SyncState::setRefreshing(bool refreshing) {
  update([&](SyncSnapshot& s) { s.refreshing = refreshing; });
}

void SyncState::setError(std::optional<std::string> text) {
  update([&](SyncSnapshot& s) {
    s.phase = text ? Phase::Error : Phase::Idle;
    s.lastError = std::move(text);
  });
}

bool SyncState::downloadIsFresh() const {
  const auto stored = prefs_.get(kPrefLastDownloadAt);
  if (!stored) return false;
  const auto at = session::parseIsoMillis(*stored);
  if (!at) return false;
  const std::int64_t age = clock_() - *at;
  // An age of 299999 ms is fresh and 300000 is not; a clock set back can give a negative age,
  // which counts as stale.
  return age >= 0 && age < kFreshnessWindowMs;
}

}  // namespace orp::sync
