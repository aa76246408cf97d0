/*
 * Turns a JSON message from the page into a named command and runs it. parseHostCommand checks the
 * name and the argument types, and runHostCommand relies on that check when it reads the
 * arguments. Two commands read or write a marker file in the data folder, while printing and
 * opening an address go through the callbacks in NativeHost. Expected failures travel back as
 * Result errors with a message.
 */
#include "web/host_commands.hpp"

#include "core/paths.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>

namespace orp::web {
namespace json = boost::json;
namespace {

constexpr const char* kMarker = "wizard_completed";

bool takesNoArguments(const std::string& name) {
  return name == "app_version" || name == "native_print" || name == "is_first_install" ||
         name == "complete_wizard";
}

std::string lowerScheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

Result<HostCommandCall> parseHostCommand(const json::value& message) {
  if (!message.is_object()) return makeError("Commande hôte illisible.");
  const auto& o = message.as_object();
  auto* cmd = o.if_contains("cmd");
  if (!cmd || !cmd->is_string()) return makeError("Commande hôte illisible.");
  HostCommandCall call{std::string(cmd->as_string()), {}};
  if (auto* args = o.if_contains("args")) {
    // A null args counts as absent and leaves call.args empty; a command that needs arguments then
    // fails its own check below.
    if (!args->is_object() && !args->is_null())
      return makeError("Arguments invalides pour " + call.name + ".");
    if (args->is_object()) call.args = args->as_object();
  }
  if (takesNoArguments(call.name)) return call;
  if (call.name == "open_external_url") {
    auto* url = call.args.if_contains("url");
    if (!url) return makeError("Argument manquant : url (texte) pour open_external_url.");
    if (!url->is_string()) return makeError("Argument invalide : url doit être un texte.");
    return call;
  }
  if (call.name == "report_painted") {
    auto* path = call.args.if_contains("path");
    if (!path || !path->is_string())
      return makeError("Argument manquant : path (texte) pour report_painted.");
    return call;
  }
  if (call.name == "print_document") {
    for (const char* key : {"html", "paper"}) {
      auto* value = call.args.if_contains(key);
      if (!value || !value->is_string())
        return makeError(std::string("Argument manquant : ") + key +
                         " (texte) pour print_document.");
    }
    return call;
  }
  if (call.name == "export_png") {
    for (const char* key : {"html", "name"}) {
      auto* value = call.args.if_contains(key);
      if (!value || !value->is_string())
        return makeError(std::string("Argument manquant : ") + key + " (texte) pour export_png.");
    }
    // Integers and floating-point values both pass, so code reading these two must not assume an
    // int64.
    for (const char* key : {"width", "height"}) {
      auto* value = call.args.if_contains(key);
      if (!value || !value->is_number())
        return makeError(std::string("Argument manquant : ") + key + " (nombre) pour export_png.");
    }
    return call;
  }
  return makeError("Commande hôte inconnue : " + call.name + ".");
}

Result<void> checkExternalUrl(std::string_view url) {
  const std::string scheme = lowerScheme(url);
  const bool web = (scheme == "http" || scheme == "https") &&
                   url.substr(scheme.size()).starts_with("://") && url.size() > scheme.size() + 3;
  // These schemes take no slashes, just at least one character after the colon: "tel:" is refused,
  // "tel:1" passes.
  const bool contact = (scheme == "mailto" || scheme == "tel") && url.size() > scheme.size() + 1;
  // Covers the whole address before the verdict, so a control character is refused even behind an
  // accepted scheme.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return makeError("Adresse refusée : caractères de contrôle.");
  if (web || contact) return {};
  return makeError("Adresse refusée : seules les adresses http, https, mailto et tel s’ouvrent.");
}

// Keep in step with the branches of runHostCommand that reach isFirstInstall or completeWizard.
bool commandTouchesDisk(const std::string& name) {
  return name == "is_first_install" || name == "complete_wizard";
}

Result<bool> isFirstInstall() {
  auto dir = dataDir();
  if (!dir) return dir.error();
  std::error_code ec;
  auto status = std::filesystem::status(*dir / kMarker, ec);
  // A marker whose status cannot be read counts as missing, so the answer is then true; only a
  // failing dataDir gives an error.
  return ec || !std::filesystem::exists(status);
}

Result<void> completeWizard() {
  auto dir = dataDir();
  if (!dir) return dir.error();
  // On Linux the data folder is not the configuration folder, so nothing created it yet.
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return makeError(ec.message());
  std::ofstream out(*dir / kMarker, std::ios::binary | std::ios::trunc);
  out << "completed";
  // Closing flushes the buffer, so a write failure such as a full disk may show only here; that is
  // why the stream is tested afterwards. Streams need not set errno, hence the EIO fallback.
  out.close();
  if (!out) return makeError(std::strerror(errno ? errno : EIO));
  return {};
}

Result<json::value> runHostCommand(const HostCommandCall& call, const NativeHost& host) {
  if (call.name == "app_version") return json::value(ORP_APP_VERSION);
  if (call.name == "is_first_install") {
    auto first = isFirstInstall();
    if (!first) return first.error();
    return json::value(*first);
  }
  if (call.name == "complete_wizard") {
    auto done = completeWizard();
    if (!done) return done.error();
    return json::value(nullptr);
  }
  if (call.name == "native_print") {
    if (!host.printMainWindow) return makeError("Fenêtre d’impression introuvable.");
    auto printed = host.printMainWindow();
    if (!printed) return printed.error();
    return json::value(nullptr);
  }
  if (call.name == "open_external_url") {
    // at() and as_string() throw when the argument is missing or not a string, so the call must
    // have passed parseHostCommand.
    const std::string url(call.args.at("url").as_string());
    if (auto allowed = checkExternalUrl(url); !allowed) return allowed.error();
    // Calling an empty std::function would throw, so a host without this callback gets a plain
    // error.
    if (!host.openExternal) return makeError("Aucun programme pour ouvrir cette adresse.");
    auto opened = host.openExternal(url);
    if (!opened) return opened.error();
    return json::value(nullptr);
  }
  if (call.name == "report_painted") {
    // Written as JSON text: a path from the page cannot forge a line of its own.
    std::cerr << kStartTracePrefix << "first screen painted "
              << json::serialize(call.args.at("path")) << std::endl;
    return json::value(nullptr);
  }
  return makeError("Commande hôte inconnue : " + call.name + ".");
}

}  // namespace orp::web
