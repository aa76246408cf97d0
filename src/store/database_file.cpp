#include "store/database_file.hpp"

#include <string>
#include <system_error>

namespace orp::store {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

fs::path besideWith(const fs::path& file, const std::string& suffix) {
  return fs::path(file.string() + suffix);
}

// A name free for the main file and every companion.
fs::path freeName(const fs::path& file, std::string_view stamp) {
  const auto base =
      file.parent_path() / (file.stem().string() + "-mis-de-cote-" + std::string(stamp));
  for (int n = 1;; ++n) {
    auto candidate = base;
    if (n > 1) candidate += "-" + std::to_string(n);
    candidate += file.extension();
    bool taken = fs::exists(candidate);
    for (const char* c : kCompanions) taken = taken || fs::exists(besideWith(candidate, c));
    if (!taken) return candidate;
  }
}

}  // namespace

Result<fs::path> setDatabaseAside(const fs::path& file, std::string_view stamp) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return makeError("Le fichier " + file.string() + " est introuvable.");
  const auto target = freeName(file, stamp);
  // Companions first: a main file renamed without its write-ahead log would lose its last pages.
  for (const char* c : kCompanions) {
    const auto from = besideWith(file, c);
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, besideWith(target, c), ec);
    if (ec) return makeError("Impossible de renommer " + from.string() + " : " + ec.message());
  }
  fs::rename(file, target, ec);
  if (!ec) return target;
  const auto failure = "Impossible de renommer " + file.string() + " : " + ec.message();
  // The companions go back beside their main file.
  for (const char* c : kCompanions) {
    std::error_code back;
    if (fs::exists(besideWith(target, c), back))
      fs::rename(besideWith(target, c), besideWith(file, c), back);
  }
  return makeError(failure);
}

}  // namespace orp::store
