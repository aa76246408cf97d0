#pragma once
// The step every catalog change ends with: the whole document and the change's outbox row are
// stored together, in one transaction, off the core thread.
//
// The caller changes the document in memory first (screens show it at once) and hands over how
// to undo that change. Changes that arrive while a save is running are saved together by the next
// one, which always writes the latest document, so each outbox row is stored only with a document
// that holds its change. When a save fails, every change not yet stored is undone (newest
// first), the document is again the one last stored, and each of their callers gets the error.
#include "core/async.hpp"
#include "core/result.hpp"
#include "core/signal.hpp"
#include "store/database.hpp"
#include "store/ids.hpp"
#include "store/outbox.hpp"

#include <boost/json/object.hpp>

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

class WritePath {
 public:
  WritePath(Executor executor, std::shared_ptr<Database> db, SessionSource session,
            DocumentSource document, Clock clock = systemNowMs);
  WritePath(const WritePath&) = delete;
  WritePath& operator=(const WritePath&) = delete;

  // Stores the current document with the change's outbox row (none without a change or a
  // session). `undo` must restore the document exactly as it was before this change; it runs
  // only if the save fails. Completes once stored, or with the error after the undo.
  Task<Result<void>> record(std::optional<Change> change, std::function<void()> undo);

  // Some waiting rows were added (the sync state recounts).
  Signal<>& waitingCountChanged() { return waitingCountChanged_; }
  // A change was recorded in the outbox (the sync engine schedules an automatic sync).
  Signal<>& changeRecorded() { return changeRecorded_; }
  // A failed save undid changes: the document is the last stored one again.
  Signal<const Error&>& reverted() { return reverted_; }

  // For tests: runs on the DB thread inside the save transaction, after the document is saved
  // and before the rows are appended; an error returned makes the save fail there.
  std::function<Result<void>()> faultAfterSave;

 private:
  struct Waiter;
  struct Pending {
    std::optional<OutboxEntry> row;
    std::function<void()> undo;
    std::shared_ptr<Waiter> waiter;
  };

  Task<void> flush();
  void finish(std::vector<Pending>& batch, const Result<void>& result);

  Executor executor_;
  std::shared_ptr<Database> db_;
  SessionSource session_;
  DocumentSource document_;
  Clock clock_;
  std::vector<Pending> queued_;
  bool flushing_ = false;
  std::shared_ptr<std::string> buffer_ = std::make_shared<std::string>();
  Signal<> waitingCountChanged_;
  Signal<> changeRecorded_;
  Signal<const Error&> reverted_;
};

}  // namespace orp::store
