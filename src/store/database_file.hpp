#pragma once
// Setting aside a database file that cannot be used, so that the application can start afresh
// without ever deleting what the file may still hold (changes not yet sent, for a start).
#include "core/result.hpp"

#include <filesystem>
#include <string_view>

namespace orp::store {

// Renames `file` and its SQLite companions (-wal, -shm, -journal) in the same folder to
// "<stem>-mis-de-cote-<stamp><extension>" (a number is added when that name is taken). The
// database must be closed. Returns the new name of the main file.
Result<std::filesystem::path> setDatabaseAside(const std::filesystem::path& file,
                                               std::string_view stamp);

}  // namespace orp::store
