/*
 * Wraps a SQLite connection, its prepared statements and its transactions so that handles are
 * released by their owners. Database::open reports failure through Result, while later errors
 * throw with SQLite's message. A statement is prepared, bound, stepped and read row by row, and
 * reset before it is run again with new values. Parameter indexes start at 1, column indexes at 0.
 */
#include "database.hpp"

#include <stdexcept>

namespace orp::school {

namespace {

// sqlite3_errmsg describes the latest call on the connection, so call this before making another
// one.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    fail(db, "SQL prepare");
  }
  stmt_.reset(raw);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) fail(db_, "SQL bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_.get(), index, value) != SQLITE_OK) fail(db_, "SQL bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may die before step().
  if (sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    fail(db_, "SQL bind");
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) fail(db_, "SQL bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "SQL step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_.get());
  // sqlite3_reset keeps old bindings; clearing them makes a parameter left unbound NULL on the
  // next run.
  sqlite3_clear_bindings(stmt_.get());
}

std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(stmt_.get(), column);
}

double Statement::real(int column) const {
  return sqlite3_column_double(stmt_.get(), column);
}

// The view points into SQLite's memory and dies at the next step(), reset() or finalize. NULL
// reads as empty text; isNull() tells the two apart.
std::string_view Statement::text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column))};
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

Result<Database> Database::open(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  Database db;
  // Take ownership before checking rc: a failed open can still hand back a handle that must be
  // closed.
  db.db_.reset(raw);
  if (rc != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
    return makeError("Impossible d’ouvrir la base " + path + " : " + message);
  }
  try {
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, so each open has to repeat it.
    db.exec("PRAGMA foreign_keys=ON");
  } catch (const std::exception& e) {
    return makeError(e.what());
  }
  return db;
}

void Database::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string what = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("SQL exec: " + what);
  }
}

Transaction::Transaction(Database& db) : db_(db) {
  // IMMEDIATE takes the write lock now, so contention shows up here and not at the first write.
  db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.exec("ROLLBACK");
  } catch (...) {
    // Nothing more can be done while unwinding; SQLite rolls back on close anyway.
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Cleared only after COMMIT succeeds; if it throws, the destructor still attempts a rollback.
  open_ = false;
}

}  // namespace orp::school
