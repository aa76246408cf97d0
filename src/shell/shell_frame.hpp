#pragma once
// The main layout around every signed-in screen, with the state that outlives those screens:
// the folded sidebar, the update notice, a sign-out in progress. It handles the layout's own
// actions (sync, refresh, sign-out, the school's web site, the update notice, the sync window)
// and draws the overlays that follow the sync state.
#include "shell/layout_overlay.hpp"
#include "shell/routes.hpp"
#include "shell/screen.hpp"
#include "shell/update_notice.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::shell {

inline constexpr std::chrono::milliseconds kNoticeDuration{4000};

class ShellFrame {
 public:
  // Follows whether a signed-in screen is shown: the sync engine's periodic trigger and the update
  // check start with it; the update notice goes when it hides.
  void setShown(bool shown, ScreenContext& ctx);
  bool shown() const { return shown_; }

  bool onAction(const web::PageEvent& event, ScreenContext& ctx, std::vector<web::Effect>& effects);
  // The dialogs offered over every screen, drawn beneath the sync window and the update notice.
  void addOverlay(std::unique_ptr<LayoutOverlay> overlay) {
    overlays_.push_back(std::move(overlay));
  }
  // Another screen was entered: the overlays close.
  void screenEntered();
  void cameraFrame(const web::CameraFrame& frame, ScreenContext& ctx);
  // The update notice shows this update until it is postponed or the layout hides.
  void offerUpdate(AvailableUpdate update) { update_ = std::move(update); }
  const std::optional<AvailableUpdate>& update() const { return update_; }
  web::Html render(ScreenContext& ctx, const RouteSpec& route, const web::Html& content) const;
  // The confirmation a screen gave (ScreenContext::notify), shown for `shownFor`; a newer one
  // replaces it and starts its own time.
  void notify(std::string text, ScreenContext& ctx,
              std::chrono::milliseconds shownFor = kNoticeDuration);
  const std::string& notice() const { return notice_; }

 private:
  web::Html renderOverlays(ScreenContext& ctx) const;
  bool onUpdateAction(const web::PageEvent& event, ScreenContext& ctx,
                      std::vector<web::Effect>& effects);
  Task<void> checkForUpdate(ScreenContext& ctx);
  Task<void> signOut(ScreenContext& ctx);

  bool shown_ = false;
  bool sidebarCollapsed_ = false;
  bool signingOut_ = false;
  std::optional<AvailableUpdate> update_;
  std::vector<std::unique_ptr<LayoutOverlay>> overlays_;
  std::string notice_;
  std::unique_ptr<asio::steady_timer> noticeTimer_;
};

// Posted by the page once the installer's address was handed to the system.
inline constexpr const char* kUpdateOpenedAction = "update-opened";

}  // namespace orp::shell
