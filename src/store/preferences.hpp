#pragma once
// Small values a browser would keep in local storage, in one JSON object file beside the
// database. Every change rewrites the file atomically, so a crash leaves the old or the new file.
#include "core/result.hpp"

#include <boost/json/object.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orp::store {

inline constexpr std::string_view kPrefDeviceUuid = "orp.desktop.device_uuid";
inline constexpr std::string_view kPrefLastSyncAt = "orp.desktop.last_sync_at";
inline constexpr std::string_view kPrefWizardDone = "orp.desktop.wizard.done";
inline constexpr std::string_view kPrefUpdateDismissed = "orp.desktop.update.dismissed";

// One instance per file: share it (it is move-only), since each write replaces the whole file.
// Used on the core thread only.
class Preferences {
 public:
  // A missing file gives no values; an unreadable one (not a JSON object) too, and stays on
  // disk until the next successful write replaces it.
  static Result<Preferences> load(const std::filesystem::path& file);
  // ensureConfigDir()/"preferences.json".
  static Result<Preferences> loadDefault();

  Preferences(Preferences&&) = default;
  Preferences& operator=(Preferences&&) = default;
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // The stored text; values that are not text count as absent.
  std::optional<std::string> get(std::string_view key) const;
  // Write the file first, then change the value held in memory: a failed write changes nothing.
  Result<void> set(std::string_view key, std::string_view value);
  Result<void> remove(std::string_view key);

  const std::filesystem::path& file() const { return file_; }

 private:
  explicit Preferences(std::filesystem::path file) : file_(std::move(file)) {}
  Result<void> write(const boost::json::object& values) const;

  std::filesystem::path file_;
  boost::json::object values_;
};

// Writes text to file through a temporary file in the same folder: write, fsync, rename, fsync
// of the folder.
Result<void> writeFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace orp::store
