#include "store/journal.hpp"
#include "core/json_fields.hpp"
#include "store/catalog_store.hpp"
#include "store/outbox.hpp"
#include "store_fixture.hpp"

#include <boost/asio/use_future.hpp>

#include <future>

namespace orp::store {
namespace {

namespace json = boost::json;

// Writes back only when asked, so that each test decides where the last checkpoint is.
constexpr CheckpointPolicy kOnlyWhenAsked{std::chrono::hours(1), 1'000'000};

class JournalTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    store = open();
  }
  std::unique_ptr<CatalogStore> open() {
    auto opened =
        std::make_unique<CatalogStore>(io.get_executor(), db, [this] { return currentSession(); });
    opened->writePath().setCheckpointPolicy(kOnlyWhenAsked);
    EXPECT_TRUE(run(opened->hydrateCatalog()));
    return opened;
  }
  // What a start on this database gives, read without changing it.
  StoredCatalog restart() {
    auto loaded = run(db->run<StoredCatalog>(
        [](Connection& c) { return loadCatalog(c, [] { return std::int64_t{1}; }); }));
    EXPECT_TRUE(loaded) << loaded.error().message;
    return loaded ? std::move(*loaded) : StoredCatalog{};
  }
  std::int64_t watermark() {
    auto found = rows("SELECT value FROM schema_meta WHERE key = 'catalog_outbox_id'");
    return found.empty() ? -1 : std::stoll(std::string(found[0].at("value").as_string()));
  }
  std::int64_t lastRowId() {
    return rows("SELECT MAX(id) AS last FROM sync_outbox")[0].at("last").as_int64();
  }
  // The changes of every kind the journal carries, on a document that has a server record.
  void makeChanges() {
    auto student = run(store->addStudent(json::object{{"nom", "Mbuyi"}}));
    ASSERT_TRUE(student);
    ASSERT_TRUE(run(store->updateStudent(student->at("id"), json::object{{"prenom", "Joie"}})));
    ASSERT_TRUE(run(store->updateStudent(json::value(5), json::object{{"classe_id", 2}})));
    ASSERT_TRUE(run(store->addPayment(json::object{{"eleve_id", 5}, {"montant", 2500}})));
    auto expense = run(store->addExpense(json::object{{"motif", "Craie"}}));
    ASSERT_TRUE(expense);
    ASSERT_TRUE(run(store->addExpense(json::object{{"motif", "Encre"}})));
    ASSERT_TRUE(run(store->deleteExpense(expense->at("id"))));
    ASSERT_TRUE(run(store->addPresence(json::value(5), "absent")));
  }

  // Holds the DB thread until `release` is set.
  void holdDbThread(std::promise<void>& release) {
    db->post([done = release.get_future().share()](Connection&) { done.wait(); });
  }
  // A write-back started with the DB thread held: it keeps the document lent until released.
  std::future<Result<void>> startHeldWriteBack() {
    const auto saves = store->writePath().wholeSaves();
    auto checkpointed = asio::co_spawn(io, store->checkpoint(), asio::use_future);
    while (store->writePath().wholeSaves() == saves) io.run_one();
    return checkpointed;
  }
  // Runs the loop until every one of `futures` is ready.
  template <class... Futures>
  void runUntilReady(Futures&... futures) {
    const auto ready = [](auto& f) {
      return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    while (!(ready(futures) && ...)) io.run_one_for(std::chrono::milliseconds(10));
  }

  std::unique_ptr<CatalogStore> store;
  const json::object serverDocument = json::parse(R"({
    "students":[{"id":5,"uuid":"s-5","nom":"Kalala","local":false}],
    "payments":[{"id":9,"uuid":"p-9","eleve_id":5,"montant":1000}]})")
                                          .as_object();
};

TEST_F(JournalTest, AChangeAfterTheLastCheckpointSurvivesARestartOnce) {
  ASSERT_TRUE(run(store->setCatalog(serverDocument)));
  const auto checkpointed = watermark();
  makeChanges();
  // Only the outbox rows were written: the saved document is still the downloaded one.
  EXPECT_EQ(watermark(), checkpointed);
  EXPECT_EQ(store->writePath().unsavedChanges(), 8);
  // A row the server accepted before the document was written back is laid over it all the same.
  ASSERT_TRUE(run(
      db->execute("UPDATE sync_outbox SET sync_status = 'synced' WHERE id = ?", {lastRowId()})));

  auto first = restart();
  EXPECT_EQ(first.replayed, 8u);
  EXPECT_EQ(first.journaled, lastRowId());
  // The presence comes back marked local, as a download's merge marks it.
  auto expected = store->catalog();
  expected["presences"].as_array()[0].as_object()["local"] = true;
  EXPECT_EQ(fields::jsonText(first.document), fields::jsonText(expected));

  // Started from the replayed document, the next checkpoint includes the replayed rows: a later
  // start lays nothing twice.
  auto again = open();
  EXPECT_EQ(again->catalog(), first.document);
  EXPECT_EQ(again->writePath().unsavedChanges(), 8);
  ASSERT_TRUE(run(again->checkpoint()));
  EXPECT_EQ(watermark(), lastRowId());
  auto second = restart();
  EXPECT_EQ(second.replayed, 0u);
  EXPECT_EQ(second.document, first.document);
  EXPECT_EQ(second.document.at("payments").as_array().size(), 2u);
}

// A checkpoint cut short (here by a failing write inside its transaction, as a kill would) leaves
// the previous document and watermark; one that completes leaves the new ones. Either way a
// start gives the same catalog.
TEST_F(JournalTest, AnInterruptedCheckpointLeavesTheOldOrTheNewDocument) {
  for (const bool interrupted : {true, false}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "completed");
    ASSERT_TRUE(run(store->setCatalog(serverDocument)));
    const auto before = storedCatalog();
    const auto watermarkBefore = watermark();
    makeChanges();
    if (interrupted)
      store->writePath().faultAfterSave = [] { return Result<void>(makeError("coupure")); };
    auto written = run(store->checkpoint());
    store->writePath().faultAfterSave = nullptr;
    EXPECT_EQ(bool(written), !interrupted);
    if (interrupted) {
      EXPECT_EQ(storedCatalog(), before);
      EXPECT_EQ(watermark(), watermarkBefore);
      EXPECT_EQ(store->writePath().unsavedChanges(), 8);  // nothing undone
    } else {
      EXPECT_EQ(storedCatalog(), json::value(store->catalog()));
      EXPECT_EQ(watermark(), lastRowId());
    }
    auto started = restart();
    auto expected = store->catalog();
    if (interrupted) expected["presences"].as_array()[0].as_object()["local"] = true;
    EXPECT_EQ(fields::jsonText(started.document), fields::jsonText(expected));
  }
}

// The DB thread writes the text from the document itself: a change made meanwhile waits until
// the text is written, so the saved document holds exactly the changes before it.
TEST_F(JournalTest, AChangeMadeWhileTheDocumentIsWrittenBackWaitsForIt) {
  ASSERT_TRUE(run(store->setCatalog(serverDocument)));
  makeChanges();
  const auto checkpointedRow = lastRowId();
  const auto document = store->catalog();

  // The DB thread is held busy, so the write-back keeps the document lent.
  std::promise<void> release;
  holdDbThread(release);
  auto checkpointed = startHeldWriteBack();
  auto paid = asio::co_spawn(io, store->addPayment(json::object{{"montant", 7}}), asio::use_future);
  io.poll();
  EXPECT_EQ(store->catalog(), document);  // not yet changed
  release.set_value();
  runUntilReady(paid, checkpointed);
  ASSERT_TRUE(checkpointed.get());
  ASSERT_TRUE(paid.get());

  EXPECT_EQ(storedCatalog(), json::value(document));
  EXPECT_EQ(watermark(), checkpointedRow);
  EXPECT_EQ(store->catalog().at("payments").as_array().size(), 3u);
  auto started = restart();
  EXPECT_EQ(started.replayed, 1u);
  EXPECT_EQ(started.document, store->catalog());
}

// A payment recorded while the document is written back waits for it; so does a download
// merged meanwhile, without the payment. Whichever goes first, the payment stays in the document.
TEST_F(JournalTest, APaymentMadeWhileADownloadWaitsForTheDocumentStays) {
  ASSERT_TRUE(run(store->setCatalog(serverDocument)));
  ASSERT_TRUE(run(store->addPayment(json::object{{"montant", 1}})));  // for the write-back
  std::promise<void> release;
  holdDbThread(release);
  auto checkpointed = startHeldWriteBack();
  auto paid = asio::co_spawn(io, store->addPayment(json::object{{"montant", 7}}), asio::use_future);
  io.poll();
  auto download = serverDocument;
  download["payments"].as_array().insert(download["payments"].as_array().begin(),
                                         json::object{{"id", 88}, {"montant", 3}});
  auto downloaded =
      asio::co_spawn(io, store->setDownloaded(completeCatalog(download), {}), asio::use_future);
  io.poll();
  release.set_value();
  runUntilReady(paid, downloaded, checkpointed);
  ASSERT_TRUE(paid.get());
  ASSERT_TRUE(downloaded.get());
  ASSERT_TRUE(checkpointed.get());
  const auto& payments = store->catalog().at("payments").as_array();
  const auto has = [&](const json::value& montant) {
    return std::any_of(payments.begin(), payments.end(),
                       [&](const json::value& p) { return p.at("montant") == montant; });
  };
  EXPECT_TRUE(has(7));
  EXPECT_TRUE(has(3));
  EXPECT_EQ(restart().document, store->catalog());
}

// A student changed while the download reads the waiting changes has no row in what it read: the
// changes are read again once its row is written, and the download does not take the change back.
TEST_F(JournalTest, AChangeMadeWhileADownloadReadsTheWaitingChangesStays) {
  ASSERT_TRUE(run(store->setCatalog(serverDocument)));
  int reads = 0;
  auto readChanges = [&]() -> Task<Result<std::vector<WaitingChange>>> {
    ++reads;
    auto rows = co_await Outbox(db).listWaiting();
    if (!rows) co_return rows.error();
    std::vector<WaitingChange> changes;
    for (auto& row : *rows) changes.push_back({row.entityType, row.action, row.payload});
    co_return changes;
  };
  std::promise<void> release;
  holdDbThread(release);
  auto downloaded = asio::co_spawn(
      io, store->setDownloaded(completeCatalog(serverDocument), readChanges), asio::use_future);
  io.poll();
  ASSERT_EQ(reads, 1);
  auto changed = asio::co_spawn(
      io, store->updateStudent(json::value(5), json::object{{"nom", "Kalala Mbuyi"}}),
      asio::use_future);
  io.poll();
  release.set_value();
  runUntilReady(changed, downloaded);
  ASSERT_TRUE(changed.get());
  ASSERT_TRUE(downloaded.get());
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(store->catalog().at("students").at(0).at("nom"), "Kalala Mbuyi");
  EXPECT_EQ(restart().document, store->catalog());
}

TEST_F(JournalTest, ADatabaseWithoutWatermarkOpensAsFullyCheckpointed) {
  // The earlier version saved the whole document with each change and its row beside it.
  store.reset();
  ASSERT_TRUE(run(db->execute("DELETE FROM schema_meta WHERE key = 'catalog_outbox_id'")));
  ASSERT_TRUE(
      run(db->execute("INSERT OR REPLACE INTO catalog (key, payload) VALUES ('main', ?)",
                      {R"({"payments":[{"id":1700000000000,"uuid":"p-1","local":true}]})"})));
  OutboxEntry row{"paiement", "p-1",
                  "CREATE",   json::object{{"id", 1700000000000}, {"uuid", "p-1"}},
                  "device-1", json::value(7)};
  ASSERT_TRUE(run(Outbox(db).append(row)));

  store = open();
  EXPECT_EQ(store->catalog().at("payments").as_array().size(), 1u);
  EXPECT_EQ(store->writePath().unsavedChanges(), 0);
  EXPECT_EQ(watermark(), lastRowId());
  auto added = run(store->addPayment(json::object{{"montant", 1}}));
  ASSERT_TRUE(added);
  auto started = restart();
  EXPECT_EQ(started.replayed, 1u);
  EXPECT_EQ(started.document, store->catalog());
}

}  // namespace
}  // namespace orp::store
