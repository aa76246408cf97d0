#pragma once
// A consistent copy of the local database, taken with SQLite's online backup while the
// application may still be writing to it.
#include "core/result.hpp"

#include <filesystem>

namespace orp::store {

// Copies the database in `source` to `target` and checks the copy's integrity. The copy is
// written beside the target under a temporary name and only then given the target's name, so
// a failed backup never leaves a half-written file. An existing target is refused unless
// `replace`. Returns the absolute path written.
Result<std::filesystem::path> backupDatabaseFile(const std::filesystem::path& source,
                                                 const std::filesystem::path& target, bool replace);

}  // namespace orp::store
