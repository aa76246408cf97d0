#pragma once
// The application shell around every signed-in screen: the sidebar (brand, school, year,
// navigation) and the top bar (status line, sync button, year change, account).
#include "session/identity.hpp"
#include "shell/sync_window.hpp"
#include "web/html.hpp"

#include <string>
#include <string_view>

namespace orp::shell {

// The top bar's first status line, with its emoji.
std::string statusLine(const SyncDisplay& sync);

// The sync button shows only while changes wait; it reads "En cours…" during a run.
bool syncButtonShown(const SyncDisplay& sync);
bool syncRunning(const SyncDisplay& sync);

struct LayoutView {
  const session::SessionRecord* session = nullptr;
  SyncDisplay sync;
  bool sidebarCollapsed = false;
  std::string currentPattern;       // the matched route pattern, to mark the active menu entry
  std::string lastSyncText;         // "Dernière synchronisation : …" already formatted
  bool keyringUnavailable = false;  // the sign-in will not outlive this run
};

// Sidebar, then the main column holding the top bar and `content`, then the overlays.
web::Html renderShell(const LayoutView& view, const web::Html& content, const web::Html& overlays);

// Action names the layout posts.
inline constexpr const char* kToggleSidebarAction = "layout-toggle";
inline constexpr const char* kSyncAction = "layout-sync";
inline constexpr const char* kLogoutAction = "layout-logout";
inline constexpr const char* kOpenWebAction = "layout-open-web";
inline constexpr const char* kRefreshAction = "layout-refresh";

}  // namespace orp::shell
