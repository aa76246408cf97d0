#pragma once
// The update notice: reads the published version file, compares it with the installed version
// and offers the installer of this platform.
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::shell {

// Every installation reports build number 5.
inline constexpr long long kInstalledBuildNumber = 5;
inline constexpr const char* kVersionFilePath = "/download/desktop-version.json";

enum class Platform { MacOs, Windows, Other };
Platform currentPlatform();

// The build numbers decide first when both are known; else dotted parts compare as numbers.
bool isNewerVersion(std::string_view published, long long publishedCode, std::string_view installed,
                    long long installedCode);

// An address with an http(s) scheme is kept; any other is placed under the download base.
std::string absoluteAddress(std::string_view address, std::string_view downloadBase);

struct AvailableUpdate {
  std::string version;
  long long versionCode = 0;
  bool required = false;
  std::vector<std::string> notes;
  std::string macosUrl;
  std::string windowsUrl;
  std::string linuxUrl;     // empty when the file names none
  std::string fallbackUrl;  // the download base: where a platform without an installer goes
  bool downloading = false;
};

struct InstalledVersion {
  std::string version;
  long long buildNumber = kInstalledBuildNumber;
};

// The update the version file offers, or nothing when it is not newer or was postponed (a
// required update is offered even when postponed). `dismissedVersion` is absent when no update
// was ever postponed: a file naming only its build number, whose version is "", is then offered.
std::optional<AvailableUpdate> updateFromVersionFile(
    const boost::json::object& file, const InstalledVersion& installed,
    const std::optional<std::string>& dismissedVersion, std::string_view downloadBase);

// A platform with no installer of its own is never locked by a required update.
bool platformHasInstaller(const AvailableUpdate& update, Platform platform);
bool updateLocks(const AvailableUpdate& update, Platform platform);
// The address to open for this platform.
std::string installerAddress(const AvailableUpdate& update, Platform platform);

web::Html renderUpdateNotice(const AvailableUpdate& update, Platform platform);

inline constexpr const char* kUpdateLaterAction = "update-later";
inline constexpr const char* kUpdateDownloadAction = "update-download";

}  // namespace orp::shell
