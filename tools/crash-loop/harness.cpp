// The crash loop: starts the driver on one database, kills it with SIGKILL at a random moment
// (while it opens and replays, records changes, writes checkpoints or whole documents), and after
// every kill checks the database as the next start sees it:
//   - PRAGMA integrity_check is ok;
//   - every change the driver reported durable is in the catalog document (after the replay of
//     the journal) and has exactly one outbox row;
//   - every outbox row's change is in the document, and every record created on the device has
//     its row;
//   - outbox ids and the local ids of created records still increase.
// Prints the figures at the end; exits non-zero when anything was lost or broken.
//   crash_harness <driver> [kills=30] [seed=1] [max delay in ms=250]
#include "core/json_fields.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"

#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace json = boost::json;
using namespace orp;
using SteadyClock = std::chrono::steady_clock;

constexpr std::int64_t kLocalIds = 1'000'000'000'000;

struct Ack {
  std::string type, action;
  std::int64_t id = 0;
  std::string name;  // the name an UPDATE wrote
  bool operator<(const Ack& o) const {
    return std::tie(type, action, id, name) < std::tie(o.type, o.action, o.id, o.name);
  }
};

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start(const std::string& driver, const std::filesystem::path& db, unsigned seed) {
  int fds[2];
  if (pipe(fds) != 0) std::perror("pipe"), std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const std::string seedText = std::to_string(seed);
    execl(driver.c_str(), driver.c_str(), db.c_str(), seedText.c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  return {pid, fds[0]};
}

// Reads what the driver printed until the deadline (or the end of its output).
void readUntil(Child& child, std::string& buffer, SteadyClock::time_point deadline, bool toEnd) {
  char chunk[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (!toEnd && left.count() <= 0) return;
    pollfd p{child.out, POLLIN, 0};
    if (poll(&p, 1, toEnd ? 1000 : static_cast<int>(left.count())) <= 0) {
      if (toEnd) return;
      continue;
    }
    const ssize_t n = read(child.out, chunk, sizeof chunk);
    if (n > 0)
      buffer.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EAGAIN)
      return;
  }
}

// Complete lines only: a line cut by the kill was never a report.
std::vector<std::string> completeLines(const std::string& buffer) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(buffer.substr(start, end - start));
  return lines;
}

template <class T>
T runOn(asio::io_context& io, Task<T> task) {
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.restart();
  io.run();
  return future.get();
}

struct Row {
  std::int64_t id;
  std::string type, action;
  json::object payload;
};

struct Checker {
  std::set<Ack> acked;
  std::int64_t lastOutboxId = 0;
  std::vector<std::string> problems;
  std::int64_t lost = 0;

  void problem(std::string text) {
    if (problems.size() < 20) problems.push_back(std::move(text));
  }

  static std::map<std::int64_t, const json::object*> byId(const json::object& doc,
                                                          std::string_view list) {
    std::map<std::int64_t, const json::object*> records;
    for (const auto& v : doc.at(list).as_array())
      if (v.is_object()) records[fields::integerOr0(v.as_object(), "id")] = &v.as_object();
    return records;
  }

  void check(const std::filesystem::path& file, int kill) {
    asio::io_context io;
    auto opened = store::Database::open(file);
    if (!opened) return problem("open: " + opened.error().message);
    auto db = *opened;
    auto integrity = runOn(io, db->select("PRAGMA integrity_check"));
    if (!integrity || integrity->size() != 1 || integrity->front().at("integrity_check") != "ok")
      problem("kill " + std::to_string(kill) + ": integrity_check is not ok");
    auto loaded = runOn(io, db->run<store::StoredCatalog>([](store::Connection& c) {
      return store::loadCatalog(c, [] { return std::int64_t{1}; });
    }));
    if (!loaded) return problem("load: " + loaded.error().message);
    auto stored = runOn(
        io, db->select("SELECT id, entity_type, action, payload FROM sync_outbox ORDER BY id"));
    if (!stored) return problem("outbox: " + stored.error().message);

    std::vector<Row> rows;
    for (const auto& r : *stored)
      rows.push_back({fields::integerOr0(r, "id"), fields::text(r, "entity_type"),
                      fields::text(r, "action"), store::parsePayload(fields::text(r, "payload"))});
    const auto& doc = loaded->document;
    const std::map<std::string, std::map<std::int64_t, const json::object*>> lists = {
        {"paiement", byId(doc, "payments")},
        {"eleve", byId(doc, "students")},
        {"depense", byId(doc, "expenses")}};

    // What the rows say each record must be: present or deleted, and its last name written.
    std::map<std::pair<std::string, std::int64_t>, bool> present;
    std::map<std::int64_t, std::string> lastName;
    std::map<Ack, int> rowsOf;
    std::int64_t previousLocalId = 0;
    for (const auto& row : rows) {
      const auto id = fields::integerOr0(row.payload, "id");
      if (row.action == "CREATE") {
        if (id <= previousLocalId) problem("local id " + std::to_string(id) + " does not increase");
        previousLocalId = id;
      }
      present[{row.type, id}] = row.action != "DELETE";
      if (row.type == "eleve") lastName[id] = fields::text(row.payload, "nom");
      ++rowsOf[{row.type, row.action, id,
                row.action == "UPDATE" ? fields::text(row.payload, "nom") : ""}];
    }
    if (!rows.empty()) {
      if (rows.back().id < lastOutboxId) problem("outbox ids went back");
      lastOutboxId = rows.back().id;
    }

    for (const auto& [key, shouldBe] : present) {
      const auto& records = lists.at(key.first);
      const auto found = records.find(key.second);
      if ((found != records.end()) != shouldBe)
        problem(key.first + " " + std::to_string(key.second) +
                (shouldBe ? " missing from" : " still in") + " the document");
      if (found != records.end() && key.first == "eleve" &&
          fields::text(*found->second, "nom") != lastName[key.second])
        problem("student " + std::to_string(key.second) + " lacks its last update");
    }
    for (const auto& [type, records] : lists)
      for (const auto& [id, record] : records)
        if (id >= kLocalIds && !present.contains({type, id}))
          problem(type + " " + std::to_string(id) + " has no outbox row");

    for (const auto& a : acked) {
      const auto n = rowsOf.count(a) ? rowsOf.at(a) : 0;
      const auto& records = lists.at(a.type);
      const auto expected = present.find({a.type, a.id});
      const bool inDocument =
          a.action == "DELETE" ||
          (expected != present.end() && (!expected->second || records.contains(a.id)));
      if (n != 1 || !inDocument) {
        ++lost;
        problem("acknowledged " + a.type + " " + a.action + " " + std::to_string(a.id) + ": " +
                std::to_string(n) + " rows" + (inDocument ? "" : ", not in the document"));
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crash_harness <driver> [kills] [seed] [max delay ms]\n");
    return 2;
  }
  const std::string driver = argv[1];
  const int kills = argc > 2 ? std::atoi(argv[2]) : 30;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
  const int maxDelay = argc > 4 ? std::atoi(argv[4]) : 250;

  const auto dir =
      std::filesystem::temp_directory_path() / ("orp-crash-loop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "orp_tamuri.db";
  std::mt19937 rng(seed);
  Checker checker;
  std::int64_t acknowledged = 0, duringStart = 0;
  const auto began = SteadyClock::now();

  for (int k = 1; k <= kills; ++k) {
    Child child = start(driver, file, seed * 100'003u + static_cast<unsigned>(k));
    std::string buffer;
    // One kill in five lands while the driver opens and replays; the others while it works.
    const bool early = std::uniform_int_distribution<int>(0, 4)(rng) == 0;
    const auto delay =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, maxDelay)(rng));
    if (!early) {
      const auto limit = SteadyClock::now() + std::chrono::seconds(30);
      while (SteadyClock::now() < limit && buffer.find("ready\n") == std::string::npos &&
             waitpid(child.pid, nullptr, WNOHANG) == 0)
        readUntil(child, buffer, SteadyClock::now() + std::chrono::milliseconds(5), false);
    }
    readUntil(child, buffer, SteadyClock::now() + (early ? delay / 4 : delay), false);
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    readUntil(child, buffer, SteadyClock::now(), true);
    close(child.out);
    if (!WIFSIGNALED(status)) {
      std::fprintf(stderr, "kill %d: the driver ended by itself (status %d)\n", k, status);
      checker.problem("driver ended by itself");
    }
    bool ready = false;
    for (const auto& line : completeLines(buffer)) {
      if (line == "ready") ready = true;
      std::istringstream in(line);
      std::string word;
      Ack a;
      if (!(in >> word) || word != "ack" || !(in >> a.type >> a.action >> a.id)) continue;
      in >> a.name;
      checker.acked.insert(a);
      ++acknowledged;
    }
    if (!ready) ++duringStart;
    checker.check(file, k);
    if (k % 100 == 0 || !checker.problems.empty())
      std::fprintf(stderr, "%d kills, %lld changes acknowledged, %lld lost\n", k,
                   static_cast<long long>(acknowledged), static_cast<long long>(checker.lost));
    if (!checker.problems.empty()) break;
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - began).count();
  for (const auto& p : checker.problems) std::fprintf(stderr, "problem: %s\n", p.c_str());
  std::printf(
      "kills: %d, killed while starting: %lld, changes acknowledged: %lld, changes lost: %lld, "
      "outbox rows: %lld, %.0f s\n",
      kills, static_cast<long long>(duringStart), static_cast<long long>(acknowledged),
      static_cast<long long>(checker.lost), static_cast<long long>(checker.lastOutboxId), seconds);
  std::filesystem::remove_all(dir);
  return checker.problems.empty() && checker.lost == 0 ? 0 : 1;
}
