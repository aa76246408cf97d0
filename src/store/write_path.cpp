#include "store/write_path.hpp"

#include "core/heap.hpp"
#include "core/json_fields.hpp"
#include "store/journal.hpp"

#include <boost/asio/redirect_error.hpp>

#include <algorithm>
#include <future>
#include <iostream>

namespace orp::store {
namespace json = boost::json;

// One caller waiting for the write that holds its change.
struct WritePath::Waiter {
  explicit Waiter(Executor executor) : timer(executor, asio::steady_timer::time_point::max()) {}

  void finish(Result<void> r) {
    result = std::move(r);
    timer.cancel();
  }

  Task<Result<void>> wait() {
    if (!result) {
      boost::system::error_code ignored;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return *result;
  }

  asio::steady_timer timer;
  std::optional<Result<void>> result;
};

// Whether the DB thread is reading the document, and the changes waiting for it to stop.
struct WritePath::Lend {
  bool lent = false;
  std::vector<std::shared_ptr<Waiter>> waiting;

  void giveBack() {
    lent = false;
    for (auto& waiter : std::exchange(waiting, {})) waiter->finish(Result<void>{});
  }
};

namespace {

// Gives the document back to the core thread when the DB thread is done reading it, also when
// writing the text failed.
class GiveBackOnExit {
 public:
  GiveBackOnExit(Executor executor, std::function<void()> giveBack)
      : executor_(std::move(executor)), giveBack_(std::move(giveBack)) {}
  GiveBackOnExit(const GiveBackOnExit&) = delete;
  GiveBackOnExit& operator=(const GiveBackOnExit&) = delete;
  ~GiveBackOnExit() { asio::post(executor_, std::move(giveBack_)); }

 private:
  Executor executor_;
  std::function<void()> giveBack_;
};

// BEGIN IMMEDIATE ... COMMIT around fn; rolled back when fn or COMMIT fails, so that nothing of a
// failed write stays. A COMMIT whose sync failed has left its frames, commit mark included, in
// the write-ahead log: a start after a power cut would bring back the change the user was told
// is not recorded. Checkpointing and truncating the log at once removes them; when that fails
// too, the next commit overwrites them.
template <class F>
auto inTransaction(Connection& c, F&& fn) -> decltype(fn()) {
  if (auto begun = c.execute("BEGIN IMMEDIATE"); !begun) return begun.error();
  auto done = fn();
  if (done) {
    if (auto committed = c.execute("COMMIT"); !committed) done = committed.error();
  }
  if (!done) {
    (void)c.execute("ROLLBACK");
    (void)c.select("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  return done;
}

}  // namespace

std::optional<OutboxEntry> outboxEntryFor(const Change& change, const json::object* session) {
  if (!session) return std::nullopt;
  const auto member = [](const json::object* object, std::string_view key) -> const json::value* {
    return object ? object->if_contains(key) : nullptr;
  };
  const auto objectAt = [&](std::string_view key) -> const json::object* {
    const auto* v = member(session, key);
    return v && v->is_object() ? &v->get_object() : nullptr;
  };
  const auto* user = objectAt("user");
  const auto* year = objectAt("year");
  const auto* school = objectAt("school");

  OutboxEntry entry;
  entry.entityType = change.entityType;
  entry.action = change.action;
  entry.entityUuid =
      fields::nonEmpty(change.record, "uuid") ? fields::text(change.record, "uuid") : newUuid();
  entry.payload = change.record;
  const auto* yearId = member(year, "id");
  entry.payload["year_id"] = yearId && !yearId->is_null() ? *yearId : json::value(0);
  const auto* schoolId = member(school, "id");
  entry.payload["ecole_id"] = schoolId ? *schoolId : json::value(nullptr);
  entry.deviceId = fields::text(member(session, "deviceUuid"));
  const auto* userId = member(user, "id");
  entry.userId = userId ? *userId : json::value(nullptr);
  return entry;
}

WritePath::WritePath(Executor executor, std::shared_ptr<Database> db, SessionSource session,
                     DocumentSource document, Clock clock)
    : executor_(executor),
      db_(std::move(db)),
      session_(std::move(session)),
      document_(std::move(document)),
      clock_(std::move(clock)),
      lend_(std::make_shared<Lend>()),
      quietTimer_(executor) {}

WritePath::~WritePath() {
  quietTimer_.cancel();
  for (auto& waiter : checkpointWaiters_) waiter->finish(Result<void>{});
  if (lend_->lent && db_) {
    // The document dies with its owner: the DB thread must be done reading it first. Its work
    // runs in order, so once this runs the text is written.
    std::promise<void> read;
    db_->post([&read](Connection&) { read.set_value(); });
    read.get_future().wait();
  }
  // With a write in flight or changes queued, the document holds changes whose rows may never
  // be committed; the journal alone then speaks for them at the next start.
  if (sinceCheckpoint_ == 0 || flushing_ || !queued_.empty() || !db_) return;
  // Nobody is left to wait on the core thread: the text is written here, stored by the DB thread.
  auto text = std::make_shared<std::string>();
  fields::appendJsonText(*text, document_());
  db_->post(
      [text, summary = CatalogSummary::of(document_()), watermark = journaled_](Connection& c) {
        auto saved = inTransaction(
            c, [&]() -> Result<void> { return saveCatalogIn(c, *text, watermark, summary); });
        if (!saved)
          std::cerr << "ORP Tamuri Desktop: catalog not saved at exit: " << saved.error().message
                    << '\n';
      });
}

Task<Result<void>> WritePath::record(std::optional<Change> change, std::function<void()> undo) {
  Pending pending;
  if (change) pending.row = outboxEntryFor(*change, session_());
  pending.undo = std::move(undo);
  pending.waiter = std::make_shared<Waiter>(executor_);
  auto waiter = pending.waiter;
  queued_.push_back(std::move(pending));
  startFlush();
  co_return co_await waiter->wait();
}

Task<Result<void>> WritePath::checkpoint() {
  if (sinceCheckpoint_ == 0 && queued_.empty() && !flushing_) co_return Result<void>{};
  auto waiter = std::make_shared<Waiter>(executor_);
  checkpointWaiters_.push_back(waiter);
  checkpointWanted_ = true;
  startFlush();
  co_return co_await waiter->wait();
}

Task<void> WritePath::documentFree() {
  while (lend_->lent) {
    auto waiter = std::make_shared<Waiter>(executor_);
    lend_->waiting.push_back(waiter);
    (void)co_await waiter->wait();
  }
}

Task<void> WritePath::settled() {
  while (flushing_ || !queued_.empty()) {
    auto waiter = std::make_shared<Waiter>(executor_);
    settleWaiters_.push_back(waiter);
    (void)co_await waiter->wait();
  }
}

void WritePath::startFlush() {
  if (flushing_) return;
  flushing_ = true;
  asio::co_spawn(executor_, flush(), asio::detached);
}

Task<void> WritePath::flush() {
  // Let the screens render the change before anything is written.
  co_await asio::post(executor_, asio::use_awaitable);
  for (;;) {
    if (!queued_.empty()) {
      auto batch = std::exchange(queued_, {});
      // A change without a row is only durable inside the whole document.
      const bool whole =
          std::any_of(batch.begin(), batch.end(), [](const Pending& p) { return !p.row; });
      std::vector<OutboxEntry> rows;
      for (auto& p : batch)
        if (p.row) rows.push_back(std::move(*p.row));
      auto written = co_await write(std::move(rows), whole);
      finish(batch, written, whole);
      continue;
    }
    if (!checkpointWanted_) break;
    checkpointWanted_ = false;
    if (sinceCheckpoint_ == 0) {
      finishCheckpoint(Written{journaled_});
      continue;
    }
    finishCheckpoint(co_await write({}, true));
  }
  flushing_ = false;
  for (auto& waiter : std::exchange(settleWaiters_, {})) waiter->finish(Result<void>{});
}

Task<Result<WritePath::Written>> WritePath::write(std::vector<OutboxEntry> rows,
                                                  bool wholeDocument) {
  // No document work on the core thread: the DB thread writes the text from the document itself,
  // lent until then (see documentFree). Nothing is queued now, so no change is half made.
  const json::object* document = nullptr;
  if (wholeDocument) {
    document = &document_();
    lend_->lent = true;
    ++wholeSaves_;
  }
  auto work = [rows = std::move(rows), document, wholeDocument, text = buffer_, now = clock_(),
               journaled = journaled_, fault = faultAfterSave, executor = executor_,
               lend = lend_](Connection& c) mutable -> Result<Written> {
    std::optional<CatalogSummary> summary;
    if (document) {
      GiveBackOnExit giveBack(executor, [lend] { lend->giveBack(); });
      fields::appendJsonText(*text, *document);
      summary = CatalogSummary::of(*document);
    }
    auto written = inTransaction(c, [&]() -> Result<Written> {
      if (fault)
        if (auto injected = fault(); !injected) return injected.error();
      Written w{journaled};
      for (const auto& row : rows) {
        if (auto appended = Outbox::appendIn(c, row, now); !appended) return appended.error();
        w.lastRowId = c.lastInsertRowId();
      }
      if (wholeDocument)
        if (auto saved = saveCatalogIn(c, *text, w.lastRowId, *summary); !saved)
          return saved.error();
      return w;
    });
    // The text of a large school is tens of megabytes: not kept between saves.
    std::string().swap(*text);
    if (wholeDocument) {
      c.releaseMemory();
      releaseFreedMemorySoon();
    }
    return written;
  };
  auto written = co_await db_->run<Written>(std::move(work));
  lend_->giveBack();  // already given back by the DB thread, unless its work never ran
  co_return written;
}

void WritePath::finish(std::vector<Pending>& batch, const Result<Written>& written,
                       bool wholeDocument) {
  if (written) {
    const auto rows =
        std::count_if(batch.begin(), batch.end(), [](auto& p) { return p.row.has_value(); });
    journaled_ = std::max(journaled_, written->lastRowId);
    if (wholeDocument) {
      sinceCheckpoint_ = 0;
      quietTimer_.cancel();
    } else {
      sinceCheckpoint_ += rows;
      if (sinceCheckpoint_ >= 4 * policy_.changes) checkpointWanted_ = true;
      armQuietTimer(sinceCheckpoint_ >= policy_.changes ? policy_.pause : policy_.quietPeriod);
    }
    for (auto& p : batch) p.waiter->finish(Result<void>{});
    if (rows > 0) {
      waitingCountChanged_.emit(rows);
      changeRecorded_.emit();
    }
    return;
  }
  // Newest first: the changes queued meanwhile were made on top of the failed ones.
  auto later = std::exchange(queued_, {});
  for (auto it = later.rbegin(); it != later.rend(); ++it)
    if (it->undo) it->undo();
  for (auto it = batch.rbegin(); it != batch.rend(); ++it)
    if (it->undo) it->undo();
  const Result<void> failed = written.error();
  for (auto& p : batch) p.waiter->finish(failed);
  for (auto& p : later) p.waiter->finish(failed);
  reverted_.emit(written.error());
}

void WritePath::finishCheckpoint(const Result<Written>& written) {
  Result<void> result;
  if (written) {
    journaled_ = std::max(journaled_, written->lastRowId);
    sinceCheckpoint_ = 0;
    quietTimer_.cancel();
  } else {
    // Nothing to undo: the journal holds every change; the next quiet period tries again.
    result = written.error();
    armQuietTimer(policy_.quietPeriod);
  }
  for (auto& waiter : std::exchange(checkpointWaiters_, {})) waiter->finish(result);
}

void WritePath::armQuietTimer(std::chrono::milliseconds after) {
  quietTimer_.expires_after(after);  // cancels a timer still waiting
  quietTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || sinceCheckpoint_ == 0) return;
    checkpointWanted_ = true;
    startFlush();
  });
}

}  // namespace orp::store
