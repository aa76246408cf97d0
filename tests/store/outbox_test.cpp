/*
 * Entries are appended to an outbox on a real database, moved from pending to failed or synced,
 * and read back through the outbox's own listings. Raw SQL is used where a listing would hide the
 * result, as with synced rows, and to remove a table or index and see which calls depend on it.
 * The number put in each payload identifies a row when order or paging is checked.
 */
#include "store/outbox.hpp"
#include "core/json_fields.hpp"
#include "store/schema.hpp"
#include "store_fixture.hpp"

#include <boost/json/parse.hpp>

namespace orp::store {
namespace {

namespace json = boost::json;

class OutboxTest : public testing::StoreFixture {
 protected:
  // Appends a payment whose entity uuid and payload both carry n, and returns the operation uuid
  // that the marking calls take. A failed append is recorded as a test failure and gives an empty
  // string.
  std::string append(int n) {
    OutboxEntry entry{"paiement", "uuid-" + std::to_string(n),
                      "CREATE",   json::object{{"n", n}, {"montant", 2800.0}},
                      "device-1", 7};
    auto uuid = run(outbox.append(std::move(entry)));
    EXPECT_TRUE(uuid) << uuid.error().message;
    return uuid ? *uuid : "";
  }
  std::int64_t waiting() { return run(outbox.countWaiting()).value(); }

  // The database pointer is still null when the fixture is constructed, so this first outbox is
  // only a placeholder. SetUp replaces it once the base class has opened the database, which is
  // why the base SetUp runs first.
  Outbox outbox{db};
  void SetUp() override {
    StoreFixture::SetUp();
    outbox = Outbox(db);
  }
};

TEST_F(OutboxTest, AppendWritesAPendingRowWithPlainNumbers) {
  EXPECT_EQ(waiting(), 0);
  const auto uuid = append(1);
  EXPECT_EQ(waiting(), 1);
  auto listed = run(outbox.listWaiting()).value();
  ASSERT_EQ(listed.size(), 1u);
  const auto& row = listed[0];
  EXPECT_EQ(row.operationUuid, uuid);
  EXPECT_EQ(row.entityType, "paiement");
  EXPECT_EQ(row.entityUuid, "uuid-1");
  EXPECT_EQ(row.action, "CREATE");
  // The double 2800.0 must be stored as 2800, without an exponent or decimals.
  EXPECT_EQ(row.payload, R"({"n":1,"montant":2800})");
  EXPECT_EQ(row.syncStatus, "pending");
  EXPECT_EQ(row.retryCount, 0);
  EXPECT_FALSE(row.lastError);
  EXPECT_EQ(row.deviceId, "device-1");
  EXPECT_EQ(row.userId, 7);
  // A UTC time with milliseconds, such as 2026-01-02T03:04:05.006Z, has 24 characters.
  EXPECT_EQ(row.createdAt.size(), 24u);
  EXPECT_EQ(row.createdAt.back(), 'Z');
}

TEST_F(OutboxTest, ListsTheOldestWaitingRowsUpToTheLimit) {
  std::vector<std::string> uuids;
  // One row more than the limit: the newest is left out of the list but still counted as waiting.
  for (int i = 1; i <= 201; ++i) uuids.push_back(append(i));
  auto listed = run(outbox.listWaiting(200)).value();
  ASSERT_EQ(listed.size(), 200u);
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].operationUuid, uuids[i]);
  EXPECT_EQ(waiting(), 201);
}

TEST_F(OutboxTest, ListPageFiltersPagesAndCounts) {
  // 30 payments and 15 students, oldest first; 5 payments refused, 60 rows sent.
  std::vector<std::string> uuids;
  for (int i = 1; i <= 45; ++i) {
    OutboxEntry entry{i <= 30 ? "paiement" : "eleve",
                      "e-" + std::to_string(i),
                      "CREATE",
                      json::object{{"n", i}},
                      "device-1",
                      7};
    uuids.push_back(run(outbox.append(std::move(entry))).value());
  }
  // The first five uuids are payments 1 to 5, which leaves 25 payments and 15 students pending, 40
  // in all.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(run(outbox.markFailed(uuids[i], "Refus")));
  std::vector<std::string> sent;
  // These carry n from 100 to 159. Only the latest 50 are listed, so the oldest synced row still
  // visible has n 110.
  for (int i = 0; i < 60; ++i) sent.push_back(append(100 + i));
  ASSERT_TRUE(run(outbox.markSynced(sent)));

  // Expected values follow from pages of 20, newest first. Of 95 rows, page 5 holds 95 - 80 = 15,
  // with n from 15 down to 1. The 25 pending payments run from 30 down to 6, so their second page
  // starts at 10.
  const struct {
    OutboxFilter filter;
    std::int64_t matching, page;
    std::size_t rows;
    int firstN;  // payload member n of the first row listed (newest first)
  } cases[] = {
      {{}, 95, 1, 20, 159},           // 45 waiting + the latest 50 sent
      {{.page = 5}, 95, 5, 15, 15},   // the last page holds the oldest
      {{.page = 99}, 95, 5, 15, 15},  // a page past the end is the last
      {{.page = 0}, 95, 1, 20, 159},
      {{.syncStatus = "failed"}, 5, 1, 5, 5},
      {{.syncStatus = "pending", .entityType = "paiement"}, 25, 1, 20, 30},
      {{.syncStatus = "pending", .entityType = "paiement", .page = 2}, 25, 2, 5, 10},
      {{.entityType = "eleve"}, 15, 1, 15, 45},
      {{.syncStatus = "synced", .pageSize = 0}, 50, 1, 50, 159},  // every row, for an export
      {{.entityType = "depense"}, 0, 1, 0, 0},
      {{.entityType = "x' OR 1=1 --"}, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    auto page = run(outbox.listPage(c.filter));
    ASSERT_TRUE(page) << page.error().message;
    const std::string label =
        c.filter.syncStatus + "/" + c.filter.entityType + "/" + std::to_string(c.filter.page);
    EXPECT_EQ(page->matching, c.matching) << label;
    EXPECT_EQ(page->page, c.page) << label;
    ASSERT_EQ(page->rows.size(), c.rows) << label;
    // The counts ignore the filter and stay the same in each case; synced is 50, not 60, because
    // of the same cap as the listing.
    EXPECT_EQ(page->counts.pending, 40) << label;
    EXPECT_EQ(page->counts.failed, 5) << label;
    EXPECT_EQ(page->counts.synced, 50) << label;
    // An empty page has no front row to read.
    if (c.rows == 0) continue;
    EXPECT_EQ(json::parse(page->rows.front().payload).at("n"), c.firstN) << label;
    for (std::size_t i = 1; i < page->rows.size(); ++i)
      EXPECT_GT(page->rows[i - 1].id, page->rows[i].id) << label;
  }
}

TEST_F(OutboxTest, RowLifecycle) {
  const auto a = append(1), b = append(2), c = append(3);
  std::string longMessage;
  // Alternating one-byte and two-byte characters tell a cut by characters from a cut by bytes,
  // which would keep only 500 bytes.
  for (int i = 0; i < 800; ++i) longMessage += i % 2 ? "é" : "x";

  ASSERT_TRUE(run(outbox.markSynced({a})));
  // A failed row stays in the waiting list and can fail again, each time raising its retry count.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(outbox.markFailed(b, longMessage)));
  // An empty message is replaced by a default text, checked below, so a failed row still says
  // something to the user.
  ASSERT_TRUE(run(outbox.markFailed(c, "")));

  auto listed = run(outbox.listWaiting()).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].operationUuid, b);
  EXPECT_EQ(listed[0].syncStatus, "failed");
  EXPECT_EQ(listed[0].retryCount, 3);
  EXPECT_EQ(listed[0].lastError, fields::cutChars(longMessage, 500));
  EXPECT_EQ(listed[0].lastError->size(), 750u);  // 500 characters, half of them two bytes
  EXPECT_EQ(listed[1].lastError, "Échec de synchronisation.");

  ASSERT_TRUE(run(outbox.markSynced({b, c})));
  EXPECT_EQ(waiting(), 0);
  auto all = rows("SELECT sync_status, last_error FROM sync_outbox ORDER BY id");
  ASSERT_EQ(all.size(), 3u);  // synced rows stay
  // Success also erases the error left by the earlier failures of b and c.
  for (const auto& r : all) {
    EXPECT_EQ(r.at("sync_status"), "synced");
    EXPECT_TRUE(r.at("last_error").is_null());
  }
}

TEST_F(OutboxTest, MarkingNothingSyncedRunsNoStatement) {
  // Without the table any statement on it fails, so success with an empty list shows that none was
  // run.
  ASSERT_TRUE(run(db->execute("DROP TABLE sync_outbox")));
  EXPECT_TRUE(run(outbox.markSynced({})));
  EXPECT_FALSE(run(outbox.markSynced({"x"})));  // a statement would fail without the table
}

// The listing reads the schema's index; a database made before it was in the schema gets it at
// its next start, with the rows it already has.
TEST_F(OutboxTest, ADatabaseWithoutTheListingIndexGetsItAtStart) {
  // The row is added before the index is dropped, so finding it afterwards shows that the rebuilt
  // index covers existing rows.
  append(1);
  ASSERT_TRUE(run(db->execute("DROP INDEX sync_outbox_listing")));
  // Without its index the listing returns an error instead of falling back to a slower scan.
  EXPECT_FALSE(run(outbox.listPage({})));
  ASSERT_TRUE(run(initSchema(*db)));
  auto page = run(outbox.listPage({}));
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->rows.size(), 1u);
}

}  // namespace
}  // namespace orp::store
