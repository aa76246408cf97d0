/*
 * Builds the per-user folder paths from the environment; ensureConfigDir() alone touches the disk.
 */
#include "core/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace orp {
namespace {

// An unset, empty or relative variable is passed over for the fallback under HOME. XDG paths must
// be absolute, and a relative one would depend on the working directory.
Result<std::filesystem::path> xdgDir(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value && *value && value[0] == '/')
    return std::filesystem::path(value) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return makeError("No App config path was found!");
  return std::filesystem::path(home) / fallbackUnderHome / kAppIdentifier;
}

}  // namespace

Result<std::filesystem::path> configDir() { return xdgDir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> dataDir() {
  auto dir = xdgDir("XDG_DATA_HOME", ".local/share");
  // Replaces the message from xdgDir(), which speaks of the config path.
  if (!dir) return makeError("No App data path was found!");
  return dir;
}

Result<std::filesystem::path> ensureConfigDir() {
  auto dir = configDir();
  if (!dir) return dir;
  std::error_code ec;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return makeError("Couldn't create app config dir");
  return dir;
}

}  // namespace orp
