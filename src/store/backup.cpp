#include "store/backup.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

namespace orp::store {
namespace fs = std::filesystem;

namespace {

struct ConnectionClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionClose>;

struct BackupFinish {
  void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};
using BackupPtr = std::unique_ptr<sqlite3_backup, BackupFinish>;

// Removes the temporary copy unless it was given its final name.
struct TemporaryFile {
  fs::path path;
  ~TemporaryFile() {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

Result<ConnectionPtr> openConnection(const fs::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  ConnectionPtr connection(raw);
  if (rc != SQLITE_OK)
    return makeError("Impossible d’ouvrir " + file.string() + " : " +
                     (raw ? sqlite3_errmsg(raw) : "mémoire insuffisante"));
  sqlite3_busy_timeout(raw, 5000);
  return connection;
}

Result<void> copyPages(sqlite3* from, sqlite3* to) {
  BackupPtr backup(sqlite3_backup_init(to, "main", from, "main"));
  if (!backup) return makeError(std::string("Sauvegarde impossible : ") + sqlite3_errmsg(to));
  // All pages in one step: one read transaction, so the copy is one consistent state of the
  // database even while the application keeps writing (WAL lets it write meanwhile).
  int rc = SQLITE_OK;
  do {
    rc = sqlite3_backup_step(backup.get(), -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  if (rc != SQLITE_DONE)
    return makeError(std::string("Sauvegarde impossible : ") + sqlite3_errstr(rc));
  return {};
}

Result<void> checkIntegrity(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &raw, nullptr) != SQLITE_OK)
    return makeError(std::string("Vérification impossible : ") + sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) return makeError("Vérification impossible de la copie.");
  const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  if (!answer || std::string(answer) != "ok")
    return makeError("La copie est endommagée : " + std::string(answer ? answer : ""));
  return {};
}

// Gives the finished copy its name; without `replace`, an existing file is never touched,
// also when it appears while the copy was being written.
Result<void> publish(const fs::path& temporary, const fs::path& target, bool replace) {
  if (replace) {
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) return makeError("Impossible d’écrire " + target.string() + " : " + ec.message());
    return {};
  }
  if (::link(temporary.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST)
      return makeError("Le fichier " + target.string() +
                       " existe déjà ; ajoutez --force pour le remplacer.");
    return makeError("Impossible d’écrire " + target.string() + " : " +
                     std::generic_category().message(errno));
  }
  return {};
}

}  // namespace

Result<fs::path> backupDatabaseFile(const fs::path& source, const fs::path& target, bool replace) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  if (ec || absolute.filename().empty())
    return makeError("Chemin de sauvegarde invalide : " + target.string());
  if (!replace && fs::exists(absolute, ec))
    return makeError("Le fichier " + absolute.string() +
                     " existe déjà ; ajoutez --force pour le remplacer.");
  if (!fs::exists(source, ec))
    return makeError("Aucune base de données locale à sauvegarder (" + source.string() + ").");

  // Read-write without create: the source must exist, and WAL readers need the shared memory
  // file, which a read-only connection could not create.
  auto from = openConnection(source, SQLITE_OPEN_READWRITE);
  if (!from) return from.error();

  std::string pattern =
      (absolute.parent_path() / ("." + absolute.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    return makeError("Impossible d’écrire dans " + absolute.parent_path().string() + " : " +
                     std::generic_category().message(errno));
  ::close(fd);
  TemporaryFile temporary{pattern};

  {
    auto to = openConnection(temporary.path, SQLITE_OPEN_READWRITE);
    if (!to) return to.error();
    if (auto copied = copyPages(from->get(), to->get()); !copied) return copied.error();
    if (auto checked = checkIntegrity(to->get()); !checked) return checked.error();
  }  // closing the copy folds its write-ahead log into the file

  if (auto published = publish(temporary.path, absolute, replace); !published)
    return published.error();
  if (replace) temporary.path.clear();  // renamed: nothing left to remove
  return absolute;
}

}  // namespace orp::store
