#pragma once
// The step every catalog change ends with, off the core thread.
//
// A change that gives an outbox row (someone is signed in) is durable once that row is committed,
// in one small transaction: the outbox is the document's journal (see store/journal.hpp). Rows of
// changes made while a transaction runs are committed together by the next one. The whole
// document is written back later, coalesced: after a quiet period, after a number of journaled
// changes, when asked (sign-out) and when the write path is destroyed (exit). A change without a
// row (nobody signed in, a new document from a download) still saves the whole document, with the
// rows queued beside it, in one transaction.
//
// The document's text is written on the DB thread straight from the document in memory, never
// on the core thread and without a copy: while the DB thread reads it the document is lent, and
// every operation that changes it first waits until it is given back (`documentFree`), which
// happens as soon as the text is written (tens of milliseconds on a large school; the screens go
// on reading and rendering meanwhile, only a change made then shows that much later). A save
// starts while nothing is queued, so the text holds exactly the changes whose rows are committed
// (or committed with it): the watermark saved with it is the last of those rows' ids.
//
// The caller changes the document in memory first (screens show it at once) and hands over how to
// undo that change. When a write fails, every change not yet durable is undone (newest first),
// the document is again the one last made durable, and each of their callers gets the error. A
// failed checkpoint undoes nothing: its changes are durable in the journal already.
#include "core/async.hpp"
#include "core/result.hpp"
#include "core/signal.hpp"
#include "store/database.hpp"
#include "store/ids.hpp"
#include "store/outbox.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::store {

// The signed-in session record (deviceUuid, user.id, user.name, year.id, school.id), or nullptr
// when nobody is signed in.
using SessionSource = std::function<const boost::json::object*()>;
// The current catalog document.
using DocumentSource = std::function<const boost::json::object&()>;

// What the write path records about one change.
struct Change {
  std::string entityType;  // eleve, paiement, ...
  boost::json::object record;
  std::string action = "CREATE";
};

// The outbox row a change gives for this session, or nothing when nobody is signed in.
// payload = the record's members plus year_id (0 without a selected year) and ecole_id.
std::optional<OutboxEntry> outboxEntryFor(const Change& change, const boost::json::object* session);

// When journaled changes are written back into the whole document. Each write-back costs the
// whole document (tens of megabytes on a large school) while a journaled change costs one row,
// and laying a thousand rows over the document at start takes milliseconds: write-backs are
// rare. Between them the journal alone keeps every change.
// A change made while a write-back writes out the text waits for it, so the write-back that the
// number of changes asks for waits for a short pause in the user's work; only a journal four
// times that long is written back at once.
struct CheckpointPolicy {
  std::chrono::milliseconds quietPeriod{std::chrono::minutes(5)};  // after the last change
  std::int64_t changes = 1000;            // journaled since the last checkpoint
  std::chrono::milliseconds pause{2000};  // without a change, once `changes` are journaled
};

class WritePath {
 public:
  WritePath(Executor executor, std::shared_ptr<Database> db, SessionSource session,
            DocumentSource document, Clock clock = systemNowMs);
  // Writes the document back when journaled changes are not in the saved one and nothing is in
  // flight (the next start replays them otherwise); waits for the DB thread to finish it.
  ~WritePath();
  WritePath(const WritePath&) = delete;
  WritePath& operator=(const WritePath&) = delete;

  // Makes the change durable: its outbox row (none without a change or a session), or the whole
  // document when there is no row. `undo` must restore the document exactly as it was before
  // this change; it runs only if the write fails. Completes once durable, or with the error after
  // the undo.
  Task<Result<void>> record(std::optional<Change> change, std::function<void()> undo);

  // Writes the whole document back now if journaled changes are not in the saved one yet.
  Task<Result<void>> checkpoint();

  // Completes once the DB thread is not reading the document: every change to the document waits
  // for it, then changes the document and calls record() without waiting in between.
  Task<void> documentFree();
  // Completes once every change recorded so far is written (or failed and undone), so that a
  // read of the outbox made next finds the row of each.
  Task<void> settled();
  // Whole-document saves made so far (changes without a row, write-backs), for the benchmarks.
  std::int64_t wholeSaves() const { return wholeSaves_; }

  // What the start found: the last outbox id whose change the document in memory holds, and how
  // many of those changes were laid over the saved document (the next checkpoint writes them).
  void startFrom(std::int64_t journaledId, std::int64_t replayed) {
    journaled_ = journaledId;
    sinceCheckpoint_ = replayed;
    if (replayed > 0) armQuietTimer(policy_.quietPeriod);
  }
  void setCheckpointPolicy(CheckpointPolicy policy) { policy_ = policy; }
  // Journaled changes not yet in the saved document.
  std::int64_t unsavedChanges() const { return sinceCheckpoint_; }

  // Waiting rows were added, this many, in the transaction that just committed (the sync state
  // counts them at once, then recounts).
  Signal<std::int64_t>& waitingCountChanged() { return waitingCountChanged_; }
  // A change was recorded in the outbox (the sync engine schedules an automatic sync).
  Signal<>& changeRecorded() { return changeRecorded_; }
  // A failed write undid changes: the document is the last durable one again.
  Signal<const Error&>& reverted() { return reverted_; }

  // For tests: runs on the DB thread inside every write transaction, before the rows are
  // appended; an error returned makes the write fail there.
  std::function<Result<void>()> faultAfterSave;

 private:
  struct Waiter;
  struct Lend;
  struct Pending {
    std::optional<OutboxEntry> row;
    std::function<void()> undo;
    std::shared_ptr<Waiter> waiter;
  };
  struct Written {
    std::int64_t lastRowId = 0;
  };

  void startFlush();
  Task<void> flush();
  Task<Result<Written>> write(std::vector<OutboxEntry> rows, bool wholeDocument);
  void finish(std::vector<Pending>& batch, const Result<Written>& result, bool wholeDocument);
  void finishCheckpoint(const Result<Written>& result);
  void armQuietTimer(std::chrono::milliseconds after);

  Executor executor_;
  std::shared_ptr<Database> db_;
  SessionSource session_;
  DocumentSource document_;
  Clock clock_;
  CheckpointPolicy policy_;
  std::vector<Pending> queued_;
  bool flushing_ = false;
  bool checkpointWanted_ = false;
  std::vector<std::shared_ptr<Waiter>> checkpointWaiters_;
  std::vector<std::shared_ptr<Waiter>> settleWaiters_;  // settled(), until the flush ends
  std::int64_t journaled_ = 0;        // last outbox id whose change the document holds
  std::int64_t sinceCheckpoint_ = 0;  // journaled changes not in the saved document
  std::int64_t wholeSaves_ = 0;
  std::shared_ptr<std::string> buffer_ = std::make_shared<std::string>();  // DB thread only
  std::shared_ptr<Lend> lend_;  // whether the DB thread is reading the document
  asio::steady_timer quietTimer_;
  Signal<std::int64_t> waitingCountChanged_;
  Signal<> changeRecorded_;
  Signal<const Error&> reverted_;
};

}  // namespace orp::store
