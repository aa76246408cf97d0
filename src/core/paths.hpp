#pragma once
// Per-user folders named after the application identifier.
#include "core/result.hpp"

#include <filesystem>

namespace orp {

inline constexpr const char* kAppIdentifier = "com.orptamuri.desktop";

// $XDG_CONFIG_HOME/com.orptamuri.desktop (default ~/.config/...): holds the database and preferences.
Result<std::filesystem::path> configDir();
// $XDG_DATA_HOME/com.orptamuri.desktop (default ~/.local/share/...): holds the first-run marker.
Result<std::filesystem::path> dataDir();
// Creates the folder with its parents; "Couldn't create app config dir" when that fails.
Result<std::filesystem::path> ensureConfigDir();

}  // namespace orp
