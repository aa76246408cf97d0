/*
 * Builds the markup of two progress displays from one sync snapshot, keeping no state between
 * calls. Each renderer returns an empty Html when its own flag, modalOpen or refreshing, is off,
 * so callers can add the result without testing first. Both share the percentage text and the
 * choice of message, but each has its own floor for the bar.
 */
#include "shell/sync_window.hpp"

#include "shell/images.hpp"
#include "widgets/icons.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orp::shell {

using web::Html;

// The floor keeps a sliver of bar visible at the start: progress 1 gives a fill of 4, while
// percentText still says 1%.
double syncWindowFill(double progress) {
  return std::min(100.0, std::max(4.0, progress));
}

// The same clamp with a higher floor: progress 5 fills 8 here and 5 in the sync window.
double refreshLoaderFill(double progress) {
  return std::min(100.0, std::max(8.0, progress));
}

// Clamping comes first, so 104.2 reads 100% and -3 reads 0%. With the constant as first argument
// of std::max, a NaN progress also becomes 0 instead of reaching the integer cast, where it would
// be undefined.
std::string percentText(double progress) {
  const double clamped = std::min(100.0, std::max(0.0, progress));
  // JavaScript's Math.round: halves go up.
  return std::to_string(static_cast<long long>(std::floor(clamped + 0.5))) + "%";
}

namespace {

// Callers pass a clamped fill, so the longest text is width:100.00%, well within the buffer.
std::string widthStyle(double percent) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "width:%.2f%%", percent);
  return buffer;
}

// An error wins over the progress label, and the fallback serves only when both are missing. The
// result is a reference into one of the arguments, so it must not outlive the snapshot or the
// fallback.
const std::string& shownText(const SyncDisplay& sync, const std::string& fallback) {
  if (sync.lastError) return *sync.lastError;
  return sync.progressLabel.empty() ? fallback : sync.progressLabel;
}

}  // namespace

Html renderSyncWindow(const SyncDisplay& sync) {
  Html h;
  if (!sync.modalOpen) return h;
  const bool failed = sync.lastError.has_value();
  const bool running = sync.phase == sync::Phase::Push || sync.phase == sync::Phase::Pull;
  static const std::string kDefaultText = "Envoi et réception des données de l’école…";
  h.open("div", {{"class", "orp-sync-modal-overlay"}, {"id", "sync-window"}});
  h.open("div", {{"class", "orp-sync-modal"},
                 {"role", "dialog"},
                 {"aria-modal", "true"},
                 {"aria-labelledby", "sync-window-title"}});
  // Whenever no run is under way there is a way out, whatever left the window open.
  if (failed || !running) widgets::writeDialogClose(h, "sync-window-close", kCloseSyncWindowAction);
  // Failure is tested before running, so an error recorded during a push or pull stops the
  // spinning icon.
  h.open("div", {{"class", failed    ? "orp-sync-icon failed"
                           : running ? "orp-sync-icon spinning"
                                     : "orp-sync-icon"}});
  widgets::writeIcon(h, "arrows-circular");
  h.close("div");
  h.element("h2", {{"id", "sync-window-title"}},
            failed ? "Synchronisation interrompue" : "Synchronisation en cours");
  h.element("p", {{"class", "orp-sync-text"}, {"id", "sync-window-text"}},
            shownText(sync, kDefaultText));
  h.open("div", {{"class", "orp-progress"}});
  h.element("div",
            {{"class", "orp-progress-fill"}, {"style", widthStyle(syncWindowFill(sync.progress))}},
            "");
  h.close("div");
  h.element("div", {{"class", "orp-progress-percent"}, {"id", "sync-window-percent"}},
            percentText(sync.progress));
  h.close("div");
  h.close("div");
  return h;
}

// Empty addresses are skipped and a school logo equal to the application's is not repeated, so the
// list holds zero, one or two entries.
std::vector<std::string> loaderLogos(const session::Branding& branding) {
  std::vector<std::string> logos;
  if (!branding.logoUrl.empty()) logos.push_back(branding.logoUrl);
  if (!branding.schoolLogoUrl.empty() && branding.schoolLogoUrl != branding.logoUrl)
    logos.push_back(branding.schoolLogoUrl);
  return logos;
}

Html renderRefreshLoader(const SyncDisplay& sync, const session::Branding& branding) {
  Html h;
  if (!sync.refreshing) return h;
  const auto logos = loaderLogos(branding);
  h.open("div", {{"class", "orp-brand-loader"},
                 {"id", "refresh-loader"},
                 {"role", "status"},
                 {"aria-live", "polite"}});
  h.open("div", {{"class", "orp-brand-loader-panel"}});
  // The "two" class follows the filtered list, not the branding fields: two equal addresses give
  // the single-logo layout.
  h.open("div",
         {{"class", logos.size() > 1 ? "orp-brand-loader-logos two" : "orp-brand-loader-logos"}});
  for (const auto& logo : logos) {
    h.open("div", {{"class", "orp-logo-tile"}});
    writeImage(h, logo, branding.appName);
    h.close("div");
  }
  h.close("div");
  h.element("h2", sync.lastError ? "Actualisation interrompue" : "Actualisation");
  // Without an error or a label the application's name fills the line, so it is blank only if that
  // name is.
  h.element("p", {{"class", "orp-brand-loader-line"}}, shownText(sync, branding.appName));
  h.open("div", {{"class", "orp-progress thin"}});
  h.element(
      "div",
      {{"class", "orp-progress-fill"}, {"style", widthStyle(refreshLoaderFill(sync.progress))}},
      "");
  h.close("div");
  h.element("div", {{"class", "orp-progress-percent"}}, percentText(sync.progress));
  h.close("div");
  h.close("div");
  return h;
}

}  // namespace orp::shell
