#include "store/database.hpp"

#include "core/json_fields.hpp"
#include "core/paths.hpp"

#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cctype>
#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>

namespace orp::store {
namespace json = boost::json;

namespace {

// A full or failing disk is something the user can act on: it gets a sentence of its own.
Error sqliteError(sqlite3* db) {
  if (!db) return makeError("out of memory");
  switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_FULL:
      return makeError(std::string(kDiskFullMessage));
    case SQLITE_IOERR:
      return makeError(std::string(kDiskErrorMessage));
    default:
      return makeError(sqlite3_errmsg(db));
  }
}

bool onlyWhiteSpaceOrSemicolons(const char* text) {
  for (; text && *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text)) && *text != ';') return false;
  return true;
}

// FULL sync keeps a recorded payment on disk even across a power cut. Small pages: a change
// commits one outbox row and its two index entries, so each commit writes a few pages; 4 KiB
// pages make that about 20 KiB against about 200 KiB with 64 KiB pages, for whole-document saves
// about 1.5 times slower (they are rare and off the core thread). A database made with larger
// pages by an earlier version is rewritten once with small ones when it is opened.
constexpr std::int64_t kPageSize = 4096;
constexpr const char* kPragmas[] = {
    "PRAGMA page_size = 4096",
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = FULL",
    "PRAGMA busy_timeout = 5000",
    "PRAGMA temp_store = MEMORY",
    "PRAGMA cache_size = -65536",
    "PRAGMA journal_size_limit = 67108864",
};

// The page size of a database in WAL mode only changes out of it, by rewriting the file (VACUUM,
// atomic: a kill leaves the old file). A few hundred milliseconds on a large school, once. When
// it fails (a full disk) the database keeps its pages and works as before.
Result<void> rewriteWithSmallPages(Connection& c) {
  auto mode = c.select("PRAGMA journal_mode = DELETE");
  if (!mode) return mode.error();
  // Another connection holding the file keeps it in WAL mode: nothing would change.
  if (mode->empty() || (*mode)[0].at("journal_mode") != "delete")
    return makeError("the file is in use");
  if (auto size = c.execute("PRAGMA page_size = 4096"); !size) return size;
  return c.execute("VACUUM");
}

void useSmallPages(Connection& c, const std::filesystem::path& file) {
  auto size = c.select("PRAGMA page_size");
  if (!size || size->empty()) return;
  const auto* value = (*size)[0].if_contains("page_size");
  if (!value || !value->is_int64() || value->get_int64() <= kPageSize) return;
  auto rewritten = rewriteWithSmallPages(c);
  (void)c.select("PRAGMA journal_mode = WAL");
  if (!rewritten)
    std::cerr << "ORP Tamuri Desktop: " << file.string()
              << " keeps its large pages: " << rewritten.error().message << '\n';
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Error Statement::lastError() const {
  return sqliteError(db_);
}

Result<void> Statement::bind(int index, const json::value& value) {
  int rc = SQLITE_OK;
  switch (value.kind()) {
    case json::kind::null:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case json::kind::string: {
      const auto& s = value.get_string();
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case json::kind::int64:
      rc = sqlite3_bind_int64(stmt_, index, value.get_int64());
      break;
    case json::kind::uint64: {
      const auto u = value.get_uint64();
      rc = u <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())
               ? sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(u))
               : sqlite3_bind_double(stmt_, index, static_cast<double>(u));
      break;
    }
    case json::kind::double_:
      rc = sqlite3_bind_double(stmt_, index, value.get_double());
      break;
    case json::kind::bool_:
    case json::kind::array:
    case json::kind::object: {
      const std::string text = fields::jsonText(value);
      rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return lastError();
  return {};
}

Result<void> Statement::bindAll(const Values& values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (auto r = bind(static_cast<int>(i + 1), values[i]); !r) return r;
  return {};
}

Result<void> Statement::bindBorrowedText(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) !=
      SQLITE_OK)
    return lastError();
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return lastError();
}

Row Statement::row() const {
  Row row;
  const int columns = sqlite3_column_count(stmt_);
  row.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt_, c);
    json::value value;
    switch (sqlite3_column_type(stmt_, c)) {
      case SQLITE_INTEGER:
        value = static_cast<std::int64_t>(sqlite3_column_int64(stmt_, c));
        break;
      case SQLITE_FLOAT:
        value = sqlite3_column_double(stmt_, c);
        break;
      case SQLITE_TEXT:
        value = json::string(columnText(c));
        break;
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, c));
        const int size = sqlite3_column_bytes(stmt_, c);
        json::array list;
        list.reserve(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) list.emplace_back(static_cast<std::int64_t>(bytes[i]));
        value = std::move(list);
        break;
      }
      default:
        break;  // NULL
    }
    row[name ? name : ""] = std::move(value);
  }
  return row;
}

std::string_view Statement::columnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

bool Statement::columnIsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::columnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

// ---- Connection ----

std::int64_t Connection::lastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_);
}

void Connection::releaseMemory() {
  sqlite3_db_release_memory(db_);
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

Connection::~Connection() {
  sqlite3_close_v2(db_);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  Statement statement(db_, raw);
  if (rc != SQLITE_OK) return sqliteError(db_);
  if (!raw) return makeError("no SQL statement to run");
  const char* end = sql.data() + sql.size();
  if (tail && tail < end && !onlyWhiteSpaceOrSemicolons(std::string(tail, end).c_str()))
    return makeError("only one SQL statement may be run at a time");
  return statement;
}

Result<void> Connection::execute(std::string_view sql, const Values& values) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  if (auto bound = statement->bindAll(values); !bound) return bound;
  for (;;) {
    auto more = statement->step();
    if (!more) return more.error();
    if (!*more) return {};
  }
}

Result<Rows> Connection::select(std::string_view sql, const Values& values) {
  auto statement = prepare(sql);
  if (!statement) return statement.error();
  if (auto bound = statement->bindAll(values); !bound) return bound.error();
  Rows rows;
  for (;;) {
    auto more = statement->step();
    if (!more) return more.error();
    if (!*more) return rows;
    rows.push_back(statement->row());
  }
}

// ---- Database ----

Database::Database(std::filesystem::path file, sqlite3* db)
    : file_(std::move(file)), connection_(db) {}

Database::~Database() {
  thread_.join();
}

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The connection owns the handle from here on, also when opening failed.
  auto db = std::shared_ptr<Database>(new Database(file, raw));
  if (rc != SQLITE_OK) return sqliteError(raw);
  sqlite3_extended_result_codes(raw, 0);
  for (const char* pragma : kPragmas) {
    auto applied = db->connection_.select(pragma);
    if (!applied) return applied.error();
  }
  useSmallPages(db->connection_, file);
  return db;
}

Result<std::shared_ptr<Database>> Database::openDefault() {
  auto dir = ensureConfigDir();
  if (!dir) return dir.error();
  return open(*dir / "orp_tamuri.db");
}

Task<Result<void>> Database::execute(std::string sql, Values values) {
  co_return co_await run<void>([sql = std::move(sql), values = std::move(values)](Connection& c) {
    return c.execute(sql, values);
  });
}

Task<Result<Rows>> Database::select(std::string sql, Values values) {
  co_return co_await run<Rows>([sql = std::move(sql), values = std::move(values)](Connection& c) {
    return c.select(sql, values);
  });
}

void Database::post(std::function<void(Connection&)> fn) {
  asio::post(thread_, [this, fn = std::move(fn)] {
    try {
      fn(connection_);
    } catch (const std::exception&) {
      // Nobody waits for this work: an exception must only not end the DB thread.
    }
  });
}

Task<Result<void>> Database::transaction(std::function<Result<void>(Connection&)> fn) {
  co_return co_await run<void>([fn = std::move(fn)](Connection& c) -> Result<void> {
    if (auto begun = c.execute("BEGIN IMMEDIATE"); !begun) return begun;
    auto done = guarded<void>(fn, c);
    if (done) done = c.execute("COMMIT");
    // A failed COMMIT may leave the transaction open; ROLLBACK then closes it.
    if (!done) (void)c.execute("ROLLBACK");
    return done;
  });
}

}  // namespace orp::store
