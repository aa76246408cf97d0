#include "sync/sync_engine.hpp"

#include "sync/year_download.hpp"

#include "api/dev_log.hpp"
#include "core/json_fields.hpp"
#include "sync/merge.hpp"
#include "sync/sync_messages.hpp"

#include <boost/asio/redirect_error.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orp::sync {

namespace json = boost::json;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The server's ids for the records a push created, by kind.
IdMaps idMapsOf(const api::PushAnswer& answer) {
  // A run uses these maps twice: on the stored catalog after the push, and on the waiting changes
  // that pull lays over the download.
  IdMaps maps;
  for (const auto& item : answer.accepted)
    maps.add(item.entityType, static_cast<double>(item.localId),
             static_cast<double>(item.appliedId));
  return maps;
}

constexpr const char* kPushLabel = "Envoi des modifications locales…";
constexpr const char* kSomeNotSynced = "Certaines modifications n’ont pas été synchronisées.";
constexpr const char* kNoTextFailure = "Synchronisation impossible.";
constexpr const char* kFailedRunLabel = "Échec de la synchronisation.";

// Returns 0 when there is no usable year, and callers read 0 as "no year selected".
std::int64_t yearIdOf(const json::object& session) {
  const auto* year = session.if_contains("year");
  if (!year || !year->is_object()) return 0;
  return fields::integerOr0(year->get_object(), "id");
}

std::string pushLabel(std::size_t sent, std::size_t total) {
  return "Envoi " + std::to_string(sent) + "/" + std::to_string(total) + "…";
}

// The run's session with what the download says about the user, school and year.
session::SessionRecord sessionAfterDownload(session::SessionRecord record,
                                            const json::object& answer) {
  for (const auto key : {"user", "branding", "school", "year", "years"})
    if (const auto* v = session::sessionNews(answer, key)) record[key] = *v;
  return record;
}

bool carriesSessionNews(const json::object& answer) {
  for (const auto key : {"user", "branding", "school"})
    if (session::sessionNews(answer, key)) return true;
  return false;
}

}  // namespace

// The push fills the bar from 18 to 60, just under the 62 where the download starts: 5 of 10 gives
// 18 + 21 = 39. The early return avoids dividing by zero.
int pushProgress(std::int64_t sent, std::int64_t total) {
  if (total <= 0) return 18;
  return static_cast<int>(std::lround(18.0 + 42.0 * static_cast<double>(sent) / total));
}

// The state of one run. It lives in runOnce's coroutine frame, which outlasts the steps that take
// it by reference. Session, token and year are copies from the start of the run, so sessionStillOf
// can compare them with the current session.
struct SyncEngine::Run {
  SyncOptions options;
  bool quiet = false;
  // Empty means no time limit.
  std::optional<SteadyClock::time_point> deadline;
  session::SessionRecord session;
  std::string token;
  std::string deviceUuid;
  std::int64_t yearId = 0;
  bool skippedDownload = false;
  api::PushAnswer pushed;
};

SyncEngine::SyncEngine(Executor executor, SyncState& state, session::SessionStore& sessions,
                       store::CatalogStore& catalog, store::Outbox& outbox, api::DesktopApi& api)
    : executor_(executor),
      state_(state),
      sessions_(sessions),
      catalog_(catalog),
      outbox_(outbox),
      api_(api),
      autoTimer_(executor),
      periodicTimer_(executor),
      closeTimer_(executor) {
  changeSub_ = catalog_.writePath().changeRecorded().subscribe([this] { changeRecorded(); });
  // The rows just committed are waiting: counted at once, so that the screen shows the new count
  // with the change it belongs to; the recount that follows confirms it without a new render.
  countSub_ = catalog_.writePath().waitingCountChanged().subscribe([this](std::int64_t added) {
    state_.setPending(state_.value().pending + added);
    asio::co_spawn(executor_, refreshPendingLogged(), asio::detached);
  });
}

namespace {

// The record a row changes, under each name it may be found by: its uuid (a row's
// `entity_uuid` is the record's own when it has one) and its id (for records without a uuid).
std::vector<std::string> recordNames(const store::OutboxRow& row) {
  std::vector<std::string> names;
  if (!row.entityUuid.empty()) names.push_back(row.entityType + "\x1fuuid\x1f" + row.entityUuid);
  if (const double id = numberOf(parsePayload(row.payload), "id"); id > 0) {
    const auto number = fields::numberValue(id);
    names.push_back(row.entityType + "\x1fid\x1f" + fields::text(&number));
  }
  return names;
}

}  // namespace

std::vector<std::size_t> rowsToPush(const std::vector<store::OutboxRow>& waiting,
                                    const std::function<bool(const store::OutboxRow&)>& ours,
                                    std::size_t batch) {
  std::vector<bool> taken(waiting.size(), false), mine(waiting.size(), false);
  for (std::size_t i = 0; i < waiting.size(); ++i) mine[i] = ours(waiting[i]);
  std::size_t count = 0;
  // Records with an older row not in the first pick: their newer rows wait for the second.
  std::unordered_set<std::string> heldBack;
  for (std::size_t i = 0; i < waiting.size() && count < batch; ++i) {
    const auto& row = waiting[i];
    if (!mine[i]) continue;
    const auto names = recordNames(row);
    const bool behind = std::any_of(names.begin(), names.end(),
                                    [&](const std::string& n) { return heldBack.contains(n); });
    if (row.syncStatus == "failed" || behind) {
      heldBack.insert(names.begin(), names.end());
      continue;
    }
    taken[i] = true;
    ++count;
  }
  // The room left goes to the rest oldest first: each record's rows stay in the order made.
  for (std::size_t i = 0; i < waiting.size() && count < batch; ++i) {
    if (taken[i] || !mine[i]) continue;
    taken[i] = true;
    ++count;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < waiting.size(); ++i)
    if (taken[i]) out.push_back(i);
  return out;
}

SyncEngine::~SyncEngine() {
  // A cancelled wait completes with an error code, which each handler tests before it uses the
  // engine.
  autoTimer_.cancel();
  periodicTimer_.cancel();
  closeTimer_.cancel();
}

Task<void> SyncEngine::refreshPendingLogged() {
  if (auto r = co_await state_.refreshPending(); !r)
    api::devLog("sync: could not count the waiting changes: " + r.error().message);
}

// A request that arrives during a run does not start a second one. It waits for the current run to
// end and returns; rerun_ makes that run schedule an automatic one afterwards.
Task<void> SyncEngine::runManualSync(SyncOptions options) {
  // A refresh counts as visible even when it is also marked quiet or automatic.
  const bool visible = options.refresh || !(options.automatic || options.quiet);
  if (visible) {
    if (options.refresh) {
      refreshing_ = true;
      state_.setRefreshing(true);
    } else {
      manual_ = true;
      // The window now follows this request: a close still due from the last run must not hide it.
      closeTimer_.cancel();
      if (state_.value().modalOpen || active_)
        state_.revealModal();
      else
        state_.openModal();
    }
  }

  if (running_) {
    rerun_ = true;
    // This copy keeps the timer alive: the ending run empties runEnded_ before the waiting
    // coroutine resumes.
    auto ended = runEnded_;
    // Cancellation is the normal wake-up here. Without redirect_error it would surface as an
    // exception.
    boost::system::error_code ec;
    co_await ended->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }

  running_ = true;
  ++runsStarted_;
  // A timer set to the end of time serves as an event: it is not meant to expire, and cancelling
  // it wakes all who wait on it.
  runEnded_ = std::make_shared<asio::steady_timer>(executor_, SteadyClock::time_point::max());
  try {
    co_await runOnce(std::move(options));
  } catch (const std::exception& e) {
    // Only a fault outside the run's steps lands here; the engine must stay usable after it.
    api::devLog(std::string("sync: run ended abnormally: ") + e.what());
  }
  // The flags are lowered before the waiters wake, so one that asks again finds the engine free.
  running_ = false;
  active_ = false;
  manual_ = false;
  std::exchange(runEnded_, nullptr)->cancel();
  // One follow-up run covers however many requests came in during this one.
  if (std::exchange(rerun_, false)) scheduleAutoSync();
}

Task<void> SyncEngine::runRefresh() {
  refreshing_ = true;
  state_.setRefreshing(true);
  co_await runManualSync(SyncOptions::refreshRequest());
  // runManualSync raises this flag but does not lower it, so it is cleared here, also when the
  // call merely waited for another run.
  refreshing_ = false;
  state_.setRefreshing(false);
}

// Each call starts the delay again, so a burst of calls leads to one request after the last of
// them. Offline, nothing is armed.
void SyncEngine::scheduleAutoSync(milliseconds delay) {
  if (!state_.value().online) return;
  autoTimer_.expires_after(delay);  // cancels a timer still waiting
  autoTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) requestAutomatic();
  });
}

void SyncEngine::requestAutomatic() {
  asio::co_spawn(executor_, runManualSync(SyncOptions::automaticRequest()), asio::detached);
}

Task<void> SyncEngine::runOnce(SyncOptions options) {
  Run run;
  run.quiet = (options.automatic || options.quiet) && !options.refresh && !manual_;
  if (options.maxDuration) run.deadline = SteadyClock::now() + *options.maxDuration;
  run.options = std::move(options);

  const auto precondition = [&](const char* text) {
    if (!run.quiet) state_.setError(std::string(text));
  };
  const auto* session = sessions_.session();
  if (!state_.value().online) {
    precondition(kOfflineMessage);
  } else if (!session) {
    precondition(kNoSessionMessage);
  } else if (sessions_.needsSignIn()) {
    precondition(kSignInAgainMessage);
  } else if (yearIdOf(*session) == 0) {
    precondition(kNoYearMessage);
  } else {
    run.session = *session;
    run.token = fields::text(run.session, "token");
    run.deviceUuid = fields::text(run.session, "deviceUuid");
    run.yearId = yearIdOf(run.session);

    active_ = true;
    if (manual_ && !state_.value().modalOpen) state_.openModal();
    state_.setPhase(Phase::Push, "Connexion au serveur…", 8);

    std::optional<std::string> failure;
    try {
      auto outcome = co_await work(run);
      if (!outcome) failure = outcome.error().message;
    } catch (const std::exception& e) {
      api::devLog(std::string("sync: run ended by an exception: ") + e.what());
      failure = kNoTextFailure;
    }
    if (failure) endWithFailure(run, *failure);
    // A push the server answered marked rows synced: the count follows even when a later step
    // failed, or the top bar would go on showing changes the server already has.
    if (failure && (!run.pushed.accepted.empty() || !run.pushed.failed.empty()))
      co_await refreshPendingLogged();
  }
  // A quiet run never shows the window; one left open for it by the successful run before (whose
  // close waited for this run's end) closes with it, whatever became of it.
  if (run.quiet && !manual_ && state_.value().modalOpen && !state_.value().lastError)
    state_.closeModal();

  active_ = false;
  const Phase phase = state_.value().phase;
  if (phase == Phase::Push || phase == Phase::Pull) state_.setPhase(Phase::Idle);
}

// The first error ends the run and goes back to runOnce. What earlier steps stored stays stored,
// such as the rows push has marked.
Task<Result<void>> SyncEngine::work(Run& run) {
  auto beat = co_await api_.heartbeat(run.token, run.deviceUuid, callOptions(run));
  if (!beat) co_return beat.error();
  if (auto late = checkDeadline(run); !late) co_return late.error();
  state_.setProgress(18, std::string(kPushLabel));

  auto pushed = co_await push(run);
  if (!pushed) co_return pushed.error();
  run.pushed = std::move(*pushed);
  if (auto late = checkDeadline(run); !late) co_return late.error();

  if (!run.pushed.accepted.empty()) {
    // In place: the whole document is saved only when a record really took a new id.
    if (auto stored = co_await catalog_.remapIds(idMapsOf(run.pushed)); !stored)
      co_return stored.error();
  }

  // Only a background request may skip the download, and only while the last one is fresh. The
  // flags are read after the push, so a click made during the push still brings a full download.
  run.skippedDownload = !run.options.refresh && !manual_ && !refreshing_ &&
                        (run.options.automatic || run.options.quiet) && state_.downloadIsFresh();
  if (!run.skippedDownload) {
    auto pulled = co_await pull(run);
    if (!pulled) co_return pulled.error();
    if (!*pulled) {
      // The user signed out or chose another year meanwhile: this run's results belong to a
      // session that no longer exists, so nothing of them is stored or shown.
      if (manual_) state_.closeModal();
      co_return Result<void>{};
    }
  }

  if (auto counted = co_await state_.refreshPending(); !counted) co_return counted.error();

  // Refused operations are not a failed run: the download is already stored. Returning success
  // keeps endWithFailure from replacing the message set here.
  if (!run.pushed.failed.empty())
    endWithFailedOperations(run.pushed);
  else
    endWithSuccess(run.skippedDownload);
  co_return Result<void>{};
}

Task<Result<api::PushAnswer>> SyncEngine::push(Run& run) {
  // Rows recorded for another school wait for that school's account: never sent with this token.
  auto listed = co_await outbox_.listWaiting(std::numeric_limits<std::int64_t>::max());
  if (!listed) co_return listed.error();
  const CatalogOwner owner = ownerOf(run.session);
  auto chosen = rowsToPush(
      *listed,
      [&](const store::OutboxRow& row) { return changeBelongsTo(row.payload, owner, false); },
      static_cast<std::size_t>(store::kOutboxBatch));
  // Sent in the order they were made, so that the server meets a record before its changes.
  std::vector<store::OutboxRow> ours;
  ours.reserve(chosen.size());
  for (const auto i : chosen) ours.push_back(std::move((*listed)[i]));
  if (ours.empty()) co_return api::PushAnswer{};

  const std::size_t total = ours.size();
  state_.setProgress(pushProgress(0, total), pushLabel(0, total));
  api::PushRequest request{run.deviceUuid, run.yearId, {}};
  request.operations.reserve(total);
  for (auto& row : ours)
    request.operations.push_back({std::move(row.operationUuid), std::move(row.entityType),
                                  std::move(row.entityUuid), std::move(row.action),
                                  parsePayload(row.payload)});

  auto answer = co_await api_.push(run.token, std::move(request), callOptions(run));
  if (!answer) co_return answer.error();

  std::vector<std::string> accepted;
  accepted.reserve(answer->accepted.size());
  for (const auto& item : answer->accepted) accepted.push_back(item.operationUuid);
  if (auto marked = co_await outbox_.markSynced(std::move(accepted)); !marked)
    co_return marked.error();
  for (const auto& item : answer->failed) {
    auto marked = co_await outbox_.markFailed(
        item.operationUuid, item.message.value_or(std::string(store::kDefaultSyncFailure)));
    if (!marked) co_return marked.error();
  }
  state_.setProgress(pushProgress(total, total), pushLabel(total, total));
  co_return std::move(*answer);
}

Task<Result<bool>> SyncEngine::pull(Run& run) {
  state_.setPhase(Phase::Pull, "Récupération des mises à jour en ligne…", 62);
  auto downloaded = co_await api_.bootstrap(run.token, run.yearId, callOptions(run));
  if (!downloaded) co_return downloaded.error();
  if (auto late = checkDeadline(run); !late) co_return late.error();

  auto* catalog = downloaded->body.if_contains("catalog");
  if (downloaded->bodyNotJson || !catalog || !catalog->is_object())
    co_return makeError(kNoCatalogMessage, downloaded->status);

  // Every waiting change of this school's year is laid over the download, not only the next
  // push's share.
  const auto owner = ownerOf(run.session);
  const auto pushed = idMapsOf(run.pushed);
  auto readChanges = [this, owner, pushed]() -> Task<Result<std::vector<store::WaitingChange>>> {
    auto rows = co_await outbox_.listWaiting(std::numeric_limits<std::int64_t>::max());
    if (!rows) co_return rows.error();
    auto changes = changesOf(std::move(*rows), owner, true);
    // Rows recorded while this run's push was under way still name the device's ids.
    remapWaitingChanges(changes, pushed);
    co_return changes;
  };

  // Merged with the document the device holds: at start, once it is read.
  co_await catalog_.loadFinished();
  if (!sessionStillOf(run)) co_return false;
  if (auto stored = co_await catalog_.setDownloaded(std::move(catalog->get_object()), readChanges);
      !stored)
    co_return stored.error();

  const json::object& answer = downloaded->body;
  if (carriesSessionNews(answer)) {
    if (!sessionStillOf(run)) co_return false;
    auto updated = co_await sessions_.setSession(sessionAfterDownload(run.session, answer));
    if (!updated) co_return updated.error();
  }

  auto status = co_await api_.syncStatus(run.token, callOptions(run));
  if (!status) co_return status.error();
  if (auto kept = state_.recordDownload(status->lastSyncAt.value_or(sessions_.nowIso())); !kept)
    co_return kept.error();
  co_return true;
}

// Tested between steps; a request already under way is bounded by the timeout from callOptions
// instead.
Result<void> SyncEngine::checkDeadline(const Run& run) const {
  if (run.deadline && SteadyClock::now() >= *run.deadline) return makeError(kDeadlineMessage);
  return {};
}

api::CallOptions SyncEngine::callOptions(const Run& run) const {
  api::CallOptions options;
  if (run.deadline) {
    // Each request gets what is left: with a 30 s limit and 12 s used, 18 s. The max below
    // replaces a remainder that is too small or negative.
    const auto left = std::chrono::duration_cast<milliseconds>(*run.deadline - SteadyClock::now());
    options.timeout = std::max(left, kSmallestTimeout);
  }
  return options;
}

// Signing out, another token or another year each make the answer false.
bool SyncEngine::sessionStillOf(const Run& run) const {
  const auto* now = sessions_.session();
  return now && fields::text(*now, "token") == run.token && yearIdOf(*now) == run.yearId;
}

// Needs at least one failed item, since it reads the first. That item's message is shown, with the
// total count in the progress text.
void SyncEngine::endWithFailedOperations(const api::PushAnswer& answer) {
  const auto& first = answer.failed.front();
  const std::string text = syncErrorMessage(first.message.value_or(kSomeNotSynced));
  state_.setProgress(
      100, std::to_string(answer.failed.size()) + " opération(s) n’ont pas pu être envoyées.");
  state_.setError(text);
  if (manual_) state_.revealModal();
}

void SyncEngine::endWithSuccess(bool skipped) {
  const std::string closing = skipped ? "Modifications envoyées." : "Synchronisation terminée.";
  state_.setProgress(100, closing);
  state_.setPhase(Phase::Idle, closing, 100);
  // Clears an error left by an earlier run, which would also stop the timer below from closing the
  // window.
  state_.setError(std::nullopt);
  // Whichever run the window shows closes it when it ends well: also an automatic run that found
  // it left open by a failed manual one, which would otherwise stay up with nothing to close it.
  if (!manual_ && !state_.value().modalOpen) return;
  closeTimer_.expires_after(kModalCloseDelay);
  closeTimer_.async_wait([this](const boost::system::error_code& ec) {
    // A run started meanwhile keeps the window; its own end decides.
    if (!ec && !active_ && !state_.value().lastError) state_.closeModal();
  });
}

// The flags are read at the end, so a background run that the user joined with a click shows its
// failure.
void SyncEngine::endWithFailure(const Run& run, std::string text) {
  const std::string shown = syncErrorMessage(text);
  if (manual_ || refreshing_ || !run.quiet) {
    state_.setError(shown);
    state_.setProgress(100, std::string(kFailedRunLabel));
    if (manual_) state_.revealModal();
    return;
  }
  state_.setPhase(Phase::Idle);  // a quiet automatic run drops its transport failure
}

// --- triggers the shell reports -----------------------------------------------------------

bool SyncEngine::hasSelectedYear() const {
  const auto* session = sessions_.session();
  return session && yearIdOf(*session) != 0;
}

void SyncEngine::setOnline(bool online) {
  // Read before the state is overwritten. Only a change from offline to online asks for a run;
  // repeated online reports do not.
  const bool cameBack = online && !state_.value().online;
  state_.setOnline(online);
  if (cameBack && signedInShown_) requestAutomatic();
  updatePeriodic(false);
}

void SyncEngine::signedInScreenShown(bool online) {
  // When the screen is already shown, the call is just a network report and asks for no extra run.
  if (signedInShown_) return setOnline(online);
  signedInShown_ = true;
  // Sets the state directly, because the engine's own setOnline could request a run in addition to
  // the one on the next line.
  state_.setOnline(online);
  autoRequestIfReady();
  updatePeriodic(false);
}

void SyncEngine::signedInScreenHidden() {
  signedInShown_ = false;
  updatePeriodic(false);
}

void SyncEngine::setWindowVisible(bool visible) {
  if (visible == windowVisible_) return;
  windowVisible_ = visible;
  updatePeriodic(false);
}

void SyncEngine::selectedYearChanged() {
  autoRequestIfReady();
  // Restarted, so the new year gets a full interval before its first periodic run.
  updatePeriodic(true);
}

void SyncEngine::catalogLoaded() {
  autoRequestIfReady();
}

// Screen, network, year and catalog can become ready in different orders. Each of the callers
// tries, and the one that completes the conditions starts the run.
void SyncEngine::autoRequestIfReady() {
  if (signedInShown_ && state_.value().online && hasSelectedYear() && catalog_.loaded())
    requestAutomatic();
}

// Brings the timer in line with the current conditions. A timer already armed keeps its tick
// unless a restart is asked for, so frequent updates do not keep pushing the next run back.
void SyncEngine::updatePeriodic(bool restart) {
  const bool wanted =
      signedInShown_ && windowVisible_ && state_.value().online && hasSelectedYear();
  if (!wanted) {
    periodicArmed_ = false;
    periodicTimer_.cancel();
    return;
  }
  if (periodicArmed_ && !restart) return;
  periodicArmed_ = true;
  armPeriodic();
}

void SyncEngine::armPeriodic() {
  // Setting a new expiry cancels a wait still pending. Its handler returns on the error without
  // arming again, so a restart leaves one chain of ticks.
  periodicTimer_.expires_after(kPeriodicSync);
  periodicTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || !periodicArmed_) return;
    // The run is spawned, not awaited, so the next interval starts at once, however long the run
    // takes.
    if (state_.value().online) requestAutomatic();
    armPeriodic();
  });
}

}  // namespace orp::sync
