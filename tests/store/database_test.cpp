/*
 * Runs the database layer against real SQLite files in temporary directories. The fixture opens a
 * file, applies initSchema and then drives each asynchronous call to its end on its own
 * io_context, so the test bodies read as straight sequences. The tests cover value conversion,
 * error results, schema constraints, reopening and transactions. The DatabaseOpenTest cases do
 * without the fixture, because what they examine is the opening itself.
 */
#include "store/database.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <sqlite3.h>

#include <cstdlib>

namespace orp::store {
namespace {

namespace json = boost::json;
using orp::testing::runTask;
using orp::testing::TempDir;

// Members are destroyed in reverse order, so db gives up its reference before dir and io go away.
// Keep db declared last.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir.path() / "orp_tamuri.db");
    // A fatal failure in SetUp keeps the test body from running, so tests may use db without
    // checking it.
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    auto schema = run(initSchema(*db));
    ASSERT_TRUE(schema) << schema.error().message;
  }
  template <class T>
  T run(Task<T> task) {
    return runTask(io, std::move(task));
  }
  Rows selectOk(std::string sql, Values values = {}) {
    // A failed select is reported here with its message and then yields empty Rows, so callers
    // need no error branch of their own.
    auto rows = run(db->select(std::move(sql), std::move(values)));
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : Rows{};
  }

  asio::io_context io;
  TempDir dir;
  std::shared_ptr<Database> db;
};

TEST_F(DatabaseTest, BindsAndReadsEveryValueKind) {
  // Column r has no declared type, so SQLite applies no affinity and r shows what was really
  // bound, while i and x show the conversions of INTEGER and TEXT.
  ASSERT_TRUE(run(db->execute("CREATE TABLE t (i INTEGER, x TEXT, r)")));
  struct Case {
    const char* name;
    json::value bound;
    json::value integerColumn;  // as read back from the INTEGER column
    json::value textColumn;     // as read back from the TEXT column
    json::value plainColumn;    // as read back from the column without affinity
  };
  // Booleans, lists and objects are bound as their JSON text, so true reads back as the string
  // "true" even from the INTEGER column, which leaves non-numeric text alone. The real 3.0 becomes
  // the integer 3 in i, "3.0" in x and stays a double in r; json::value treats 3 and 3.0 as
  // different, so the table tells them apart.
  const Case cases[] = {
      {"null", nullptr, nullptr, nullptr, nullptr},
      {"text", "Kinshasa é’", "Kinshasa é’", "Kinshasa é’", "Kinshasa é’"},
      {"integer", 57, 57, "57", 57},
      {"real", 2.5, 2.5, "2.5", 2.5},
      {"integral real", 3.0, 3, "3.0", 3.0},
      {"bool", true, "true", "true", "true"},
      {"list", json::array{1, "a"}, "[1,\"a\"]", "[1,\"a\"]", "[1,\"a\"]"},
      {"object", json::object{{"k", 1}}, "{\"k\":1}", "{\"k\":1}", "{\"k\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the row of the previous case, so that the size check below sees just the current one.
    ASSERT_TRUE(run(db->execute("DELETE FROM t")));
    auto inserted =
        run(db->execute("INSERT INTO t (i, x, r) VALUES (?, ?, ?)", {c.bound, c.bound, c.bound}));
    ASSERT_TRUE(inserted) << inserted.error().message;
    // The alias checks that a row is keyed by the result column name and not by the table's column
    // x.
    auto rows = selectOk("SELECT i, x AS text_alias, r FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("i"), c.integerColumn);
    EXPECT_EQ(rows[0].at("text_alias"), c.textColumn);
    EXPECT_EQ(rows[0].at("r"), c.plainColumn);
  }
}

TEST_F(DatabaseTest, CountsLimitsBlobsAndEmptyResults) {
  ASSERT_TRUE(run(db->execute("CREATE TABLE n (v INTEGER)")));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(run(db->execute("INSERT INTO n (v) VALUES (?)", {i})));

  auto count = selectOk("SELECT COUNT(*) as total FROM n");
  ASSERT_EQ(count.size(), 1u);
  // The comparison below would also accept an unsigned 5, so the kind is checked separately.
  EXPECT_TRUE(count[0].at("total").is_int64());
  EXPECT_EQ(count[0].at("total"), 5);

  EXPECT_EQ(selectOk("SELECT v FROM n ORDER BY v LIMIT ?", {3}).size(), 3u);
  // A limit above the row count is no error: 200 over five rows gives five.
  EXPECT_EQ(selectOk("SELECT v FROM n ORDER BY v LIMIT ?", {200}).size(), 5u);
  EXPECT_TRUE(selectOk("SELECT v FROM n WHERE v > ?", {99}).empty());

  // A blob comes back as an array of unsigned byte values: 00, ff and 10 in hex give 0, 255 and
  // 16.
  auto blob = selectOk("SELECT x'00ff10' AS b");
  EXPECT_EQ(blob[0].at("b"), (json::array{0, 255, 16}));
}

TEST_F(DatabaseTest, FailuresCarryTheEngineTextAndLeaveTheHandleUsable) {
  struct Case {
    const char* sql;
    Values values;
    const char* messagePart;
  };
  // The second case breaks the rule on the id of local_session, where 2 is refused and 1 is
  // accepted. The last one holds two valid statements and must be refused as a whole instead of
  // running the first and dropping the rest.
  const Case cases[] = {
      {"SELEC 1", {}, "syntax error"},
      {"INSERT INTO local_session (id, token, payload, authenticated_at) VALUES (2, '', '{}', '')",
       {},
       "CHECK constraint failed"},
      {"INSERT INTO nowhere VALUES (?)", {1}, "no such table"},
      {"SELECT 1; SELECT 2", {}, "one SQL statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto failed = run(db->execute(c.sql, c.values));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find(c.messagePart), std::string::npos)
        << failed.error().message;
    // Querying after each failure shows that the failed statement left nothing behind that blocks
    // the same connection.
    EXPECT_EQ(selectOk("SELECT 1 AS one")[0].at("one"), 1);
  }
}

TEST_F(DatabaseTest, SchemaEnforcesItsConstraints) {
  const char* insertOutbox =
      "INSERT INTO sync_outbox (operation_uuid, entity_type, entity_uuid, action, payload, "
      "created_at, device_id, user_id) VALUES ('op-1', 'eleve', 'u', 'CREATE', '{}', 'now', 'd', "
      "1)";
  ASSERT_TRUE(run(db->execute(insertOutbox)));
  // Repeating the identical insert must hit a UNIQUE constraint, so one operation cannot be queued
  // twice.
  auto duplicate = run(db->execute(insertOutbox));
  ASSERT_FALSE(duplicate);
  EXPECT_NE(duplicate.error().message.find("UNIQUE"), std::string::npos);

  // The insert names none of these columns, so the values come from the schema defaults.
  auto row = selectOk("SELECT sync_status, retry_count, last_error FROM sync_outbox");
  EXPECT_EQ(row[0].at("sync_status"), "pending");
  EXPECT_EQ(row[0].at("retry_count"), 0);
  EXPECT_TRUE(row[0].at("last_error").is_null());

  EXPECT_TRUE(
      run(db->execute("INSERT INTO local_session (id, token, payload, authenticated_at) VALUES (1, "
                      "'', '{}', '')")));
}

TEST_F(DatabaseTest, SecondStartKeepsRowsAndOneVersionRow) {
  ASSERT_TRUE(run(db->execute("INSERT INTO catalog (key, payload) VALUES ('main', '{\"a\":1}')")));
  ASSERT_TRUE(
      run(db->execute("INSERT INTO local_session (id, token, payload, authenticated_at) VALUES (1, "
                      "'', 'p', 't')")));
  // Releases the fixture's handle before the same path is opened again, so the second start works
  // from what the file holds.
  db.reset();

  auto reopened = Database::open(dir.path() / "orp_tamuri.db");
  ASSERT_TRUE(reopened);
  db = *reopened;
  // Running initSchema on an existing schema has to succeed and leave the rows alone.
  ASSERT_TRUE(run(initSchema(*db)));

  // Tables with the sqlite_ prefix belong to the engine and are left out. The four remaining are
  // catalog, local_session, schema_meta and sync_outbox.
  auto tables = selectOk(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
      "'sqlite_%' ORDER BY name");
  ASSERT_EQ(tables.size(), 4u);
  auto meta = selectOk("SELECT key, value FROM schema_meta");
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta[0].at("key"), "schema_version");
  // The version is stored as text, hence the string. A second start must not add another row.
  EXPECT_EQ(meta[0].at("value"), "1");
  EXPECT_EQ(selectOk("SELECT payload FROM catalog")[0].at("payload"), "{\"a\":1}");
  EXPECT_EQ(selectOk("SELECT payload FROM local_session")[0].at("payload"), "p");
  EXPECT_EQ(selectOk("PRAGMA journal_mode")[0].at("journal_mode"), "wal");
}

TEST_F(DatabaseTest, TransactionCommitsOrRollsBackAsAWhole) {
  // The insert succeeds before the error is returned, so the empty table afterwards proves a
  // rollback and not a write that never happened.
  auto failed = run(db->transaction([](Connection& c) -> Result<void> {
    if (auto r = c.execute("INSERT INTO catalog (key, payload) VALUES ('main', 'x')"); !r) return r;
    return makeError("injected");
  }));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "injected");
  EXPECT_TRUE(selectOk("SELECT * FROM catalog").empty());

  auto thrown = run(db->transaction([](Connection& c) -> Result<void> {
    (void)c.execute("INSERT INTO catalog (key, payload) VALUES ('main', 'x')");
    // An exception from the callback must arrive as a failed result, with the insert undone, and
    // not escape through run.
    throw std::runtime_error("thrown");
  }));
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(selectOk("SELECT * FROM catalog").empty());

  ASSERT_TRUE(run(db->transaction([](Connection& c) {
    return c.execute("INSERT INTO catalog (key, payload) VALUES ('main', 'y')");
  })));
  EXPECT_EQ(selectOk("SELECT payload FROM catalog")[0].at("payload"), "y");
}

// A database an earlier version made with 64 KiB pages (about 200 KiB written per change) is
// rewritten with 4 KiB pages when opened, its rows kept, still in WAL mode.
TEST(DatabaseOpenTest, LargePagesOfAnEarlierVersionBecomeSmallOnes) {
  TempDir dir;
  const auto file = dir.path() / "orp_tamuri.db";
  {
    // The old file is built with the plain C API, since Database::open would choose its own page
    // size.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    const std::string document(200000, 'x');
    // The page size has to come first: SQLite fixes it once the database is in WAL mode or has
    // content. The 200000 character payload is longer than one 65536 byte page, so the row spans
    // several.
    const std::string setup =
        "PRAGMA page_size = 65536; PRAGMA journal_mode = WAL;"
        "CREATE TABLE catalog (key TEXT PRIMARY KEY, payload TEXT NOT NULL);"
        "INSERT INTO catalog VALUES ('main', '" +
        document + "');";
    EXPECT_EQ(sqlite3_exec(raw, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  auto db = Database::open(file);
  ASSERT_TRUE(db) << db.error().message;
  asio::io_context io;
  // Returns an empty object when the query fails or finds nothing, so the at() calls below throw
  // instead of reading a missing row.
  const auto one = [&](const char* sql) {
    auto rows = runTask(io, (*db)->select(sql));
    EXPECT_TRUE(rows && rows->size() == 1) << sql;
    return rows && !rows->empty() ? (*rows)[0] : json::object();
  };
  EXPECT_EQ(one("PRAGMA page_size").at("page_size"), 4096);
  // SQLite does not change the page size while a database is in WAL mode, so this confirms the
  // mode as well as the size after the rewrite.
  EXPECT_EQ(one("PRAGMA journal_mode").at("journal_mode"), "wal");
  EXPECT_EQ(one("SELECT length(payload) AS n FROM catalog").at("n"), 200000);
}

TEST(DatabaseOpenTest, DefaultFileLivesInTheConfigDirectoryCreatedWithItsParents) {
  TempDir dir;
  const auto home = dir.path() / "nested" / "config";
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  // The variable is process-wide and must be set during this call. It is cleared before the first
  // assertion, which could leave the test early and pass the setting on to later tests.
  auto db = Database::openDefault();
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(db) << db.error().message;
  EXPECT_EQ((*db)->file(), home / "com.orptamuri.desktop" / "orp_tamuri.db");
  EXPECT_TRUE(std::filesystem::exists((*db)->file()));

  // An explicit path gets no such help: open fails when the parent folder is missing, unlike
  // openDefault.
  EXPECT_FALSE(Database::open(dir.path() / "missing-folder" / "x.db"));
}

}  // namespace
}  // namespace orp::store
