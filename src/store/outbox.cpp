#include "store/outbox.hpp"

#include "core/json_fields.hpp"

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
  std::vector<OutboxRow> waiting;
  waiting.reserve(rows->size());
  for (const auto& r : *rows) waiting.push_back(rowFrom(r));
  co_return waiting;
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
