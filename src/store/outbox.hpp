#pragma once
// The sync outbox: one row per local change, waiting (pending or failed) until the server
// accepts it. Rows are never deleted; `id` order is the order of the changes.
#include "core/async.hpp"
#include "core/result.hpp"
#include "store/database.hpp"
#include "store/ids.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::store {

// The push lists at most this many rows at once.
inline constexpr std::int64_t kOutboxBatch = 200;
// Failure messages are kept to this many characters.
inline constexpr std::size_t kOutboxErrorChars = 500;
inline constexpr std::string_view kDefaultSyncFailure = "Échec de synchronisation.";
// The listing of local changes shows the waiting rows and this many of the latest sent ones.
inline constexpr std::int64_t kSentRowsShown = 50;

// What append writes; the row gets a new operation UUID, the time and status `pending`.
struct OutboxEntry {
  std::string entityType;  // eleve, paiement, ...
  std::string entityUuid;
  std::string action;  // CREATE, UPDATE or DELETE
  boost::json::object payload;
  std::string deviceId;
  boost::json::value userId;
};

// One row of sync_outbox as stored.
struct OutboxRow {
  std::int64_t id = 0;
  std::string operationUuid;
  std::string entityType;
  std::string entityUuid;
  std::string action;
  std::string payload;  // JSON text
  std::string createdAt;
  std::string syncStatus;  // pending, synced or failed
  std::int64_t retryCount = 0;
  std::optional<std::string> lastError;
  std::string deviceId;
  std::int64_t userId = 0;
};

// Which rows a listing of local changes takes: every waiting row and the latest sent ones,
// narrowed by state and kind, newest first.
struct OutboxFilter {
  std::string syncStatus;      // pending, failed or synced; empty = every state
  std::string entityType;      // eleve, paiement, ...; empty = every kind
  std::int64_t page = 1;       // from 1
  std::int64_t pageSize = 20;  // 0 = every matching row
};

// Rows per state among those a listing can show (sent rows counted up to kSentRowsShown).
struct OutboxCounts {
  std::int64_t pending = 0;
  std::int64_t failed = 0;
  std::int64_t synced = 0;
};

struct OutboxPage {
  std::vector<OutboxRow> rows;  // newest first
  std::int64_t matching = 0;    // rows the filter matches, over every page
  std::int64_t page = 1;        // the page given, brought within 1 .. the last page
  OutboxCounts counts;
};

class Outbox {
 public:
  explicit Outbox(std::shared_ptr<Database> db, Clock clock = systemNowMs);

  // Returns the new row's operation UUID.
  Task<Result<std::string>> append(OutboxEntry entry);
  // Rows still pending or failed.
  Task<Result<std::int64_t>> countWaiting();
  // Up to `limit` waiting rows, oldest first.
  Task<Result<std::vector<OutboxRow>>> listWaiting(std::int64_t limit = kOutboxBatch);
  // One page of local changes with the counts per state, read in one go on the DB thread. The
  // first call makes the listing's index (status, id, kind), so that a page never reads the
  // rows it does not show.
  Task<Result<OutboxPage>> listPage(OutboxFilter filter);
  // One statement for all; nothing at all for an empty list.
  Task<Result<void>> markSynced(std::vector<std::string> operationUuids);
  // retry_count + 1 and the message (the default sentence when empty) cut to 500 characters.
  Task<Result<void>> markFailed(std::string operationUuid, std::string message);

  // The append statement on an open connection, for callers that write it inside their own
  // transaction. Returns the operation UUID.
  static Result<std::string> appendIn(Connection& c, const OutboxEntry& entry, std::int64_t nowMs);

 private:
  std::shared_ptr<Database> db_;
  Clock clock_;
};

}  // namespace orp::store
