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
//   crash_harness <driver> [kills=30] [seed=1] [max delay in ms=250] [sync]
// With "sync", the harness starts the reference school server on loopback and the driver also
// pushes and merges downloads, so kills land inside pushes and sync merges. Records are then
// followed by key (uuid, expense reason, name written) since a push gives them server ids; a
// waiting row must show in the document, a refused row counts as lost. At the end the driver
// synchronises until nothing waits, and the server must hold every change the outbox recorded
// exactly once: no duplicate, none lost.
#include "core/json_fields.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "store/schema.hpp"
#include "support/school_server_process.hpp"

#include <boost/json/parse.hpp>

#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  std::string name;  // the name an UPDATE wrote; with a server, the record's key
  bool operator<(const Ack& o) const {
    return std::tie(type, action, id, name) < std::tie(o.type, o.action, o.id, o.name);
  }
};

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start(const std::string& driver, const std::filesystem::path& db, unsigned seed,
            const std::string& apiUrl = {}, bool flush = false) {
  int fds[2];
  if (pipe(fds) != 0) std::perror("pipe"), std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const std::string seedText = std::to_string(seed);
    if (apiUrl.empty())
      execl(driver.c_str(), driver.c_str(), db.c_str(), seedText.c_str(), nullptr);
    else
      execl(driver.c_str(), driver.c_str(), db.c_str(), seedText.c_str(), apiUrl.c_str(),
            flush ? "flush" : "run", nullptr);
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

// The database as the next start finds it: opened, then its schema completed, as every start
// does, so a driver killed before it had made every table is not taken for a loss.
Result<std::shared_ptr<store::Database>> openAsAtStart(asio::io_context& io,
                                                       const std::filesystem::path& file) {
  auto opened = store::Database::open(file);
  if (!opened) return opened;
  if (auto schema = runOn(io, store::initSchema(**opened)); !schema) return schema.error();
  return opened;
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
    auto opened = openAsAtStart(io, file);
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

// The key that follows a record through pushes and id changes: the uuid of payments and
// students, the reason of expenses (unique per change in the driver), the name an update wrote.
std::string keyOf(const std::string& type, const std::string& action, const json::object& payload) {
  if (type == "eleve" && action == "UPDATE") return fields::text(payload, "nom");
  if (type == "depense") return fields::text(payload, "motif");
  return fields::text(payload, "uuid");
}

struct NetRow {
  std::int64_t id;
  std::string type, action, status, key, uuid, nom;
};

// Checks for the driver that pushes and merges: keyed, since a push gives records server ids.
struct SyncChecker {
  std::set<Ack> acked;
  std::int64_t lastOutboxId = 0, lost = 0;
  std::vector<std::string> problems;
  std::vector<NetRow> rows;  // as last read

  void problem(std::string text) {
    if (problems.size() < 20) problems.push_back(std::move(text));
  }

  static const char* listOf(const std::string& type) {
    return type == "paiement" ? "payments" : type == "eleve" ? "students" : "expenses";
  }

  void check(const std::filesystem::path& file, int kill) {
    asio::io_context io;
    auto opened = openAsAtStart(io, file);
    if (!opened) return problem("open: " + opened.error().message);
    auto db = *opened;
    auto integrity = runOn(io, db->select("PRAGMA integrity_check"));
    if (!integrity || integrity->size() != 1 || integrity->front().at("integrity_check") != "ok")
      problem("kill " + std::to_string(kill) + ": integrity_check is not ok");
    auto stored = runOn(io, db->select("SELECT id, entity_type, action, payload, sync_status, "
                                       "last_error FROM sync_outbox ORDER BY id"));
    if (!stored) return problem("outbox: " + stored.error().message);
    // No session row yet: the driver was killed before its first sign-in was saved.
    auto loaded = runOn(io, db->run<store::StoredCatalog>([](store::Connection& c) {
      return store::loadCatalog(c, [] { return std::int64_t{1}; });
    }));
    if (!loaded) return problem("load: " + loaded.error().message);
    rows.clear();
    std::map<Ack, int> rowsOf;
    for (const auto& r : *stored) {
      const auto payload = store::parsePayload(fields::text(r, "payload"));
      NetRow row{fields::integerOr0(r, "id"),
                 fields::text(r, "entity_type"),
                 fields::text(r, "action"),
                 fields::text(r, "sync_status"),
                 {},
                 fields::text(payload, "uuid"),
                 fields::text(payload, "nom")};
      row.key = keyOf(row.type, row.action, payload);
      if (row.status == "failed")
        problem("kill " + std::to_string(kill) + ": the server refused " + row.type + " " +
                row.action + " " + row.key + ": " + fields::text(r, "last_error"));
      ++rowsOf[{row.type, row.action, 0, row.key}];
      rows.push_back(std::move(row));
    }
    if (!rows.empty()) {
      if (rows.back().id < lastOutboxId) problem("outbox ids went back");
      lastOutboxId = rows.back().id;
    }
    for (const auto& a : acked) {
      const auto found = rowsOf.find({a.type, a.action, 0, a.name});
      const int n = found == rowsOf.end() ? 0 : found->second;
      if (n != 1) {
        ++lost;
        problem("kill " + std::to_string(kill) + ": acknowledged " + a.type + " " + a.action + " " +
                a.name + ": " + std::to_string(n) + " rows");
      }
    }
    // What the waiting rows say the document must hold, record by record.
    const auto& doc = loaded->document;
    auto findIn = [&](const std::string& type, const std::string& field,
                      const std::string& value) -> const json::object* {
      for (const auto& v : doc.at(listOf(type)).as_array())
        if (v.is_object() && fields::text(v.as_object(), field) == value) return &v.as_object();
      return nullptr;
    };
    std::map<std::pair<std::string, std::string>, std::pair<bool, std::string>> expected;
    for (const auto& row : rows) {
      if (row.status == "synced") continue;
      const std::string identity = row.type == "depense" ? row.key : row.uuid;
      expected[{row.type, identity}] = {row.action != "DELETE", row.nom};
    }
    for (const auto& [key, should] : expected) {
      const auto* record = findIn(key.first, key.first == "depense" ? "motif" : "uuid", key.second);
      if ((record != nullptr) != should.first)
        problem("kill " + std::to_string(kill) + ": waiting " + key.first + " " + key.second +
                (should.first ? " missing from" : " still in") + " the document");
      if (record && key.first == "eleve" && fields::text(*record, "nom") != should.second)
        problem("kill " + std::to_string(kill) + ": student " + key.second +
                " lacks its waiting update");
    }
    // A record is in its list once: a push and a download never leave two copies of it.
    for (const std::string type : {"paiement", "eleve", "depense"}) {
      std::map<std::string, int> copies;
      for (const auto& v : doc.at(listOf(type)).as_array())
        if (v.is_object())
          if (const auto key = fields::text(v.as_object(), type == "depense" ? "motif" : "uuid");
              !key.empty() && (type != "depense" || key.starts_with("Craie-")))
            if (++copies[key] == 2)
              problem("kill " + std::to_string(kill) + ": " + type + " " + key +
                      " twice in the document");
    }
    // Every record still carrying a device id has its row.
    for (const std::string type : {"paiement", "eleve", "depense"})
      for (const auto& v : doc.at(listOf(type)).as_array()) {
        if (!v.is_object() || fields::integerOr0(v.as_object(), "id") < kLocalIds) continue;
        const auto& r = v.as_object();
        const std::string identity = fields::text(r, type == "depense" ? "motif" : "uuid");
        const bool hasRow = std::any_of(rows.begin(), rows.end(), [&](const NetRow& row) {
          return row.type == type && (type == "depense" ? row.key : row.uuid) == identity;
        });
        if (!hasRow)
          problem("kill " + std::to_string(kill) + ": " + type + " " + identity +
                  " has no outbox row");
      }
  }

  struct ServerFigures {
    std::int64_t expected = 0, lost = 0, duplicated = 0;
  };

  // After the final synchronisation: every change the outbox holds is on the server exactly once.
  ServerFigures checkServer(const orp::testing::SchoolServerProcess& server) {
    ServerFigures figures;
    std::map<std::string, json::array> lists;
    for (const char* list : {"payments", "students", "expenses"}) {
      const auto reply =
          server.request("GET", std::string("/__control/records?all=1&list=") + list);
      if (reply.status != 200) {
        problem(std::string("server records of ") + list + ": status " +
                std::to_string(reply.status));
        return figures;
      }
      lists[list] = boost::json::parse(reply.body).at("records").as_array();
    }
    auto count = [&](const std::string& type, const std::string& field, const std::string& value,
                     std::string* nom) {
      int n = 0;
      for (const auto& v : lists.at(listOf(type)))
        if (v.is_object() && fields::text(v.as_object(), field) == value) {
          ++n;
          if (nom) *nom = fields::text(v.as_object(), "nom");
        }
      return n;
    };
    std::map<std::pair<std::string, std::string>, const NetRow*> last;
    for (const auto& row : rows) {
      if (row.status != "synced")
        problem("row " + std::to_string(row.id) + " still " + row.status + " after the flush");
      last[{row.type, row.type == "depense" ? row.key : row.uuid}] = &row;
    }
    for (const auto& [key, row] : last) {
      ++figures.expected;
      std::string nom;
      const int held =
          count(key.first, key.first == "depense" ? "motif" : "uuid", key.second, &nom);
      const int want = row->action == "DELETE" ? 0 : 1;
      if (held > 1) ++figures.duplicated;
      if (held < want) ++figures.lost;
      if (held != want)
        problem(key.first + " " + key.second + " held " + std::to_string(held) +
                " times by the server, expected " + std::to_string(want));
      if (key.first == "eleve" && held == 1 && nom != row->nom)
        problem("student " + key.second + " is \"" + nom + "\" on the server, not \"" + row->nom +
                "\"");
    }
    return figures;
  }
};

// Reads the acknowledgements of one run.
template <class OnAck>
bool readAcks(const std::string& buffer, OnAck onAck) {
  bool ready = false;
  for (const auto& line : completeLines(buffer)) {
    if (line == "ready") ready = true;
    std::istringstream in(line);
    std::string word;
    Ack a;
    if (!(in >> word) || word != "ack" || !(in >> a.type >> a.action >> a.id)) continue;
    in >> a.name;
    onAck(a);
  }
  return ready;
}

int runWithServer(const std::string& driver, int kills, unsigned seed, int maxDelay) {
  orp::testing::SchoolServerProcess server(
      {"--seed", std::to_string(seed), "--students", "60", "--payments", "200"});
  const auto dir =
      std::filesystem::temp_directory_path() / ("orp-crash-sync-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "orp_tamuri.db";
  std::mt19937 rng(seed);
  SyncChecker checker;
  std::int64_t acknowledged = 0, duringStart = 0, duringSync = 0;
  const auto began = SteadyClock::now();
  for (int k = 1; k <= kills && checker.problems.empty(); ++k) {
    Child child = start(driver, file, seed * 100'003u + static_cast<unsigned>(k), server.baseUrl());
    std::string buffer;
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
    if (!WIFSIGNALED(status))
      checker.problem("kill " + std::to_string(k) + ": the driver ended by itself");
    const bool ready = readAcks(buffer, [&](const Ack& a) {
      checker.acked.insert({a.type, a.action, 0, a.name});
      ++acknowledged;
    });
    if (!ready) ++duringStart;
    const auto syncing = buffer.rfind("syncing\n"), synced = buffer.rfind("synced\n");
    if (syncing != std::string::npos && (synced == std::string::npos || synced < syncing))
      ++duringSync;
    checker.check(file, k);
    if (k % 100 == 0)
      std::fprintf(stderr, "%d kills, %lld changes acknowledged, %lld lost\n", k,
                   static_cast<long long>(acknowledged), static_cast<long long>(checker.lost));
  }
  // Once more without a kill: synchronise until nothing waits, then ask the server.
  SyncChecker::ServerFigures figures;
  if (checker.problems.empty()) {
    Child child = start(driver, file, seed, server.baseUrl(), true);
    std::string buffer;
    readUntil(child, buffer, SteadyClock::now() + std::chrono::seconds(120), true);
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    if (buffer.find("flushed\n") == std::string::npos)
      checker.problem("the final synchronisation did not empty the outbox");
    checker.check(file, kills + 1);
    figures = checker.checkServer(server);
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - began).count();
  for (const auto& p : checker.problems) std::fprintf(stderr, "problem: %s\n", p.c_str());
  std::printf(
      "kills: %d, killed while starting: %lld, while synchronising: %lld, changes "
      "acknowledged: %lld, changes lost: %lld, outbox rows: %lld, changes on the server: %lld, "
      "lost on the server: %lld, duplicated on the server: %lld, %.0f s\n",
      kills, static_cast<long long>(duringStart), static_cast<long long>(duringSync),
      static_cast<long long>(acknowledged), static_cast<long long>(checker.lost),
      static_cast<long long>(checker.rows.size()), static_cast<long long>(figures.expected),
      static_cast<long long>(figures.lost), static_cast<long long>(figures.duplicated), seconds);
  std::filesystem::remove_all(dir);
  return checker.problems.empty() && checker.lost == 0 ? 0 : 1;
}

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
  if (argc > 5 && std::string(argv[5]) == "sync")
    return runWithServer(driver, kills, seed, maxDelay);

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
