#pragma once
// The program's options: what a user may type, and what WebKitWebDriver passes.
#include <optional>
#include <string>
#include <vector>

namespace orp::host {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool automation = false;  // started by WebKitWebDriver
  bool force = false;       // --backup may replace an existing file
  std::optional<std::string> backupFile;
  std::string error;  // a usage mistake, in French; empty when the line is valid
};

CommandLine parseCommandLine(
    const std::vector<std::string>& arguments);  // without the program name

// The text of --help.
std::string usageText();
// The text of --version.
std::string versionText();

}  // namespace orp::host
