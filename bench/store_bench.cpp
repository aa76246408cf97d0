// Local store on a large generated school. Every figure is a ratio against a floor measured in
// the same run on the same database:
//   outbox INSERT       one bare single-row INSERT of a payment's outbox row, in its transaction
//   document save       one bare INSERT OR REPLACE of the whole document's text
//   read + parse        the stored document's text read from SQLite and parsed
// Figures:
//   each change until durable (addPayment, addStudent, updateStudent, addExpense, deleteExpense)
//   core-thread time per change over 1,000 quick changes (p50, p99, max), goal p99 <= 5 ms
//   bytes written per payment (/proc/self/io) over 100 payments, and with the checkpoint that
//     writes them back into the document shared out among the changes it holds
//   start: store open + replay of journaled rows against read + parse, in this process, and
//     each in fresh processes (a real start: nothing of the file in SQLite's cache or the heap)
//   resident memory with the school loaded, in a fresh process, against the document's text size
//   the first open of a database an earlier version made with 64 KiB pages (rewritten once)
#include "large_school.hpp"
#include "store_run.hpp"
#include "timing.hpp"

#include "core/json_fields.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/schema.hpp"

#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;
using bench::check;
using bench::Clock;
using bench::medianOf;
using bench::runOn;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

long long procValue(const char* file, const char* key) {
  std::ifstream in(file);
  std::string name;
  long long value = 0;
  while (in >> name) {
    if (name == key && in >> value) return value;
  }
  return -1;
}

long long bytesWritten() {
  return procValue("/proc/self/io", "write_bytes:");
}

// Resident memory of a fresh process that only opens the database and loads the catalog.
int memoryChild(const char* file) {
  asio::io_context io;
  const long long before = procValue("/proc/self/status", "VmRSS:");
  auto db = check(store::Database::open(file), "open");
  store::CatalogStore catalog(io.get_executor(), db, [] { return nullptr; });
  check(runOn(io, catalog.hydrateCatalog()), "hydrate");
  const long long loaded = procValue("/proc/self/status", "VmRSS:");
  // What holds it: SQLite's page cache, then the heap the load freed but kept.
  const long long cache = sqlite3_memory_used();
  check(runOn(io, db->run<void>([](store::Connection& c) -> Result<void> {
          sqlite3_db_release_memory(c.handle());
          return {};
        })),
        "release");
  const long long heapBefore = procValue("/proc/self/status", "VmRSS:");
  malloc_trim(0);
  const long long trimmed = procValue("/proc/self/status", "VmRSS:");
  std::fprintf(stderr,
               "  memory: before open %lld KiB, loaded %lld KiB (SQLite holding %lld KiB), after "
               "releasing SQLite's memory %lld KiB, after trimming the heap %lld KiB\n",
               before, loaded, cache / 1024, heapBefore, trimmed);
  std::printf("%lld %lld\n", before, loaded);
  std::fflush(stdout);
  std::_Exit(0);  // no checkpoint at exit: nothing to write
}

// Milliseconds a fresh process takes from opening the database to the catalog in memory: either
// the bare read + parse of the stored text ("floor") or the store's own load with its replay
// ("load"). Both pay the same cold page cache and fresh heap, as an application start does.
int startChild(const std::string& what, const char* file) {
  asio::io_context io;
  const auto t0 = Clock::now();
  auto db = check(store::Database::open(file), "open");
  if (what == "floor") {
    check(runOn(io, db->run<json::object>([](store::Connection& c) -> Result<json::object> {
            auto select = c.prepare("SELECT payload FROM catalog WHERE key = 'main'");
            if (!select) return select.error();
            if (auto found = select->step(); !found) return found.error();
            auto value = json::parse(select->columnText(0));
            return std::move(value.as_object());
          })),
          "read + parse");
  } else {
    store::CatalogStore catalog(io.get_executor(), db, [] { return nullptr; });
    check(runOn(io, catalog.hydrateCatalog()), "hydrate");
    std::printf("%.3f\n", ms(Clock::now() - t0));
    std::fflush(stdout);
    std::_Exit(0);  // the exit write-back is not part of a start
  }
  std::printf("%.3f\n", ms(Clock::now() - t0));
  std::fflush(stdout);
  std::_Exit(0);
}

std::string readDocumentText(asio::io_context& io, store::Database& db) {
  return check(runOn(io, db.run<std::string>([](store::Connection& c) -> Result<std::string> {
                 auto select = c.prepare("SELECT payload FROM catalog WHERE key = 'main'");
                 if (!select) return select.error();
                 if (auto found = select->step(); !found) return found.error();
                 return std::string(select->columnText(0));
               })),
               "read the document");
}

// Writes the document into a file made as an earlier version made them (64 KiB pages, WAL), then
// times the store's open, which rewrites it with small pages. Milliseconds.
double convertOldDatabase(const std::filesystem::path& file, const std::string& text) {
  {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(file.c_str(), &raw);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> old(raw, &sqlite3_close);
    if (opened != SQLITE_OK ||
        sqlite3_exec(old.get(),
                     "PRAGMA page_size = 65536; PRAGMA journal_mode = WAL;"
                     "CREATE TABLE catalog (key TEXT PRIMARY KEY, payload TEXT NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot make the old database");
    sqlite3_stmt* rawInsert = nullptr;
    sqlite3_prepare_v2(old.get(), "INSERT INTO catalog VALUES ('main', ?)", -1, &rawInsert,
                       nullptr);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> insert(rawInsert, &sqlite3_finalize);
    if (!insert ||
        sqlite3_bind_text(insert.get(), 1, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_step(insert.get()) != SQLITE_DONE)
      throw std::runtime_error("cannot fill the old database");
  }
  const auto t0 = Clock::now();
  auto db = check(store::Database::open(file), "open the old database");
  const double took = ms(Clock::now() - t0);
  asio::io_context io;
  const auto size = check(runOn(io, db->select("PRAGMA page_size")), "page size");
  if (size.empty() || size[0].at("page_size") != 4096)
    throw std::runtime_error("the old database kept its large pages");
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "memory") return memoryChild(argv[2]);
  if (argc > 3 && std::string(argv[1]) == "start") return startChild(argv[2], argv[3]);
  auto options = bench::schoolFromArgs(argc, argv);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

  const auto dir =
      std::filesystem::temp_directory_path() / ("orp-store-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "orp_tamuri.db";
  try {
    asio::io_context io;
    auto db = check(store::Database::open(file), "open");
    check(runOn(io, store::initSchema(*db)), "schema");
    const auto session = json::parse(R"({"deviceUuid":"bench","user":{"id":1,"name":"Bench"},
                                         "school":{"id":1},"year":{"id":2}})")
                             .as_object();

    std::size_t textSize = 0;
    std::int64_t firstStudent = 0;
    {
      auto document = bench::generateLargeSchool(options);
      firstStudent = document.at("students").as_array().at(0).at("id").to_number<std::int64_t>();
      const auto text = std::make_shared<std::string>(fields::jsonText(document));
      textSize = text->size();
      std::printf("catalog: %d students, %d payments, %.1f MB of JSON text\n", options.students,
                  options.payments, static_cast<double>(textSize) / 1e6);
      const double saveFloor = medianOf(runs, [&] {
        check(runOn(io, db->run<void>([text](store::Connection& c) -> Result<void> {
                auto save =
                    c.prepare("INSERT OR REPLACE INTO catalog (key, payload) VALUES ('main', ?)");
                if (!save) return save.error();
                if (auto bound = save->bindBorrowedText(1, *text); !bound) return bound;
                if (auto done = save->step(); !done) return done.error();
                return {};
              })),
              "bare save");
      });
      std::printf("floor: document save (bare INSERT OR REPLACE of the text) = %.1f ms\n",
                  saveFloor);
    }

    std::vector<double> reads;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      auto parsed =
          runOn(io, db->run<json::object>([](store::Connection& c) -> Result<json::object> {
            auto select = c.prepare("SELECT payload FROM catalog WHERE key = 'main'");
            if (!select) return select.error();
            if (auto found = select->step(); !found) return found.error();
            auto value = json::parse(select->columnText(0));
            return std::move(value.as_object());
          }));
      reads.push_back(ms(Clock::now() - t0));
      check(std::move(parsed), "read + parse");  // freed untimed, as a start keeps it
    }
    const double readFloor = percentile(reads, 0.5);
    std::printf("floor: read + parse of the stored text = %.1f ms\n", readFloor);

    const auto entry = store::outboxEntryFor({"paiement",
                                              json::object{{"id", 1'800'000'000'000},
                                                           {"uuid", store::newUuid()},
                                                           {"eleve_id", firstStudent},
                                                           {"montant", 5000},
                                                           {"devise", "FC"},
                                                           {"statut", "Payé"},
                                                           {"agent", "Bench"},
                                                           {"date", "2026-12-15T08:00:00.000Z"},
                                                           {"local", true}},
                                              "CREATE"},
                                             &session);
    const double insertFloor = medianOf(runs * 10, [&] {
      check(runOn(io, db->transaction([&entry](store::Connection& c) -> Result<void> {
              auto appended = store::Outbox::appendIn(c, *entry, store::systemNowMs());
              if (!appended) return appended.error();
              return {};
            })),
            "bare insert");
    });
    check(runOn(io, db->execute("DELETE FROM sync_outbox")), "clean outbox");
    std::printf("floor: outbox INSERT (one row, own transaction)   = %.2f ms\n", insertFloor);

    store::CatalogStore catalog(io.get_executor(), db, [&] { return &session; });
    check(runOn(io, catalog.hydrateCatalog()), "hydrate");

    // 1. Each change until durable.
    const auto durable = [&](const char* name, auto&& change) {
      const double t = medianOf(runs * 6, change);
      std::printf("%-34s %6.2f x outbox INSERT (%.2f ms)\n", name, t / insertFloor, t);
    };
    json::value student;
    durable("addStudent until durable", [&] {
      student = check(runOn(io, catalog.addStudent(json::object{{"nom", "Banza"}})), "addStudent")
                    .at("id");
    });
    durable("addPayment until durable", [&] {
      check(runOn(io, catalog.addPayment(json::object{{"eleve_id", firstStudent}, {"montant", 5}})),
            "addPayment");
    });
    int n = 0;
    durable("updateStudent until durable", [&] {
      check(runOn(io, catalog.updateStudent(json::value(firstStudent),
                                            json::object{{"prenom", "P" + std::to_string(++n)}})),
            "updateStudent");
    });
    std::vector<json::value> expenses;
    durable("addExpense until durable", [&] {
      expenses.push_back(
          check(runOn(io, catalog.addExpense(json::object{{"motif", "Craie"}, {"montant", 5}})),
                "addExpense")
              .at("id"));
    });
    durable("deleteExpense until durable", [&] {
      check(runOn(io, catalog.deleteExpense(expenses.back())), "deleteExpense");
      expenses.pop_back();
    });
    check(runOn(io, catalog.checkpoint()), "checkpoint");

    // 2. Core-thread time per change, over 1,000 quick changes, with a write-back every 300 of
    // them started at once: a change made while the text is written waits, it does not work.
    catalog.writePath().setCheckpointPolicy(
        {std::chrono::minutes(5), 300, std::chrono::milliseconds(0)});
    const auto savesBefore = catalog.writePath().wholeSaves();
    std::vector<double> onCore;
    for (int i = 0; i < 1000; ++i) {
      double busy = 0;
      check(runOn(io, catalog.addPayment(json::object{{"montant", i}}), &busy), "addPayment");
      onCore.push_back(busy);
    }
    const auto writeBacks = catalog.writePath().wholeSaves() - savesBefore;
    catalog.writePath().setCheckpointPolicy({});
    double checkpointOnCore = 0;
    check(runOn(io, catalog.checkpoint(), &checkpointOnCore), "checkpoint");
    std::printf(
        "core thread per change (1,000 quick, %lld write-backs among them) p50 %.3f ms, p99 %.3f "
        "ms (%.2f x 5 ms goal), max %.1f ms\n",
        static_cast<long long>(writeBacks), percentile(onCore, 0.5), percentile(onCore, 0.99),
        percentile(onCore, 0.99) / 5, percentile(onCore, 1.0));
    std::printf("core thread per write-back (asked for) %.1f ms\n", checkpointOnCore);

    // 3. Bytes written per payment.
    const long long before = bytesWritten();
    for (int i = 0; i < 100; ++i)
      check(runOn(io, catalog.addPayment(json::object{{"montant", i}})), "addPayment");
    const long long journal = bytesWritten() - before;
    const long long beforeCheckpoint = bytesWritten();
    check(runOn(io, catalog.checkpoint()), "checkpoint");
    const long long checkpoint = bytesWritten() - beforeCheckpoint;
    const double perPayment = static_cast<double>(journal) / 100 / 1024;
    const auto every = store::CheckpointPolicy{}.changes;
    const double shared = static_cast<double>(checkpoint) / static_cast<double>(every) / 1024;
    std::printf(
        "bytes written per payment (100)   %.1f KiB = %.2f x 64 KiB goal; with a "
        "checkpoint every %lld changes %.1f KiB more (%.1f MB per checkpoint)\n",
        perPayment, perPayment / 64, static_cast<long long>(every), shared,
        static_cast<double>(checkpoint) / 1e6);

    // 4. Start: open + replay of 200 journaled changes, and of none.
    for (int i = 0; i < 200; ++i)
      check(runOn(io, catalog.addPayment(json::object{{"montant", i}})), "addPayment");
    // Each start runs on a copy of the file as it is now, so that none writes back for the next.
    const auto startOnce = [&](std::int64_t expectUnsaved) {
      check(runOn(io, db->select("PRAGMA wal_checkpoint(TRUNCATE)")), "log checkpoint");
      const auto copy = dir / "start.db";
      std::vector<double> times;
      for (int i = 0; i < runs; ++i) {
        for (const auto* suffix : {"", "-wal", "-shm"})
          std::filesystem::remove(copy.string() + suffix);
        std::filesystem::copy_file(file, copy);
        const auto t0 = Clock::now();
        auto opened = check(store::Database::open(copy), "open");
        auto fresh = std::make_unique<store::CatalogStore>(io.get_executor(), opened,
                                                           [] { return nullptr; });
        check(runOn(io, fresh->hydrateCatalog()), "hydrate");
        times.push_back(ms(Clock::now() - t0));
        if (fresh->writePath().unsavedChanges() != expectUnsaved)
          throw std::runtime_error("start replayed an unexpected number of rows");
      }
      return percentile(times, 0.5);
    };
    // The same in fresh processes, each on its own copy: floor and start alike read a cold file.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto freshStart = [&](const char* what) {
      check(runOn(io, db->select("PRAGMA wal_checkpoint(TRUNCATE)")), "log checkpoint");
      const auto copy = dir / "fresh.db";
      std::vector<double> times;
      for (int i = 0; i < runs; ++i) {
        for (const auto* suffix : {"", "-wal", "-shm"})
          std::filesystem::remove(copy.string() + suffix);
        std::filesystem::copy_file(file, copy);
        const std::string command =
            "'" + self.string() + "' start " + what + " '" + copy.string() + "'";
        FILE* child = ::popen(command.c_str(), "r");
        if (!child) throw std::runtime_error("cannot start a child process");
        double took = 0;
        const bool read = std::fscanf(child, "%lf", &took) == 1;
        if (::pclose(child) != 0 || !read) throw std::runtime_error("start child failed");
        times.push_back(took);
      }
      return percentile(times, 0.5);
    };
    const double freshReplaying = freshStart("load");
    const double replaying = startOnce(200);
    check(runOn(io, catalog.checkpoint()), "checkpoint");
    const double clean = startOnce(0);
    const double freshFloor = freshStart("floor");
    const double freshClean = freshStart("load");
    std::printf("start (open + load), 200 rows replayed %6.2f x read + parse; none %.2f x\n",
                replaying / readFloor, clean / readFloor);
    std::printf(
        "start in a fresh process, 200 rows replayed %6.2f x a fresh read + parse (%.1f ms); "
        "none %.2f x\n",
        freshReplaying / freshFloor, freshFloor, freshClean / freshFloor);

    // 5. Resident memory of a fresh process with the school loaded.
    std::string command = "'" + self.string() + "' memory '" + file.string() + "'";
    if (FILE* child = ::popen(command.c_str(), "r")) {
      long long rssBefore = 0, rssAfter = 0;
      if (std::fscanf(child, "%lld %lld", &rssBefore, &rssAfter) == 2)
        std::printf("resident memory with the school loaded %.0f MB = %.2f x the text (%.1f MB)\n",
                    static_cast<double>(rssAfter) / 1024,
                    static_cast<double>(rssAfter) * 1024 / static_cast<double>(textSize),
                    static_cast<double>(textSize) / 1e6);
      ::pclose(child);
    }

    // 6. An earlier version's database (64 KiB pages) takes small pages at its first open.
    const double conversion = convertOldDatabase(dir / "old.db", readDocumentText(io, *db));
    std::printf(
        "first open of an earlier version's database (64 KiB pages, rewritten with 4 KiB pages): "
        "%.0f ms = %.2f x a fresh read + parse, once\n",
        conversion, conversion / freshFloor);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_bench: %s\n", e.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
