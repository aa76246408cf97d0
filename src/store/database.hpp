#pragma once
// The one handle on the local SQLite database. A single connection lives on its own DB thread;
// every call runs there and resumes the awaiting coroutine on the caller's executor.
#include "core/async.hpp"
#include "core/result.hpp"

#include <boost/asio/thread_pool.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orp::store {

// What a statement that failed because of the disk reports instead of the engine's text.
inline constexpr std::string_view kDiskFullMessage =
    "Le disque est plein : la modification n’a pas été enregistrée. Libérez de l’espace sur le "
    "disque puis recommencez.";
inline constexpr std::string_view kDiskErrorMessage =
    "Erreur d’écriture sur le disque : la modification n’a pas été enregistrée. Recommencez ; si "
    "l’erreur revient, faites vérifier le disque.";

// Positional `?` values: null -> NULL, string -> TEXT, integer -> INTEGER, real -> REAL,
// bool / list / object -> their JSON text.
using Values = boost::json::array;
// Column name (or AS alias) -> value: NULL -> null, INTEGER -> int64, REAL -> double,
// TEXT -> string, BLOB -> list of byte values.
using Row = boost::json::object;
using Rows = std::vector<Row>;

// One prepared statement; finalised with the object.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, const boost::json::value& value);  // index from 1
  Result<void> bindAll(const Values& values);
  // Binds text without copying it: the text must outlive the statement's next step.
  Result<void> bindBorrowedText(int index, std::string_view text);
  // True while a row is available, false when done.
  Result<bool> step();
  Row row() const;
  // Column 0 of the current row as text (empty for NULL), without copying.
  std::string_view columnText(int column) const;
  bool columnIsNull(int column) const;
  std::int64_t columnInt64(int column) const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Error lastError() const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The open connection; only ever touched on the DB thread (inside Database::run / transaction).
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Exactly one statement; text after it (other than white space) is refused, never ignored.
  Result<Statement> prepare(std::string_view sql);
  Result<void> execute(std::string_view sql, const Values& values = {});
  Result<Rows> select(std::string_view sql, const Values& values = {});
  sqlite3* handle() const { return db_; }
  // The rowid the last successful INSERT on this connection gave.
  std::int64_t lastInsertRowId() const;
  // Gives back the page cache and the heap a whole-document read or save left behind: tens of
  // megabytes on a large school that nothing reads again soon.
  void releaseMemory();

 private:
  sqlite3* db_;
};

class Database {
 public:
  // Opens (creating if needed) the file; the folder must exist. WAL, full sync, small pages.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& file);
  // ensureConfigDir()/"orp_tamuri.db".
  static Result<std::shared_ptr<Database>> openDefault();

  ~Database();  // waits for the statements already queued
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Task<Result<void>> execute(std::string sql, Values values = {});
  Task<Result<Rows>> select(std::string sql, Values values = {});
  // Runs fn on the DB thread inside BEGIN IMMEDIATE ... COMMIT; rolled back when fn returns an
  // error (or throws) or COMMIT fails.
  Task<Result<void>> transaction(std::function<Result<void>(Connection&)> fn);

  // Queues fn on the DB thread without waiting for it (for the last write at exit); the
  // destructor still waits for it.
  void post(std::function<void(Connection&)> fn);

  // Runs fn on the DB thread with the connection; no transaction of its own.
  template <class T>
  Task<Result<T>> run(std::function<Result<T>(Connection&)> fn);

  const std::filesystem::path& file() const { return file_; }

 private:
  Database(std::filesystem::path file, sqlite3* db);
  template <class T>
  static Result<T> guarded(const std::function<Result<T>(Connection&)>& fn, Connection& c);

  std::filesystem::path file_;
  Connection connection_;
  asio::thread_pool thread_{1};  // the DB thread: one thread keeps statements in order
};

template <class T>
Result<T> Database::guarded(const std::function<Result<T>(Connection&)>& fn, Connection& c) {
  // An exception must never end the DB thread; it becomes the caller's error.
  try {
    return fn(c);
  } catch (const std::exception& e) {
    return makeError(e.what());
  }
}

template <class T>
Task<Result<T>> Database::run(std::function<Result<T>(Connection&)> fn) {
  auto initiate = [this, fn = std::move(fn)](auto handler) mutable {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(thread_, [this, fn = std::move(fn), handler = std::move(handler),
                         work = std::move(work)]() mutable {
      auto result = guarded<T>(fn, connection_);
      auto executor = work.get_executor();
      asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<T>)>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace orp::store
