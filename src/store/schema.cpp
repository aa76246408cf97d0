/*
 * Holds the SQL text of the local database and runs it statement by statement, each awaited before
 * the next. Every statement tolerates being repeated, so a start that stopped halfway is completed
 * by the next one.
 */
#include "store/schema.hpp"
#include "core/text.hpp"

#include <string>
#include <vector>

namespace orp::store {

// IF NOT EXISTS skips a table that is already there, so a column edited here doesn't reach
// existing databases. AUTOINCREMENT keeps outbox ids from being reused.
const std::string_view kSchemaSql = R"sql(CREATE TABLE IF NOT EXISTS schema_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sync_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  operation_uuid TEXT NOT NULL UNIQUE,
  entity_type TEXT NOT NULL,
  entity_uuid TEXT NOT NULL,
  action TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL,
  sync_status TEXT NOT NULL DEFAULT 'pending',
  retry_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  device_id TEXT NOT NULL,
  user_id INTEGER NOT NULL
);

-- The listing of local changes reads statuses, ids and kinds from this index alone. Databases
-- made before it was part of the schema get it at their next start.
CREATE INDEX IF NOT EXISTS sync_outbox_listing ON sync_outbox (sync_status, id, entity_type);

CREATE TABLE IF NOT EXISTS local_session (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  token TEXT NOT NULL,
  payload TEXT NOT NULL,
  authenticated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS catalog (
  key TEXT PRIMARY KEY,
  payload TEXT NOT NULL
);
)sql";

namespace {

// Cuts at every semicolon, even inside a comment or a quoted string, so the schema text may hold
// them only as statement ends. "A; B;" gives "A;" and "B;"; the empty rest after the last one is
// dropped.
std::vector<std::string> splitStatements(std::string_view sql) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= sql.size()) {
    const auto end = sql.find(';', start);
    auto piece = std::string(
        text::trim(sql.substr(start, end == std::string_view::npos ? end : end - start)));
    if (!piece.empty()) pieces.push_back(std::move(piece) + ";");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

}  // namespace

Task<Result<void>> initSchema(Database& db) {
  for (auto& statement : splitStatements(kSchemaSql)) {
    auto done = co_await db.execute(std::move(statement));
    if (!done) co_return done;
  }
  // Comes last: it needs schema_meta, and is reached only when every statement succeeded.
  co_return co_await db.execute(
      "INSERT OR REPLACE INTO schema_meta (key, value) VALUES ('schema_version', '1')");
}

}  // namespace orp::store
