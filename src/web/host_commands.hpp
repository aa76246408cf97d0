#pragma once
// The host commands the page may call by name, checked and run without any GUI toolkit;
// the host supplies the two that need the window (print) or the desktop (open a URL).
#include "core/result.hpp"

#include <boost/json.hpp>

#include <filesystem>
#include <functional>
#include <string>

namespace orp::web {

// Lines the application writes on stderr while its start is measured (ORP_START_TRACE set).
inline constexpr const char* kStartTracePrefix = "orp-start: ";

struct HostCommandCall {
  std::string name;
  boost::json::object args;
};

// Checks the message {cmd, args}: unknown names and missing or mistyped arguments are refused
// here, so a command never runs with bad input.
Result<HostCommandCall> parseHostCommand(const boost::json::value& message);

// Only absolute http, https, mailto and tel addresses may leave the application.
Result<void> checkExternalUrl(std::string_view url);

struct NativeHost {
  std::function<Result<void>()> printMainWindow;                 // native_print
  std::function<Result<void>(const std::string&)> openExternal;  // open_external_url, checked
};

// Runs a checked command. is_first_install and complete_wizard touch the disk: call this off the
// GUI thread for them. markerDir overrides the data folder (tests).
Result<boost::json::value> runHostCommand(const HostCommandCall& call, const NativeHost& host);

bool commandTouchesDisk(const std::string& name);
Result<bool> isFirstInstall();
Result<void> completeWizard();

}  // namespace orp::web
