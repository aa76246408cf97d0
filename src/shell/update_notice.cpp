/*
 * Decides whether the published version file offers something newer than the installation, and
 * draws the notice for it. updateFromVersionFile reads the file, drops what is not newer or was
 * postponed, and completes the addresses, so that the later functions work from the
 * AvailableUpdate alone. Whether the notice can be closed and which address it opens both depend
 * on the platform passed in.
 */
#include "shell/update_notice.hpp"

#include "core/json_fields.hpp"
#include "widgets/icons.hpp"

#include <algorithm>
#include <cmath>

namespace orp::shell {

namespace json = boost::json;
using web::Html;

// Settled when compiling; Linux falls under Other.
Platform currentPlatform() {
#if defined(__APPLE__)
  return Platform::MacOs;
#elif defined(_WIN32)
  return Platform::Windows;
#else
  return Platform::Other;
#endif
}

namespace {

// Empty parts are kept: "1..2" gives "1", "", "2", and an empty text gives one empty part. The
// parts are views into `text`, which must outlive them.
std::vector<std::string_view> splitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A part read as JavaScript's Number() reads it; what is not a number counts as 0.
double partValue(std::string_view part) {
  json::value text = json::string(part);
  // Infinite values count as 0 as well, so the comparison only meets finite numbers; with a NaN
  // neither `>` nor `<` would hold and the part would pass as equal.
  auto n = fields::number(&text);
  return n && std::isfinite(*n) ? *n : 0.0;
}

}  // namespace

bool isNewerVersion(std::string_view published, long long publishedCode, std::string_view installed,
                    long long installedCode) {
  // Only a greater build number settles the matter here. An equal, lower or unknown one (0 or
  // less) leaves the decision to the dotted parts.
  if (publishedCode > 0 && installedCode > 0 && publishedCode > installedCode) return true;
  const auto p = splitDots(published);
  const auto i = splitDots(installed);
  const auto count = std::max(p.size(), i.size());
  // The first differing part decides: "1.10" is newer than "1.9" since 10 > 9. Missing parts count
  // as 0, so "1.2" and "1.2.0" are equal and nothing is newer.
  for (std::size_t k = 0; k < count; ++k) {
    const double a = k < p.size() ? partValue(p[k]) : 0.0;
    const double b = k < i.size() ? partValue(i[k]) : 0.0;
    if (a > b) return true;
    if (a < b) return false;
  }
  return false;
}

namespace {

bool hasWebScheme(std::string_view address) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (address.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < scheme.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(address[k])) == scheme[k];
    if (same) return true;
  }
  return false;
}

std::string textOr(const json::object& file, std::string_view key, std::string_view fallback) {
  const auto* v = file.if_contains(key);
  // The fallback stands in for a missing or null member only; any other value is converted to
  // text.
  if (!v || v->is_null()) return std::string(fallback);
  return fields::text(v);
}

}  // namespace

// A slash is added only where the address has none in front: "a.dmg" and "/a.dmg" both end as the
// base followed by "/a.dmg". The base is therefore expected without a trailing slash.
std::string absoluteAddress(std::string_view address, std::string_view downloadBase) {
  if (hasWebScheme(address)) return std::string(address);
  std::string out(downloadBase);
  if (address.empty() || address.front() != '/') out += '/';
  out += address;
  return out;
}

std::optional<AvailableUpdate> updateFromVersionFile(
    const json::object& file, const InstalledVersion& installed,
    const std::optional<std::string>& dismissedVersion, std::string_view downloadBase) {
  AvailableUpdate update;
  update.version = textOr(file, "version", "");
  update.versionCode = fields::integerOr0(file, "versionCode");
  update.required = fields::isTruthy(file, "required");
  if (!isNewerVersion(update.version, update.versionCode, installed.version, installed.buildNumber))
    return std::nullopt;
  // A postponement holds for that exact version text: after "1.4" was postponed, a file naming
  // "1.5" is offered again.
  if (!update.required && dismissedVersion && update.version == *dismissedVersion)
    return std::nullopt;
  if (const auto* notes = file.if_contains("notes"); notes && notes->is_array())
    for (const auto& note : notes->as_array()) update.notes.push_back(fields::text(&note));
  update.macosUrl =
      absoluteAddress(textOr(file, "macosUrl", "/download/orp-tamuri-macos.dmg"), downloadBase);
  update.windowsUrl =
      absoluteAddress(textOr(file, "windowsUrl", "/download/orp-tamuri-windows.exe"), downloadBase);
  // Linux gets no default path, unlike the two others: an empty address is how
  // platformHasInstaller knows there is no installer.
  if (auto linuxAddress = textOr(file, "linuxUrl", ""); !linuxAddress.empty())
    update.linuxUrl = absoluteAddress(linuxAddress, downloadBase);
  update.fallbackUrl = std::string(downloadBase);
  return update;
}

bool platformHasInstaller(const AvailableUpdate& update, Platform platform) {
  return platform != Platform::Other || !update.linuxUrl.empty();
}

// On Other with an empty `linuxUrl`, a required update does not lock, since the user would have
// nothing to install.
bool updateLocks(const AvailableUpdate& update, Platform platform) {
  return update.required && platformHasInstaller(update, platform);
}

std::string installerAddress(const AvailableUpdate& update, Platform platform) {
  switch (platform) {
    case Platform::MacOs:
      return update.macosUrl;
    case Platform::Windows:
      return update.windowsUrl;
    case Platform::Other:
      break;
  }
  return update.linuxUrl.empty() ? update.fallbackUrl : update.linuxUrl;
}

// When the update locks, neither the close cross nor the "Plus tard" button is drawn, matching
// onUpdateAction, which refuses the postponement under the same test.
Html renderUpdateNotice(const AvailableUpdate& update, Platform platform) {
  const bool locks = updateLocks(update, platform);
  Html h;
  h.open("div", {{"class", "orp-update-modal-overlay"}, {"id", "update-notice"}});
  h.open("div", {{"class", "orp-update-modal"},
                 {"role", "dialog"},
                 {"aria-modal", "true"},
                 {"aria-labelledby", "update-title"}});
  if (!locks) widgets::writeDialogClose(h, "update-close", kUpdateLaterAction, "Plus tard");
  h.open("div", {{"class", "orp-update-icon"}});
  widgets::writeIcon(h, "sparkles");
  h.close("div");
  h.element("h2", {{"id", "update-title"}}, "Mise à jour " + update.version + " disponible");
  std::string text = "Une nouvelle version de ORP Tamuri Desktop est prête.";
  text += update.required ? " Cette mise à jour est obligatoire pour continuer."
                          : " Installez-la pour bénéficier des dernières corrections.";
  h.element("p", text);
  if (!update.notes.empty()) {
    h.open("ul", {{"class", "orp-update-notes"}});
    // At most six notes are listed; the others stay in `notes` unseen.
    for (std::size_t i = 0; i < std::min<std::size_t>(6, update.notes.size()); ++i)
      h.element("li", update.notes[i]);
    h.close("ul");
  }
  h.open("div", {{"class", "orp-update-actions"}});
  if (!locks)
    h.element("button",
              {{"type", "button"},
               {"class", "orp-button soft"},
               {"id", "update-later"},
               {"data-action", kUpdateLaterAction}},
              "Plus tard");
  // While `downloading` is set the button is disabled and its label changes, until the page
  // reports the address as opened.
  h.open("button", {{"type", "button"},
                    {"class", "orp-button primary"},
                    {"id", "update-download"},
                    {"disabled", update.downloading},
                    {"data-action", kUpdateDownloadAction}});
  widgets::writeIcon(h, "download");
  h.element("span", update.downloading ? "Ouverture…" : "Télécharger et installer");
  h.close("button");
  h.close("div");
  h.close("div");
  h.close("div");
  return h;
}

}  // namespace orp::shell
