#include "store/outbox.hpp"

#include "core/json_fields.hpp"

#include <algorithm>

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

// The rows a listing can show: waiting ones and the latest sent ones. Only fixed SQL here; the
// filter's values are bound.
constexpr const char* kShownRows =
    "(sync_status IN ('pending', 'failed') OR id IN (SELECT id FROM sync_outbox WHERE "
    "sync_status = 'synced' ORDER BY id DESC LIMIT ?))";

struct Where {
  std::string sql;
  Values values;
};

Where whereOf(const OutboxFilter& filter) {
  Where where{std::string(" WHERE ") + kShownRows, Values{kSentRowsShown}};
  if (!filter.syncStatus.empty()) {
    where.sql += " AND sync_status = ?";
    where.values.emplace_back(filter.syncStatus);
  }
  if (!filter.entityType.empty()) {
    where.sql += " AND entity_type = ?";
    where.values.emplace_back(filter.entityType);
  }
  return where;
}

Result<OutboxCounts> countsIn(Connection& c) {
  auto rows = c.select("SELECT sync_status, COUNT(*) AS total FROM sync_outbox GROUP BY sync_status");
  if (!rows) return rows.error();
  OutboxCounts counts;
  for (const auto& r : *rows) {
    const auto status = fields::text(r, "sync_status");
    const auto total = fields::integerOr0(r, "total");
    if (status == "pending") counts.pending = total;
    if (status == "failed") counts.failed = total;
    if (status == "synced") counts.synced = std::min(total, kSentRowsShown);
  }
  return counts;
}

Result<OutboxPage> pageIn(Connection& c, const OutboxFilter& filter) {
  OutboxPage page;
  auto counts = countsIn(c);
  if (!counts) return counts.error();
  page.counts = *counts;

  const auto where = whereOf(filter);
  auto matching = c.select("SELECT COUNT(*) AS total FROM sync_outbox" + where.sql, where.values);
  if (!matching) return matching.error();
  page.matching = matching->empty() ? 0 : fields::integerOr0(matching->front(), "total");

  std::string sql = "SELECT * FROM sync_outbox" + where.sql + " ORDER BY id DESC";
  Values values = where.values;
  if (filter.pageSize > 0) {
    const std::int64_t pages = std::max<std::int64_t>(1, (page.matching + filter.pageSize - 1) /
                                                             filter.pageSize);
    page.page = std::clamp<std::int64_t>(filter.page, 1, pages);
    sql += " LIMIT ? OFFSET ?";
    values.emplace_back(filter.pageSize);
    values.emplace_back((page.page - 1) * filter.pageSize);
  }
  auto rows = c.select(sql, values);
  if (!rows) return rows.error();
  page.rows = rowsFrom(*rows);
  return page;
}

}  // namespace

Outbox::Outbox(std::shared_ptr<Database> db, Clock clock)
    : db_(std::move(db)), clock_(std::move(clock)) {}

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
  auto rows = co_await db_->select(
      "SELECT * FROM sync_outbox WHERE sync_status IN ('pending', 'failed') ORDER BY id ASC "
      "LIMIT ?",
      {limit});
  if (!rows) co_return rows.error();
  co_return rowsFrom(*rows);
}

Task<Result<std::vector<OutboxRow>>> Outbox::listPushBatch(std::int64_t limit) {
  // Sent back in id order so that the server meets the changes in the order they were made.
  auto rows = co_await db_->select(
      "SELECT * FROM (SELECT * FROM sync_outbox WHERE sync_status IN ('pending', 'failed') "
      "ORDER BY sync_status = 'failed', id LIMIT ?) ORDER BY id ASC",
      {limit});
  if (!rows) co_return rows.error();
  co_return rowsFrom(*rows);
}

Task<Result<OutboxPage>> Outbox::listPage(OutboxFilter filter) {
  co_return co_await db_->run<OutboxPage>(
      [filter = std::move(filter)](Connection& c) { return pageIn(c, filter); });
}

Task<Result<void>> Outbox::markSynced(std::vector<std::string> operationUuids) {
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
  if (message.empty()) message = kDefaultSyncFailure;
  co_return co_await db_->execute(
      "UPDATE sync_outbox SET sync_status = 'failed', retry_count = retry_count + 1, "
      "last_error = ? WHERE operation_uuid = ?",
      {fields::cutChars(message, kOutboxErrorChars), operationUuid});
}

}  // namespace orp::store
