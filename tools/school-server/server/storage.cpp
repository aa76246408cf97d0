/*
 * Keeps the school server's data in one SQLite database: JSON payloads in text columns, with the
 * fields that queries filter on copied beside them. open() connects and creates the tables before
 * handing out a Storage. A push relies on four groups of methods together: operationAnswer and
 * saveOperation recognise a repeated operation, mappedId and mapId translate a device's local ids,
 * nextId gives out new ids, and the record methods read and write the payloads. No method here
 * takes a lock or opens a transaction, so a caller that shares a Storage between threads or needs
 * several writes to stand together must arrange that itself.
 */
#include "storage.hpp"

#include <algorithm>
#include <cctype>

namespace orp::school {

namespace {

// Every statement is IF NOT EXISTS, so running it on an existing database leaves its tables and
// rows alone; for the same reason, editing a column here does not alter a table that already
// exists. Record ids are unique per list across all schools, while year ids, devices and operation
// UUIDs are keyed per school. NOCASE on email makes both the UNIQUE check and the login comparison
// ignore ASCII case.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS schools (id INTEGER PRIMARY KEY, payload TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS years (
  id INTEGER NOT NULL, school_id INTEGER NOT NULL, annee TEXT NOT NULL,
  PRIMARY KEY (school_id, id));
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY, school_id INTEGER NOT NULL, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  telephone TEXT NOT NULL, salt TEXT NOT NULL, hash TEXT NOT NULL, iterations INTEGER NOT NULL,
  profile TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL, device_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL, revoked_at TEXT);
CREATE TABLE IF NOT EXISTS devices (
  uuid TEXT NOT NULL, school_id INTEGER NOT NULL, account_id INTEGER NOT NULL,
  name TEXT NOT NULL, last_seen_at TEXT NOT NULL, last_sync_at TEXT,
  PRIMARY KEY (uuid, school_id));
CREATE TABLE IF NOT EXISTS records (
  list TEXT NOT NULL, id INTEGER NOT NULL, school_id INTEGER NOT NULL,
  year_id INTEGER NOT NULL, uuid TEXT, payload TEXT NOT NULL, PRIMARY KEY (list, id));
CREATE INDEX IF NOT EXISTS records_by_school ON records (school_id, list, year_id, id);
CREATE INDEX IF NOT EXISTS records_by_uuid ON records (list, uuid) WHERE uuid IS NOT NULL;
CREATE TABLE IF NOT EXISTS operations (
  school_id INTEGER NOT NULL, operation_uuid TEXT NOT NULL, device_uuid TEXT NOT NULL,
  entity_type TEXT NOT NULL, applied_id INTEGER NOT NULL, answer TEXT NOT NULL,
  applied_at TEXT NOT NULL, PRIMARY KEY (school_id, operation_uuid));
CREATE TABLE IF NOT EXISTS id_map (
  device_uuid TEXT NOT NULL, entity_type TEXT NOT NULL, local_id INTEGER NOT NULL,
  server_id INTEGER NOT NULL, PRIMARY KEY (device_uuid, entity_type, local_id));
)sql";

// Reduces a telephone number to its digits, so that spacing and punctuation do not matter when
// numbers are compared: "+243 81-234" becomes "24381234". Text without digits gives an empty
// string.
std::string digitsOf(std::string_view text) {
  std::string out;
  for (char c : text) {
    // isdigit is undefined for negative values, which a plain char can hold for the bytes of
    // accented letters, hence the cast.
    if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

// Text that does not parse, or parses to something other than an object, gives an empty object.
// Callers therefore cannot tell a damaged payload from an empty one.
json::object parseObject(std::string_view text) {
  auto value = parseJson(text);
  if (!value || !value->is_object()) return {};
  return std::move(value->as_object());
}

}  // namespace

Result<Storage> Storage::open(const std::string& path) {
  auto db = Database::open(path);
  if (!db) return db.error();
  Storage storage(std::move(*db));
  // Exceptions raised while creating the tables become an error result, so the caller handles them
  // the same way as a failed open.
  try {
    storage.createSchema();
  } catch (const std::exception& e) {
    return makeError(e.what());
  }
  return storage;
}

void Storage::createSchema() {
  db_.exec(kSchema);
}

// Prepares each SQL text once and hands the same statement back on later calls. The reference is
// shared: asking again for the same SQL resets the statement, so finish one use before starting
// the next.
Statement& Storage::cached(std::string_view sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) it = statements_.emplace(std::string(sql), db_.prepare(sql)).first;
  // Clears the progress of the previous run. SQLite keeps bound values across a reset, so users of
  // a cached statement must bind every parameter again, nulls included.
  it->second.reset();
  return it->second;
}

// Looks at schools alone: a database whose tables exist but hold no school counts as empty,
// whatever the other tables contain.
bool Storage::isEmpty() {
  auto st = db_.prepare("SELECT COUNT(*) FROM schools");
  return !st.step() || st.int64(0) == 0;
}

std::optional<std::string> Storage::meta(std::string_view key) {
  auto st = db_.prepare("SELECT value FROM meta WHERE key = ?");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return std::string(st.text(0));
}

void Storage::setMeta(std::string_view key, std::string_view value) {
  db_.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)")
      .bind(1, key)
      .bind(2, value)
      .run();
}

void Storage::putSchool(std::int64_t id, const json::object& school) {
  db_.prepare("INSERT OR REPLACE INTO schools (id, payload) VALUES (?, ?)")
      .bind(1, id)
      .bind(2, toJson(school))
      .run();
}

std::optional<json::object> Storage::school(std::int64_t id) {
  auto st = db_.prepare("SELECT payload FROM schools WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return parseObject(st.text(0));
}

void Storage::putYear(std::int64_t schoolId, const Year& year) {
  db_.prepare("INSERT OR REPLACE INTO years (id, school_id, annee) VALUES (?, ?, ?)")
      .bind(1, year.id)
      .bind(2, schoolId)
      .bind(3, year.annee)
      .run();
}

std::vector<Year> Storage::years(std::int64_t schoolId) {
  auto st = db_.prepare("SELECT id, annee FROM years WHERE school_id = ? ORDER BY id");
  st.bind(1, schoolId);
  std::vector<Year> out;
  while (st.step()) out.push_back({st.int64(0), std::string(st.text(1))});
  return out;
}

// REPLACE removes any row that conflicts, by id or by email with case ignored, so storing an email
// already held by another id drops that other account. The telephone is stored as digits because
// findLogin compares digits.
void Storage::putAccount(const Account& account, std::string_view email, std::string_view telephone,
                         std::string_view saltHex, std::string_view hashHex, int iterations) {
  db_.prepare(
         "INSERT OR REPLACE INTO accounts (id, school_id, email, telephone, salt, hash, "
         "iterations, profile) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, account.id)
      .bind(2, account.schoolId)
      .bind(3, email)
      .bind(4, digitsOf(telephone))
      .bind(5, saltHex)
      .bind(6, hashHex)
      .bind(7, iterations)
      .bind(8, toJson(account.profile))
      .run();
}

// Finds the account for an email or telephone number and returns its salt, hash and iteration
// count; the password itself is not checked here, that is left to the caller.
std::optional<Storage::Credentials> Storage::findLogin(std::string_view login) {
  std::string trimmed(login);
  // For a login made of blanks alone, find_first_not_of gives npos and the whole string is erased;
  // the next line then computes npos + 1, which wraps to 0 and is harmless on an empty string.
  trimmed.erase(0, trimmed.find_first_not_of(" \t"));
  trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
  if (trimmed.empty()) return std::nullopt;
  const bool isEmail = trimmed.find('@') != std::string::npos;
  std::string key = isEmail ? trimmed : digitsOf(trimmed);
  // A login with neither "@" nor a digit ends here. An empty key would otherwise equal the
  // telephone of an account stored without digits.
  if (key.empty()) return std::nullopt;
  // Telephone numbers match with or without the country prefix (+243 81… or 081…).
  auto st =
      db_.prepare(isEmail ? "SELECT id, school_id, salt, hash, iterations, profile FROM accounts "
                            "WHERE email = ?"
                          : "SELECT id, school_id, salt, hash, iterations, profile FROM accounts "
                            "WHERE telephone = ? OR (length(?) >= 9 AND substr(telephone, -9) = "
                            "substr(?, -9))");
  // The telephone query uses the key three times. "0812345678" and a stored "243812345678" share
  // the last nine digits, "812345678", so they match; a key shorter than nine digits must equal
  // the whole stored number.
  st.bind(1, key);
  if (!isEmail) st.bind(2, key).bind(3, key);
  if (!st.step()) return std::nullopt;
  Credentials c;
  c.account.id = st.int64(0);
  c.account.schoolId = st.int64(1);
  c.saltHex = st.text(2);
  c.hashHex = st.text(3);
  c.iterations = static_cast<int>(st.int64(4));
  c.account.profile = parseObject(st.text(5));
  return c;
}

std::optional<Account> Storage::account(std::int64_t id) {
  auto st = db_.prepare("SELECT id, school_id, profile FROM accounts WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return Account{st.int64(0), st.int64(1), parseObject(st.text(2))};
}

// A plain INSERT: a hash that is already stored violates the primary key instead of silently
// passing to another account.
void Storage::storeToken(std::string_view tokenHash, std::int64_t accountId,
                         std::string_view device, std::string_view now) {
  db_.prepare("INSERT INTO tokens (hash, account_id, device_uuid, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, tokenHash)
      .bind(2, accountId)
      .bind(3, device)
      .bind(4, now)
      .run();
}

std::optional<Storage::TokenOwner> Storage::activeToken(std::string_view tokenHash) {
  auto st = db_.prepare(
      "SELECT account_id, device_uuid FROM tokens WHERE hash = ? AND revoked_at IS NULL");
  st.bind(1, tokenHash);
  if (!st.step()) return std::nullopt;
  return TokenOwner{st.int64(0), std::string(st.text(1))};
}

// The row stays and is just marked, which activeToken then filters out. Revoking again keeps the
// first time, and an unknown hash changes nothing.
void Storage::revokeToken(std::string_view tokenHash, std::string_view now) {
  db_.prepare("UPDATE tokens SET revoked_at = ? WHERE hash = ? AND revoked_at IS NULL")
      .bind(1, now)
      .bind(2, tokenHash)
      .run();
}

// Creates the device's row for this school or refreshes it. An upsert, not a REPLACE, because
// REPLACE would delete the row and lose last_sync_at, which is not among the columns written here.
// An empty name keeps the name already stored.
void Storage::touchDevice(std::string_view uuid, std::int64_t schoolId, std::int64_t accountId,
                          std::string_view name, std::string_view now) {
  db_.prepare(
         "INSERT INTO devices (uuid, school_id, account_id, name, last_seen_at) "
         "VALUES (?, ?, ?, ?, ?) ON CONFLICT (uuid, school_id) DO UPDATE SET "
         "account_id = excluded.account_id, last_seen_at = excluded.last_seen_at, "
         "name = CASE WHEN excluded.name = '' THEN name ELSE excluded.name END")
      .bind(1, uuid)
      .bind(2, schoolId)
      .bind(3, accountId)
      .bind(4, name)
      .bind(5, now)
      .run();
}

// Updates an existing row and creates none, so touchDevice must have registered the device for
// this school beforehand.
void Storage::setLastSync(std::string_view uuid, std::int64_t schoolId, std::string_view now) {
  db_.prepare(
         "UPDATE devices SET last_sync_at = ?, last_seen_at = ? WHERE uuid = ? AND "
         "school_id = ?")
      .bind(1, now)
      .bind(2, now)
      .bind(3, uuid)
      .bind(4, schoolId)
      .run();
}

std::optional<Device> Storage::device(std::string_view uuid, std::int64_t schoolId) {
  auto st = db_.prepare("SELECT uuid, last_sync_at FROM devices WHERE uuid = ? AND school_id = ?");
  st.bind(1, uuid).bind(2, schoolId);
  if (!st.step()) return std::nullopt;
  return Device{std::string(st.text(0)), std::string(st.text(1))};
}

// Reserves an id as well as computing it: each call advances the counter, even if no record is
// inserted afterwards. Ids are counted per list over all schools, matching the primary key of
// records.
std::int64_t Storage::nextId(std::string_view list) {
  auto st = db_.prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM records WHERE list = ?");
  st.bind(1, list);
  st.step();
  // An id is never given twice, a deleted record's included: a late change another computer
  // made to the deleted record would land on the new one.
  const std::string key = "next_id." + std::string(list);
  std::int64_t next = st.int64(0);
  // The larger of the two wins. With 41 as the highest stored id and 42 kept, the result is 42 and
  // 43 is kept; if 42 is then inserted and deleted, the table again suggests 42 but the counter
  // gives 43. The table's maximum matters for records inserted with ids that did not come from
  // here.
  if (const auto kept = meta(key)) next = std::max<std::int64_t>(next, std::stoll(*kept));
  setMeta(key, std::to_string(next + 1));
  return next;
}

// The uuid column is a copy of the payload's "uuid", which is what recordByUuid searches. An id
// already used in the list violates the primary key, even if it belongs to another school.
void Storage::insertRecord(std::string_view list, std::int64_t id, std::int64_t schoolId,
                           std::int64_t yearId, const json::object& payload) {
  auto& st = cached(
      "INSERT INTO records (list, id, school_id, year_id, uuid, payload) VALUES (?, ?, ?, ?, ?, "
      "?)");
  st.bind(1, list).bind(2, id).bind(3, schoolId).bind(4, yearId);
  std::string uuid = textOf(member(payload, "uuid"));
  if (uuid.empty()) {
    // A missing uuid is stored as NULL, which keeps the row out of the partial index. It has to be
    // bound explicitly, since the cached statement may still hold the uuid of the previous record.
    st.bindNull(5);
  } else {
    st.bind(5, uuid);
  }
  st.bind(6, toJson(payload)).run();
}

// Replaces the whole payload, so the caller passes the complete object and not just the changed
// fields. The uuid column follows it: a payload without "uuid" clears the column. School and year
// stay as inserted, and an unknown id changes nothing.
void Storage::updateRecord(std::string_view list, std::int64_t id, const json::object& payload) {
  auto& st = cached("UPDATE records SET payload = ?, uuid = ? WHERE list = ? AND id = ?");
  st.bind(1, toJson(payload));
  std::string uuid = textOf(member(payload, "uuid"));
  if (uuid.empty()) {
    st.bindNull(2);
  } else {
    st.bind(2, uuid);
  }
  st.bind(3, list).bind(4, id).run();
}

void Storage::deleteRecord(std::string_view list, std::int64_t id) {
  db_.prepare("DELETE FROM records WHERE list = ? AND id = ?").bind(1, list).bind(2, id).run();
}

// The school is part of the condition, so an id that belongs to another school reads as absent.
std::optional<StoredRecord> Storage::record(std::string_view list, std::int64_t id,
                                            std::int64_t schoolId) {
  auto st = db_.prepare(
      "SELECT id, year_id, payload FROM records WHERE list = ? AND id = ? AND school_id = ?");
  st.bind(1, list).bind(2, id).bind(3, schoolId);
  if (!st.step()) return std::nullopt;
  return StoredRecord{st.int64(0), st.int64(1), parseObject(st.text(2))};
}

std::optional<StoredRecord> Storage::recordByUuid(std::string_view list, std::string_view uuid,
                                                  std::int64_t schoolId) {
  if (uuid.empty()) return std::nullopt;
  auto st = db_.prepare(
      "SELECT id, year_id, payload FROM records WHERE list = ? AND uuid = ? AND school_id = ?");
  st.bind(1, list).bind(2, uuid).bind(3, schoolId);
  if (!st.step()) return std::nullopt;
  return StoredRecord{st.int64(0), st.int64(1), parseObject(st.text(2))};
}

// Hands over the stored JSON text without parsing it, for callers that just join payloads into a
// larger document. Records with year_id 0 belong to every year and are included whichever year is
// asked for. The text is valid during the visit alone, so a visitor must copy what it keeps.
void Storage::forEachRecordText(std::string_view list, std::int64_t schoolId, std::int64_t yearId,
                                bool descending,
                                const std::function<void(std::string_view)>& visit) {
  // A sort direction cannot be bound as a parameter, hence two complete statements.
  auto st = db_.prepare(
      descending ? "SELECT payload FROM records WHERE school_id = ? AND list = ? AND year_id IN "
                   "(0, ?) ORDER BY id DESC"
                 : "SELECT payload FROM records WHERE school_id = ? AND list = ? AND year_id IN "
                   "(0, ?) ORDER BY id ASC");
  st.bind(1, schoolId).bind(2, list).bind(3, yearId);
  while (st.step()) visit(st.text(0));
}

// Same selection as forEachRecordText, year 0 included, but parsed and in ascending id order; the
// whole list is held in memory.
std::vector<StoredRecord> Storage::records(std::string_view list, std::int64_t schoolId,
                                           std::int64_t yearId) {
  auto st = db_.prepare(
      "SELECT id, year_id, payload FROM records WHERE school_id = ? AND list = ? AND year_id IN "
      "(0, ?) ORDER BY id ASC");
  st.bind(1, schoolId).bind(2, list).bind(3, yearId);
  std::vector<StoredRecord> out;
  while (st.step()) out.push_back({st.int64(0), st.int64(1), parseObject(st.text(2))});
  return out;
}

// Counts across all years, unlike records(), which is limited to one year and year 0.
std::int64_t Storage::countRecords(std::string_view list, std::int64_t schoolId) {
  auto st = db_.prepare("SELECT COUNT(*) FROM records WHERE school_id = ? AND list = ?");
  st.bind(1, schoolId).bind(2, list);
  st.step();
  return st.int64(0);
}

// The answer saved when the operation was first applied, or nothing if this school has not seen
// the UUID. Returning it lets a resent operation be answered without applying it twice.
std::optional<std::string> Storage::operationAnswer(std::int64_t schoolId,
                                                    std::string_view opUuid) {
  auto st = db_.prepare("SELECT answer FROM operations WHERE school_id = ? AND operation_uuid = ?");
  st.bind(1, schoolId).bind(2, opUuid);
  if (!st.step()) return std::nullopt;
  return std::string(st.text(0));
}

// A second save of the same UUID for a school violates the primary key, so look it up with
// operationAnswer first.
void Storage::saveOperation(std::int64_t schoolId, std::string_view opUuid, std::string_view device,
                            std::string_view entityType, std::int64_t appliedId,
                            std::string_view answerJson, std::string_view now) {
  db_.prepare(
         "INSERT INTO operations (school_id, operation_uuid, device_uuid, entity_type, "
         "applied_id, answer, applied_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, schoolId)
      .bind(2, opUuid)
      .bind(3, device)
      .bind(4, entityType)
      .bind(5, appliedId)
      .bind(6, answerJson)
      .bind(7, now)
      .run();
}

// Local ids have meaning per device and entity type: two devices may both use local id 5 for a
// student and get different server ids.
std::optional<std::int64_t> Storage::mappedId(std::string_view device, std::string_view entityType,
                                              std::int64_t localId) {
  auto st = db_.prepare(
      "SELECT server_id FROM id_map WHERE device_uuid = ? AND entity_type = ? AND local_id = ?");
  st.bind(1, device).bind(2, entityType).bind(3, localId);
  if (!st.step()) return std::nullopt;
  return st.int64(0);
}

// Mapping the same local id again overwrites the earlier server id.
void Storage::mapId(std::string_view device, std::string_view entityType, std::int64_t localId,
                    std::int64_t serverId) {
  db_.prepare(
         "INSERT OR REPLACE INTO id_map (device_uuid, entity_type, local_id, server_id) VALUES "
         "(?, ?, ?, ?)")
      .bind(1, device)
      .bind(2, entityType)
      .bind(3, localId)
      .bind(4, serverId)
      .run();
}

}  // namespace orp::school
