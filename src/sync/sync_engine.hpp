#pragma once
// The sync engine: one run at a time announces the device, pushes the waiting outbox rows,
// replaces local ids by the server's, downloads the year's catalog, lays the waiting changes
// over it and stores the result. Lives on the core thread with the stores it drives.
#include "api/desktop_api.hpp"
#include "core/async.hpp"
#include "core/result.hpp"
#include "session/identity.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/outbox.hpp"
#include "sync/sync_state.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::sync {

inline constexpr std::chrono::milliseconds kRefreshDeadline{5000};
inline constexpr std::chrono::milliseconds kSmallestTimeout{1000};
inline constexpr std::chrono::milliseconds kModalCloseDelay{700};
inline constexpr std::chrono::milliseconds kPeriodicSync{60000};

inline constexpr const char* kOfflineMessage =
    "Hors ligne — les modifications restent enregistrées localement.";
inline constexpr const char* kNoSessionMessage = "Session introuvable.";
// A session restored without its token (the keyring lost it) can only be refused by the server.
inline constexpr const char* kSignInAgainMessage = "Session expirée. Veuillez vous reconnecter.";
inline constexpr const char* kNoYearMessage =
    "Sélectionnez une année scolaire avant de synchroniser.";
inline constexpr const char* kDeadlineMessage =
    "Actualisation limitée à 5 secondes. Les données déjà enregistrées seront synchronisées "
    "automatiquement.";
// A download that is not the school's data (a portal page, an answer without `catalog`) must
// never be merged as if the school had no data.
inline constexpr const char* kNoCatalogMessage =
    "Le serveur n’a pas renvoyé les données de l’école. Réessayez plus tard.";

// The rows one push sends, as positions in `waiting` (oldest first), at most `batch`: the rows
// never refused first, then refused ones in the room left, both oldest first, so that enough
// refused rows can never keep every later change away from the server. The rows of one record
// still go in the order they were made: a row left for a later push holds back every newer row
// of its record (same entity type and uuid, or same id), or an older refused change accepted
// later would overwrite a newer one. `ours` says which rows this account may send.
std::vector<std::size_t> rowsToPush(const std::vector<store::OutboxRow>& waiting,
                                    const std::function<bool(const store::OutboxRow&)>& ours,
                                    std::size_t batch);

// What a request asks for; all optional. Without any, a manual request (the sync button).
struct SyncOptions {
  bool automatic = false;                                // started by the system
  bool quiet = false;                                    // no window, no error display
  bool refresh = false;                                  // the menu's refresh action
  std::optional<std::chrono::milliseconds> maxDuration;  // deadline of the run

  static SyncOptions manual() { return {}; }
  static SyncOptions automaticRequest() { return {.automatic = true, .quiet = true}; }
  static SyncOptions refreshRequest() { return {.refresh = true, .maxDuration = kRefreshDeadline}; }
};

class SyncEngine {
 public:
  // Listens to the catalog store's write path: a recorded change asks for an automatic sync, a
  // changed waiting count is recounted into the sync state.
  SyncEngine(Executor executor, SyncState& state, session::SessionStore& sessions,
             store::CatalogStore& catalog, store::Outbox& outbox, api::DesktopApi& api);
  // Cancels the timers. Destroy only once no run is in progress (the core loop has stopped).
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Serves a request: starts a run, or joins the one in progress (which then gets exactly one
  // automatic follow-up). Completes when that run ends; every failure ends in the sync state.
  Task<void> runManualSync(SyncOptions options = SyncOptions::manual());
  // Shows the refresh loader while a refresh request (5-second deadline) is served.
  Task<void> runRefresh();
  // Online only: (re)starts the automatic-sync timer; when it fires an automatic request is made.
  void scheduleAutoSync(std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  // Calls the shell makes. The platform's online/offline events:
  void setOnline(bool online);
  // The session guard starts showing signed-in screens (with the platform's current status).
  void signedInScreenShown(bool online);
  // The session guard is left: the periodic sync stops.
  void signedInScreenHidden();
  // The window was minimised or hidden: the periodic sync waits until it is shown again; the
  // other triggers (back online, a change recorded) stay.
  void setWindowVisible(bool visible);
  bool periodicArmed() const { return periodicArmed_; }
  // The selected year changed, or the catalog became loaded, while signed-in screens are shown.
  void selectedYearChanged();
  void catalogLoaded();

  // A local change was recorded (the write path): an automatic request, when online.
  void changeRecorded() { scheduleAutoSync(); }

  bool running() const { return running_; }
  // Number of runs started since construction (runs that passed no precondition included).
  std::int64_t runsStarted() const { return runsStarted_; }

 private:
  struct Run;
  Task<void> runOnce(SyncOptions options);
  Task<Result<void>> work(Run& run);
  Task<void> refreshPendingLogged();
  bool hasSelectedYear() const;
  Task<Result<api::PushAnswer>> push(Run& run);
  // False when the session changed meanwhile and nothing was stored.
  Task<Result<bool>> pull(Run& run);
  Result<void> checkDeadline(const Run& run) const;
  api::CallOptions callOptions(const Run& run) const;
  bool sessionStillOf(const Run& run) const;
  void endWithFailedOperations(const api::PushAnswer& answer);
  void endWithSuccess(bool skipped);
  void endWithFailure(const Run& run, std::string text);
  void requestAutomatic();
  void autoRequestIfReady();
  void updatePeriodic(bool restart);
  void armPeriodic();

  Executor executor_;
  SyncState& state_;
  session::SessionStore& sessions_;
  store::CatalogStore& catalog_;
  store::Outbox& outbox_;
  api::DesktopApi& api_;

  bool running_ = false;
  bool rerun_ = false;
  bool manual_ = false;
  bool refreshing_ = false;
  bool active_ = false;
  std::int64_t runsStarted_ = 0;
  std::shared_ptr<asio::steady_timer> runEnded_;  // waiters of the run in progress
  std::shared_ptr<void> changeSub_;
  std::shared_ptr<void> countSub_;

  bool signedInShown_ = false;
  bool windowVisible_ = true;
  bool periodicArmed_ = false;
  asio::steady_timer autoTimer_;
  asio::steady_timer periodicTimer_;
  asio::steady_timer closeTimer_;
};

// 18 + 42 × sent ÷ total, rounded: the push's share of the progress bar.
int pushProgress(std::int64_t sent, std::int64_t total);

}  // namespace orp::sync
