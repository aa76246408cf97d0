#pragma once
// The sync state store: what the top bar, the sync window and the refresh loader show.
// Lives on the core thread; every operation replaces the value and notifies once, unless the
// value stayed as it was (a recount that finds the same number redraws nothing).
#include "core/async.hpp"
#include "core/result.hpp"
#include "core/signal.hpp"
#include "session/identity.hpp"
#include "store/preferences.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orp::sync {

// The device's own clock at the end of the last completed download (ISO UTC text). The
// freshness of the data is judged by it, never by the server's time.
inline constexpr std::string_view kPrefLastDownloadAt = "orp.desktop.last_download_at";

// Within this many milliseconds of the last download, a quiet run pushes without downloading.
inline constexpr std::int64_t kFreshnessWindowMs = 300000;

enum class Phase { Idle, Push, Pull, Error };
// "idle", "push", "pull", "error".
std::string_view phaseName(Phase phase);

struct SyncSnapshot {
  bool online = true;
  std::int64_t pending = 0;
  std::optional<std::string> lastSyncAt;  // ISO text shown as the time of the last sync
  Phase phase = Phase::Idle;
  double progress = 0;  // 0-100
  std::string progressLabel;
  std::optional<std::string> lastError;
  bool modalOpen = false;
  bool refreshing = false;

  bool operator==(const SyncSnapshot&) const = default;
};

class SyncState {
 public:
  // Counts the waiting outbox rows.
  using CountWaiting = std::function<Task<Result<std::int64_t>>()>;

  // `online` is the platform's status at start (true when it gives none); `lastSyncAt` is read
  // from the preferences.
  SyncState(store::Preferences& prefs, CountWaiting countWaiting, bool online = true,
            session::Clock clock = session::systemNowMs);

  const SyncSnapshot& value() const { return value_; }
  Signal<const SyncSnapshot&>& changed() { return changed_; }

  void setOnline(bool online);
  // pending = count of waiting rows; a failed count leaves the previous value and is returned.
  Task<Result<void>> refreshPending();
  void setPending(std::int64_t pending);
  // After a year's download: lastSyncAt = now (kept), pending 0, idle, no error, progress 100.
  // The state changes even when the preferences file cannot be written; that error is returned.
  Result<void> markSynced();
  // A run's download completed: keeps the server's time for display and the device's own time
  // for freshness. Writes first, so a failed write changes nothing.
  Result<void> recordDownload(std::string lastSyncAt);
  void setPhase(Phase phase, std::string label = {}, std::optional<double> progress = {});
  void setProgress(double progress, std::optional<std::string> label = {});
  void openModal();
  void revealModal();
  void closeModal();
  void setRefreshing(bool refreshing);
  // A text: lastError = text, phase error. None: lastError cleared, phase idle.
  void setError(std::optional<std::string> text);

  // The last download happened on this device less than 5 minutes ago (never when its time
  // lies in the future, as after a clock change).
  bool downloadIsFresh() const;

 private:
  template <class F>
  void update(F&& change) {
    const auto before = value_;
    change(value_);
    if (value_ != before) changed_.emit(value_);
  }
  Result<void> storeTimes(const std::string& lastSyncAt, std::int64_t nowMs);

  store::Preferences& prefs_;
  CountWaiting countWaiting_;
  session::Clock clock_;
  SyncSnapshot value_;
  Signal<const SyncSnapshot&> changed_;
};

}  // namespace orp::sync
