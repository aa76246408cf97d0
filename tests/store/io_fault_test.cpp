// Disk faults injected under the store: each failed change tells the user why in French, is
// undone in memory, leaves nothing half-written on disk (also as a power cut right then would
// leave it), and the next change works once the fault clears.
#include "core/json_fields.hpp"
#include "fault_vfs.hpp"
#include "store/catalog_store.hpp"
#include "store/journal.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <filesystem>

namespace orp::store {
namespace {

namespace json = boost::json;
using testing::FaultPoint;
using testing::FaultVfs;
using testing::FileKind;
using testing::Operation;

enum class Step { AddPayment, AddStudent, SetCatalog, Checkpoint };

struct Case {
  const char* name;
  Step step;
  FaultPoint fault;
  std::string_view message;  // what the user reads
};

// A failed sync is reported once by the system (the log's frames may or may not be on disk): the
// store must make sure a start never brings back the change it reported as not recorded.
const Case kCases[] = {
    {"payment, disk full on the log",
     Step::AddPayment,
     {FileKind::Wal, Operation::Write, 0, SQLITE_FULL},
     kDiskFullMessage},
    {"payment, log write fails",
     Step::AddPayment,
     {FileKind::Wal, Operation::Write, 0, SQLITE_IOERR_WRITE},
     kDiskErrorMessage},
    {"payment, log sync fails at commit",
     Step::AddPayment,
     {FileKind::Wal, Operation::Sync, 0, SQLITE_IOERR_FSYNC, 1},
     kDiskErrorMessage},
    {"student, second log frame fails",
     Step::AddStudent,
     {FileKind::Wal, Operation::Write, 1, SQLITE_IOERR_WRITE},
     kDiskErrorMessage},
    {"downloaded document, disk full midway",
     Step::SetCatalog,
     {FileKind::Wal, Operation::Write, 3, SQLITE_FULL},
     kDiskFullMessage},
    {"downloaded document, log sync fails",
     Step::SetCatalog,
     {FileKind::Wal, Operation::Sync, 0, SQLITE_IOERR_FSYNC, 1},
     kDiskErrorMessage},
    {"checkpoint, disk full midway",
     Step::Checkpoint,
     {FileKind::Wal, Operation::Write, 2, SQLITE_FULL},
     kDiskFullMessage},
    {"checkpoint, log sync fails",
     Step::Checkpoint,
     {FileKind::Wal, Operation::Sync, 0, SQLITE_IOERR_FSYNC, 1},
     kDiskErrorMessage},
};

class IoFaultTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    return orp::testing::runTask(io, std::move(task));
  }
  std::shared_ptr<Database> openAt(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    auto opened = Database::open(folder / "orp_tamuri.db");
    EXPECT_TRUE(opened) << opened.error().message;
    EXPECT_TRUE(run(initSchema(**opened)));
    return *opened;
  }
  // What a start gives on a copy of the files as they are now, as after a power cut.
  StoredCatalog afterPowerCut(const std::filesystem::path& folder, int copy) {
    const auto cut = dir.path() / ("cut-" + std::to_string(copy));
    std::filesystem::create_directories(cut);
    for (const auto* suffix : {"", "-wal", "-shm"}) {
      const auto from = folder / (std::string("orp_tamuri.db") + suffix);
      if (std::filesystem::exists(from))
        std::filesystem::copy_file(from, cut / (std::string("orp_tamuri.db") + suffix));
    }
    auto db = openAt(cut);
    auto integrity = run(db->select("PRAGMA integrity_check"));
    EXPECT_TRUE(integrity && integrity->size() == 1 &&
                integrity->front().at("integrity_check") == "ok");
    auto loaded = run(db->run<StoredCatalog>(
        [](Connection& c) { return loadCatalog(c, [] { return std::int64_t{1}; }); }));
    EXPECT_TRUE(loaded) << loaded.error().message;
    return loaded ? std::move(*loaded) : StoredCatalog{};
  }
  Result<void> perform(CatalogStore& store, Step step) {
    switch (step) {
      case Step::AddPayment: {
        auto added = run(store.addPayment(json::object{{"montant", 700}}));
        return added ? Result<void>{} : Result<void>(added.error());
      }
      case Step::AddStudent: {
        auto added = run(store.addStudent(json::object{{"nom", "Banza"}}));
        return added ? Result<void>{} : Result<void>(added.error());
      }
      case Step::SetCatalog: {
        auto replaced = store.catalog();
        replaced["payments"].as_array().clear();
        return run(store.setCatalog(std::move(replaced)));
      }
      case Step::Checkpoint:
        return run(store.checkpoint());
    }
    return {};
  }

  asio::io_context io;
  orp::testing::TempDir dir;
  json::object session = json::parse(R"({"deviceUuid":"device-1","user":{"id":7,"name":"Caisse"},
                                         "school":{"id":3},"year":{"id":12}})")
                             .as_object();
};

TEST_F(IoFaultTest, AFailedWriteIsReportedUndoneAndLeavesNothingBehind) {
  FaultVfs vfs;
  int copies = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir.path() / ("db-" + std::to_string(copies++));
    auto db = openAt(folder);
    CatalogStore store(io.get_executor(), db, [this] { return &session; });
    store.writePath().setCheckpointPolicy({std::chrono::hours(1), 1'000'000});
    ASSERT_TRUE(run(store.hydrateCatalog()));
    ASSERT_TRUE(run(store.setCatalog(json::parse(R"({"students":[{"id":5,"nom":"Kalala"}],
        "payments":[{"id":9,"montant":1000}]})")
                                         .as_object())));
    ASSERT_TRUE(run(store.addPayment(json::object{{"montant", 300}})));  // journaled only
    const auto before = store.catalog();
    const auto unsaved = store.writePath().unsavedChanges();
    int reverted = 0;
    auto handle = store.writePath().reverted().subscribe([&](const Error&) { ++reverted; });

    vfs.arm(c.fault);
    const int injectedBefore = vfs.injected();
    auto failed = perform(store, c.step);
    vfs.clear();
    EXPECT_GT(vfs.injected(), injectedBefore);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, c.message);
    EXPECT_EQ(store.catalog(), before);
    EXPECT_EQ(store.writePath().unsavedChanges(), unsaved);
    EXPECT_EQ(reverted, c.step == Step::Checkpoint ? 0 : 1);

    // On disk: exactly what was durable before the fault, whatever a power cut keeps.
    auto cut = afterPowerCut(folder, copies * 2);
    EXPECT_EQ(fields::jsonText(cut.document), fields::jsonText(before));

    // The fault cleared, the next change and a checkpoint work, and both survive.
    auto next = run(store.addPayment(json::object{{"montant", 800}}));
    ASSERT_TRUE(next) << next.error().message;
    ASSERT_TRUE(run(store.checkpoint()));
    auto later = afterPowerCut(folder, copies * 2 + 1);
    EXPECT_EQ(later.document, store.catalog());
    EXPECT_EQ(later.replayed, 0u);
  }
}

}  // namespace
}  // namespace orp::store
