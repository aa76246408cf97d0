/*
 * Keeps the queue of device changes in the sync_outbox table and moves each row through its
 * statuses. appendIn writes a row as pending under a new operation uuid; listWaiting returns the
 * pending and failed rows, and markSynced or markFailed records the outcome by that uuid, leaving
 * the row in the table. listPage works in two steps: pageIn picks and counts ids from the listing
 * index, then rowsByIds loads the full rows of the page shown.
 */
#include "store/outbox.hpp"

#include "core/json_fields.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace orp::store {
namespace json = boost::json;

namespace {

OutboxRow rowFrom(const Row& r) {
  OutboxRow row;
  row.id = fields::integerOr0(r, "id");
  row.operationUuid = fields::text(r, "operation_uuid");
  row.entityType = fields::text(r, "entity_type");
  row.entityUuid = fields::text(r, "entity_uuid");
  row.action = fields::text(r, "action");
  row.payload = fields::text(r, "payload");
  row.createdAt = fields::text(r, "created_at");
  row.syncStatus = fields::text(r, "sync_status");
  row.retryCount = fields::integerOr0(r, "retry_count");
  if (const auto* error = fields::find(r, "last_error"); error && error->is_string())
    row.lastError = std::string(error->get_string());
  row.deviceId = fields::text(r, "device_id");
  row.userId = fields::integerOr0(r, "user_id");
  return row;
}

std::vector<OutboxRow> rowsFrom(const Rows& rows) {
  std::vector<OutboxRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(rowFrom(r));
  return out;
}

// Statuses, ids and kinds of every row, read from the listing index of the schema alone: a page
// and its counts never read the payloads of rows they do not show.

struct Entry {
  std::int64_t id;
  std::string status;
  std::string entityType;
};

Result<std::vector<Entry>> entriesIn(Connection& c) {
  // INDEXED BY makes SQLite refuse the statement when that index is missing or unusable, instead
  // of quietly reading the table. The order is needed too: pageIn counts on ids rising within a
  // status.
  auto statement = c.prepare(
      "SELECT id, sync_status, entity_type FROM sync_outbox INDEXED BY sync_outbox_listing "
      "ORDER BY sync_status, id");
  if (!statement) return statement.error();
  std::vector<Entry> entries;
  for (;;) {
    auto more = statement->step();
    if (!more) return more.error();
    if (!*more) return entries;
    // The texts are copied because SQLite keeps a column's text valid only until the next step.
    entries.push_back({sqlite3_column_int64(statement->handle(), 0),
                       std::string(statement->columnText(1)),
                       std::string(statement->columnText(2))});
  }
}

bool matches(const Entry& entry, const OutboxFilter& filter) {
  return (filter.syncStatus.empty() || entry.status == filter.syncStatus) &&
         (filter.entityType.empty() || entry.entityType == filter.entityType);
}

// The rows with these ids, in the order given.
Result<std::vector<OutboxRow>> rowsByIds(Connection& c, const std::vector<std::int64_t>& ids) {
  constexpr std::size_t kChunk = 500;  // well under SQLite's limit on bound values
  // IN returns rows in no promised order, so they are gathered by id and then laid out as `ids`
  // asks. An id without a row is left out. The ids must be distinct, since each row is moved out
  // of the map once.
  std::unordered_map<std::int64_t, OutboxRow> found;
  // 1200 ids make three queries, of 500, 500 and 200; no ids make none.
  for (std::size_t start = 0; start < ids.size(); start += kChunk) {
    const auto end = std::min(ids.size(), start + kChunk);
    std::string sql = "SELECT * FROM sync_outbox WHERE id IN (";
    Values values;
    for (auto i = start; i < end; ++i) {
      sql += i == start ? "?" : ", ?";
      values.emplace_back(ids[i]);
    }
    sql += ")";
    auto rows = c.select(sql, values);
    if (!rows) return rows.error();
    for (const auto& r : *rows) {
      auto row = rowFrom(r);
      found.emplace(row.id, std::move(row));
    }
  }
  std::vector<OutboxRow> ordered;
  ordered.reserve(ids.size());
  for (const auto id : ids)
    if (auto it = found.find(id); it != found.end()) ordered.push_back(std::move(it->second));
  return ordered;
}

Result<OutboxPage> pageIn(Connection& c, const OutboxFilter& filter) {
  auto entries = entriesIn(c);
  if (!entries) return entries.error();

  // Sorted by status then id: the sent rows shown are the last kSentRowsShown of their run.
  OutboxPage page;
  std::vector<std::int64_t> shown;
  std::vector<const Entry*> sent;
  for (const auto& entry : *entries) {
    if (entry.status == "synced") {
      sent.push_back(&entry);
      continue;
    }
    // Counted before the filter is applied, so these two cover the whole table, while `matching`
    // covers the filtered rows alone.
    if (entry.status == "pending") ++page.counts.pending;
    if (entry.status == "failed") ++page.counts.failed;
    if (matches(entry, filter)) shown.push_back(entry.id);
  }
  // The window of sent rows is cut before the filter: with three more than kSentRowsShown, the
  // three lowest ids drop out even if they are the only ones that match. The synced count is
  // therefore the size of this window, not of all sent rows.
  const auto firstSent = sent.size() > static_cast<std::size_t>(kSentRowsShown)
                             ? sent.size() - static_cast<std::size_t>(kSentRowsShown)
                             : 0;
  page.counts.synced = static_cast<std::int64_t>(sent.size() - firstSent);
  for (auto i = firstSent; i < sent.size(); ++i)
    if (matches(*sent[i], filter)) shown.push_back(sent[i]->id);
  // Joins the separate status runs into one list, highest id first.
  std::sort(shown.begin(), shown.end(), std::greater<>());
  page.matching = static_cast<std::int64_t>(shown.size());

  if (filter.pageSize > 0) {
    // Rounds up: 41 matches at 20 a page give (41 + 19) / 20 = 3 pages. Asking for page 9 then
    // gives page 3, from 40 to 41, so one row. An empty result still counts as one page, which
    // keeps the clamp's bounds in order.
    const std::int64_t pages =
        std::max<std::int64_t>(1, (page.matching + filter.pageSize - 1) / filter.pageSize);
    page.page = std::clamp<std::int64_t>(filter.page, 1, pages);
    const auto first =
        std::min(shown.size(), static_cast<std::size_t>((page.page - 1) * filter.pageSize));
    const auto last = std::min(shown.size(), first + static_cast<std::size_t>(filter.pageSize));
    shown = std::vector<std::int64_t>(shown.begin() + static_cast<std::ptrdiff_t>(first),
                                      shown.begin() + static_cast<std::ptrdiff_t>(last));
  }
  auto rows = rowsByIds(c, shown);
  if (!rows) return rows.error();
  page.rows = std::move(*rows);
  return page;
}

}  // namespace

Outbox::Outbox(std::shared_ptr<Database> db, Clock clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}

// Works on the connection it is given, so the row can be written within a transaction the caller
// has open there. The uuid returned is the key that markSynced and markFailed look for.
Result<std::string> Outbox::appendIn(Connection& c, const OutboxEntry& entry, std::int64_t nowMs) {
  auto operationUuid = newUuid();
  auto done = c.execute(
      "INSERT INTO sync_outbox (operation_uuid, entity_type, entity_uuid, action, payload, "
      "created_at, sync_status, retry_count, device_id, user_id) "
      "VALUES (?, ?, ?, ?, ?, ?, 'pending', 0, ?, ?)",
      Values{json::value(operationUuid), json::value(entry.entityType),
             json::value(entry.entityUuid), json::value(entry.action),
             json::value(fields::jsonText(entry.payload)), json::value(isoUtc(nowMs)),
             json::value(entry.deviceId), entry.userId});
  if (!done) return done.error();
  return operationUuid;
}

Task<Result<std::string>> Outbox::append(OutboxEntry entry) {
  // The entry and the time are captured by value, so the closure needs nothing of this object when
  // it runs, and `created_at` is a time read before the database work starts.
  co_return co_await db_->run<std::string>([entry = std::move(entry), now = clock_()](
                                               Connection& c) { return appendIn(c, entry, now); });
}

Task<Result<std::int64_t>> Outbox::countWaiting() {
  auto rows = co_await db_->select(
      "SELECT COUNT(*) as total FROM sync_outbox WHERE sync_status IN ('pending', 'failed')");
  if (!rows) co_return rows.error();
  co_return rows->empty() ? 0 : fields::integerOr0(rows->front(), "total");
}

Task<Result<std::vector<OutboxRow>>> Outbox::listWaiting(std::int64_t limit) {
  // Lowest ids come first, so a limit takes the front of the queue and leaves later rows for
  // another call. Failed rows keep their place in it, whatever their retry_count.
  auto rows = co_await db_->select(
      "SELECT * FROM sync_outbox WHERE sync_status IN ('pending', 'failed') ORDER BY id ASC "
      "LIMIT ?",
      {limit});
  if (!rows) co_return rows.error();
  co_return rowsFrom(*rows);
}

Task<Result<OutboxPage>> Outbox::listPage(OutboxFilter filter) {
  co_return co_await db_->run<OutboxPage>(
      [filter = std::move(filter)](Connection& c) { return pageIn(c, filter); });
}

Task<Result<void>> Outbox::markSynced(std::vector<std::string> operationUuids) {
  // With no uuids there is nothing to update, so this succeeds without going to the database.
  if (operationUuids.empty()) co_return Result<void>{};
  std::string sql =
      "UPDATE sync_outbox SET sync_status = 'synced', last_error = NULL WHERE operation_uuid IN (";
  Values values;
  values.reserve(operationUuids.size());
  for (auto& uuid : operationUuids) {
    sql += values.empty() ? "?" : ", ?";
    values.emplace_back(std::move(uuid));
  }
  sql += ")";
  co_return co_await db_->execute(std::move(sql), std::move(values));
}

Task<Result<void>> Outbox::markFailed(std::string operationUuid, std::string message) {
  // An empty message is replaced by the default text before it is cut to length and stored. The
  // update takes a retry_count of 2 to 3, and as failed rows count as waiting, listWaiting can
  // return this one again.
  if (message.empty()) message = kDefaultSyncFailure;
  co_return co_await db_->execute(
      "UPDATE sync_outbox SET sync_status = 'failed', retry_count = retry_count + 1, "
      "last_error = ? WHERE operation_uuid = ?",
      {fields::cutChars(message, kOutboxErrorChars), operationUuid});
}

}  // namespace orp::store
