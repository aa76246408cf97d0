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

class Outbox {
 public:
  explicit Outbox(std::shared_ptr<Database> db, Clock clock = systemNowMs);

  // Returns the new row's operation UUID.
  Task<Result<std::string>> append(OutboxEntry entry);
  // Rows still pending or failed.
  Task<Result<std::int64_t>> countWaiting();
  // Up to `limit` waiting rows, oldest first.
  Task<Result<std::vector<OutboxRow>>> listWaiting(std::int64_t limit = kOutboxBatch);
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
