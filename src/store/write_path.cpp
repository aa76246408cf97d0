#include "store/write_path.hpp"

#include "core/json_fields.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>

namespace orp::store {
namespace json = boost::json;

// One caller waiting for the save that holds its change.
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
    : executor_(std::move(executor)),
      db_(std::move(db)),
      session_(std::move(session)),
      document_(std::move(document)),
      clock_(std::move(clock)) {}

Task<Result<void>> WritePath::record(std::optional<Change> change, std::function<void()> undo) {
  Pending pending;
  if (change) pending.row = outboxEntryFor(*change, session_());
  pending.undo = std::move(undo);
  pending.waiter = std::make_shared<Waiter>(executor_);
  auto waiter = pending.waiter;
  queued_.push_back(std::move(pending));
  if (!flushing_) {
    flushing_ = true;
    asio::co_spawn(executor_, flush(), asio::detached);
  }
  co_return co_await waiter->wait();
}

Task<void> WritePath::flush() {
  // Let the screens render the change before the document is written out.
  co_await asio::post(executor_, asio::use_awaitable);
  while (!queued_.empty()) {
    auto batch = std::exchange(queued_, {});
    // The only work on the core thread: the document's text, into a buffer reused across saves.
    buffer_->clear();
    fields::appendJsonText(*buffer_, document_());
    std::vector<OutboxEntry> rows;
    for (const auto& p : batch)
      if (p.row) rows.push_back(std::move(*p.row));
    const auto now = clock_();
    auto result =
        co_await db_->transaction([text = buffer_, rows = std::move(rows), now,
                                   fault = faultAfterSave](Connection& c) -> Result<void> {
          auto save = c.prepare("INSERT OR REPLACE INTO catalog (key, payload) VALUES ('main', ?)");
          if (!save) return save.error();
          if (auto bound = save->bindBorrowedText(1, *text); !bound) return bound;
          if (auto stepped = save->step(); !stepped) return stepped.error();
          if (fault)
            if (auto injected = fault(); !injected) return injected;
          for (const auto& row : rows)
            if (auto appended = Outbox::appendIn(c, row, now); !appended) return appended.error();
          return {};
        });
    finish(batch, result);
  }
  flushing_ = false;
}

void WritePath::finish(std::vector<Pending>& batch, const Result<void>& result) {
  if (result) {
    const bool anyRow =
        std::any_of(batch.begin(), batch.end(), [](auto& p) { return p.row.has_value(); });
    for (auto& p : batch) p.waiter->finish(result);
    if (anyRow) {
      waitingCountChanged_.emit();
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
  for (auto& p : batch) p.waiter->finish(result);
  for (auto& p : later) p.waiter->finish(result);
  reverted_.emit(result.error());
}

}  // namespace orp::store
