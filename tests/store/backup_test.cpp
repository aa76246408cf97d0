/*
 * Copies a live database to another file and checks what the copy holds. The first test forks a
 * process that commits without pause, takes the backup meanwhile, then compares the copy with the
 * numbers the writer reported through a pipe. The second goes through refused and accepted targets
 * and makes sure a refusal leaves an existing file as it was. Both start from a database with its
 * schema already created by the fixture.
 */
#include "store/backup.hpp"

#include "store/database.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

namespace orp::store {
namespace {

namespace fs = std::filesystem;
using orp::testing::runTask;
using orp::testing::TempDir;

// Writes whole-document saves and outbox rows, as the application does, until killed; reports
// the number of each committed change on `ack`.
[[noreturn]] void writeForever(const fs::path& file, int ack) {
  sqlite3* db = nullptr;
  // No create flag, so a missing database ends the child with code 2 instead of making an empty
  // one. _exit is used because this is a forked copy of the test process, whose exit handlers and
  // buffered output belong to the parent.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(2);
  // The backup may hold a lock when the next transaction begins, so the writer waits up to 5
  // seconds before failing.
  sqlite3_busy_timeout(db, 5000);
  // Makes each document larger than a database page, so a copy mixing two moments would be likely
  // to show damage.
  const std::string filler(200000, 'x');
  for (long n = 1;; ++n) {
    const std::string save =
        "BEGIN IMMEDIATE; INSERT OR REPLACE INTO catalog (key, payload) "
        "VALUES ('main', '{\"n\":" +
        std::to_string(n) + ",\"f\":\"" + filler +
        "\"}'); INSERT INTO sync_outbox (operation_uuid, entity_type, "
        "entity_uuid, action, payload, created_at, device_id, user_id) "
        "VALUES ('op-" +
        std::to_string(n) + "', 'eleve', 'e', 'UPDATE', '{}', '', 'd', 1); COMMIT;";
    if (sqlite3_exec(db, save.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
    // Sent after COMMIT, so a number the parent has read is already stored. A write this small
    // goes into a pipe whole.
    if (write(ack, &n, sizeof n) != sizeof n) _exit(4);
  }
}

// Returns -1 on an error or an empty result, a value below any change number, so a failed read
// cannot pass the comparison with acknowledged.
long scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return -1;
  const long value =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  return value;
}

std::string text(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return {};
  std::string value;
  // The text belongs to the statement and must be copied before finalize. NULL gives an empty
  // string.
  if (sqlite3_step(statement) == SQLITE_ROW)
    if (const auto* t = sqlite3_column_text(statement, 0)) value = reinterpret_cast<const char*>(t);
  sqlite3_finalize(statement);
  return value;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asio::io_context io;
    // The handle is local to SetUp, so the test does not hold it when it forks; a SQLite
    // connection must not be carried across a fork.
    auto opened = Database::open(source);
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(runTask(io, initSchema(**opened)));
  }
  TempDir dir;
  fs::path source = dir.path() / "orp_tamuri.db";
};

TEST_F(BackupTest, CopyTakenWhileAnotherProcessWritesHoldsTheLastAcknowledgedChange) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipeEnds[0]);
    writeForever(source, pipeEnds[1]);
  }
  // If the parent kept this end open, read would not report the end of the pipe after the writer
  // died, and the loop below would hang.
  close(pipeEnds[1]);
  long acknowledged = 0;
  // Waits until change 20 is reported, which proves the writer is busy, and stops early if the
  // pipe ends.
  while (acknowledged < 20 && read(pipeEnds[0], &acknowledged, sizeof acknowledged) > 0) {
  }

  const auto target = dir.path() / "copie.db";
  auto written = backupDatabaseFile(source, target, false);
  // Killed after the backup returns, so the writer runs throughout the copy. waitpid then collects
  // the ended child.
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  close(pipeEnds[0]);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, target);

  sqlite3* copy = nullptr;
  ASSERT_EQ(sqlite3_open_v2(target.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(text(copy, "PRAGMA integrity_check"), "ok");
  // The document sits under one key and is replaced each time, while the outbox gains a row. After
  // change 23, for example, n and the row count are both 23.
  const long saved = scalar(copy, "SELECT json_extract(payload, '$.n') FROM catalog");
  const long waiting = scalar(copy, "SELECT COUNT(*) FROM sync_outbox");
  sqlite3_close(copy);
  EXPECT_GE(saved, acknowledged);
  // The document and its outbox row were committed together: the copy holds both or neither.
  EXPECT_EQ(waiting, saved);
  // rfind with position 0 tests the start of the name.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".copie.db", 0), std::string::npos)
        << "temporary copy left behind: " << entry.path();
}

TEST_F(BackupTest, ExistingFilesAndMissingPlaces) {
  const auto existing = dir.path() / "existing.db";
  std::ofstream(existing) << "keep me";
  struct Case {
    const char* name;
    fs::path source;
    fs::path target;
    bool replace;
    const char* errorPart;  // nullptr: succeeds
  };
  // Order matters: the refused case needs "keep me" still in the file that the last case replaces.
  const Case cases[] = {
      {"existing file refused", source, existing, false, "existe déjà ; ajoutez --force"},
      {"missing database", dir.path() / "absent.db", dir.path() / "a.db", false,
       "Aucune base de données locale"},
      {"missing folder", source, dir.path() / "absent" / "a.db", false, "Impossible d’écrire"},
      {"existing file replaced with --force", source, existing, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = backupDatabaseFile(c.source, c.target, c.replace);
    if (!c.errorPart) {
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_NE(contents(c.target), "keep me");
      continue;
    }
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find(c.errorPart), std::string::npos)
        << written.error().message;
    if (fs::exists(c.target)) EXPECT_EQ(contents(c.target), "keep me");
  }
}

}  // namespace
}  // namespace orp::store
