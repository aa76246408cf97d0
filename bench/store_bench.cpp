// Local store on a large generated school. Every figure is a ratio against the floor measured in
// the same run: one bare INSERT OR REPLACE of the same document text.
//   hydrateCatalog            read + parse (DB thread) + completion
//   addPayment until durable  change in memory, document text, transaction with the outbox row
//   addPayment on the core    what the core thread spends before the screen can show the change
//   10 quick addPayments      all durable, saves gathered
#include "large_school.hpp"

#include "core/json_fields.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/schema.hpp"

#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;
using Clock = std::chrono::steady_clock;

template <class T>
T check(Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

template <class T>
T runOn(asio::io_context& io, Task<T> task) {
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.restart();
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    io.run_for(std::chrono::milliseconds(1));
    io.restart();
  }
  return future.get();
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double medianOf(int runs, F&& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    times.push_back(ms(Clock::now() - start));
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  bench::LargeSchoolOptions options;
  if (argc > 1) options.students = std::atoi(argv[1]);
  if (argc > 2) options.payments = std::atoi(argv[2]);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

  const auto dir =
      std::filesystem::temp_directory_path() / ("orp-store-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  try {
    asio::io_context io;
    auto db = check(store::Database::open(dir / "orp_tamuri.db"), "open");
    check(runOn(io, store::initSchema(*db)), "schema");
    const auto session = json::parse(R"({"deviceUuid":"bench","user":{"id":1,"name":"Bench"},
                                         "school":{"id":1},"year":{"id":2}})")
                             .as_object();

    auto document = bench::generateLargeSchool(options);
    const auto text = std::make_shared<std::string>(fields::jsonText(document));
    std::printf("catalog: %d students, %d payments, %.1f MB of JSON text\n", options.students,
                options.payments, static_cast<double>(text->size()) / 1e6);

    const double floor = medianOf(runs, [&] {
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

    const double hydrate = medianOf(runs, [&] {
      store::CatalogStore fresh(io.get_executor(), db, [] { return nullptr; });
      check(runOn(io, fresh.hydrateCatalog()), "hydrate");
      if (fresh.catalog().at("payments").as_array().size() !=
          static_cast<std::size_t>(options.payments))
        throw std::runtime_error("hydrated document lost payments");
    });

    store::CatalogStore catalog(io.get_executor(), db, [&] { return &session; });
    check(runOn(io, catalog.hydrateCatalog()), "hydrate");

    const double durable = medianOf(runs, [&] {
      check(runOn(io, catalog.addPayment(json::object{{"eleve_id", 1}, {"montant", 5000}})),
            "addPayment");
    });

    // Core-thread time before the change is visible: the operation runs up to its first wait.
    std::vector<double> onCore;
    for (int i = 0; i < runs; ++i) {
      Clock::time_point shown;
      auto handle = catalog.changed().subscribe([&] { shown = Clock::now(); });
      const auto start = Clock::now();
      auto future =
          asio::co_spawn(io, catalog.addPayment(json::object{{"montant", 1}}), asio::use_future);
      io.restart();
      io.run_one();  // starts the operation, which makes the change current and signals
      onCore.push_back(ms(shown - start));
      while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        io.restart();
        io.run_for(std::chrono::milliseconds(1));
      }
      check(future.get(), "addPayment");
    }
    const double visible = median(onCore);

    // The text of the whole document, which the core thread writes once per gathered save.
    std::string buffer;
    const double writeText = medianOf(runs, [&] {
      buffer.clear();
      fields::appendJsonText(buffer, catalog.catalog());
    });

    const double burst = medianOf(runs, [&] {
      std::vector<std::future<Result<json::object>>> all;
      for (int i = 0; i < 10; ++i)
        all.push_back(
            asio::co_spawn(io, catalog.addPayment(json::object{{"montant", i}}), asio::use_future));
      for (auto& f : all) {
        while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
          io.restart();
          io.run_for(std::chrono::milliseconds(1));
        }
        check(f.get(), "addPayment");
      }
    });

    std::printf("floor: bare INSERT OR REPLACE of the document text = %.1f ms (1.00)\n", floor);
    std::printf("hydrateCatalog                         %6.2f x floor\n", hydrate / floor);
    std::printf("addPayment until durable               %6.2f x floor\n", durable / floor);
    std::printf("addPayment on the core until visible   %6.4f x floor\n", visible / floor);
    std::printf("document text on the core per save    %6.2f x floor\n", writeText / floor);
    std::printf("10 quick addPayments until all durable %6.2f x floor (%.2f x one addPayment)\n",
                burst / floor, burst / durable);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_bench: %s\n", e.what());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
