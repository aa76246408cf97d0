#pragma once
// The sync window (a modal that follows a sync started by hand) and the refresh loader (a
// branded cover shown while "Actualiser" runs). Both are pure functions of the sync state.
#include "session/identity.hpp"
#include "sync/sync_state.hpp"
#include "web/html.hpp"

#include <optional>
#include <string>

namespace orp::shell {

// The sync state as its store publishes it.
using SyncDisplay = sync::SyncSnapshot;

// Bar widths and percentage texts: the fill never drops under its floor nor passes 100 %.
double syncWindowFill(double progress);
double refreshLoaderFill(double progress);
std::string percentText(double progress);

// The close button shows after a failure and whenever no run is under way (push or pull).
web::Html renderSyncWindow(const SyncDisplay& sync);

// The logos the loader shows: the application's, then the school's when it differs.
std::vector<std::string> loaderLogos(const session::Branding& branding);
web::Html renderRefreshLoader(const SyncDisplay& sync, const session::Branding& branding);

// The action name the window's close button posts.
inline constexpr const char* kCloseSyncWindowAction = "sync-close";

}  // namespace orp::shell
