/*
 * Keeps the state of the layout around signed-in screens and turns the page's actions into engine
 * calls, effects or a redraw. Showing the layout starts the sync engine's trigger and a check for
 * an update; hiding it drops the update offer and closes the overlays. An action is tried in turn
 * on the sidebar, the update notice, the overlays and the layout's own commands, and the first
 * taker ends the search. Longer work runs in detached coroutines that use this object and the
 * context after each wait, so both must outlive them.
 */
#include "shell/shell_frame.hpp"

#include "api/settings.hpp"
#include "session/identity.hpp"
#include "shell/boot.hpp"
#include "shell/layout.hpp"
#include "shell/session_fields.hpp"
#include "shell/sign_in_first.hpp"
#include "shell/sync_window.hpp"

#include <iostream>

namespace orp::shell {

using web::Effect;
using web::Html;

// Acts on a change only: a repeated call with the same value returns at once, so the engine is not
// told twice and no second update check starts while the layout stays shown.
void ShellFrame::setShown(bool shown, ScreenContext& ctx) {
  if (shown == shown_) return;
  shown_ = shown;
  auto& s = ctx.services();
  if (shown) {
    s.engine->signedInScreenShown(ctx.online());
    asio::co_spawn(ctx.executor(), checkForUpdate(ctx), asio::detached);
  } else {
    s.engine->signedInScreenHidden();
    update_.reset();
    screenEntered();
  }
}

void ShellFrame::screenEntered() {
  for (auto& overlay : overlays_) overlay->close();
}

// Every overlay gets the frame; unlike in onAction, none can claim it and stop the loop.
void ShellFrame::cameraFrame(const web::CameraFrame& frame, ScreenContext& ctx) {
  for (auto& overlay : overlays_) overlay->cameraFrame(frame, ctx);
}

// Returns true when the action was taken here, even if it had no effect, such as a second sign-out
// click, and false when nothing here knows it.
bool ShellFrame::onAction(const web::PageEvent& event, ScreenContext& ctx,
                          std::vector<Effect>& effects) {
  if (event.action == kToggleSidebarAction) {
    sidebarCollapsed_ = !sidebarCollapsed_;
    return true;
  }
  if (onUpdateAction(event, ctx, effects)) return true;
  for (auto& overlay : overlays_)
    if (overlay->onAction(event, ctx, effects)) return true;
  auto& s = ctx.services();
  // Both commands need the server. When a new sign-in is asked for, the action counts as handled
  // and the engine is not started.
  if ((event.action == kSyncAction || event.action == kRefreshAction) && signInFirst(ctx))
    return true;
  if (event.action == kSyncAction) {
    asio::co_spawn(ctx.executor(), s.engine->runManualSync(), asio::detached);
  } else if (event.action == kRefreshAction) {
    asio::co_spawn(ctx.executor(), s.engine->runRefresh(), asio::detached);
  } else if (event.action == kCloseSyncWindowAction) {
    s.syncState->closeModal();
  } else if (event.action == kLogoutAction) {
    // The flag is set before the coroutine is launched and cleared at its end, so repeated clicks
    // start one sign-out only.
    if (signingOut_) return true;
    signingOut_ = true;
    asio::co_spawn(ctx.executor(), signOut(ctx), asio::detached);
  } else if (event.action == kOpenWebAction) {
    // The school's own address wins; the application's general one serves when the branding names
    // none.
    auto address = sessionText(s.sessions->session(), "branding", "web_url");
    if (address.empty()) address = api::webBaseUrl();
    effects.push_back(Effect::openExternal(address));
  } else {
    return false;
  }
  return true;
}

bool ShellFrame::onUpdateAction(const web::PageEvent& event, ScreenContext& ctx,
                                std::vector<Effect>& effects) {
  // With no offer, even the page's late report of an opened address is left unhandled, for
  // instance when the layout was hidden in between.
  if (!update_) return false;
  if (event.action == kUpdateLaterAction) {
    // A locking update swallows the postponement and the notice stays.
    if (updateLocks(*update_, currentPlatform())) return true;
    // Only an optional update is remembered as postponed. A required one that does not lock, on a
    // platform without an installer, just closes and is offered again by the next check.
    if (!update_->required)
      (void)ctx.services().prefs->set(store::kPrefUpdateDismissed, update_->version);
    update_.reset();
  } else if (event.action == kUpdateDownloadAction) {
    // "Ouverture…" shows until the page reports that the host has handled the address.
    if (update_->downloading) return true;
    update_->downloading = true;
    // The second argument is the action that comes back once the address was handled; it ends the
    // `downloading` state.
    effects.push_back(
        Effect::openExternal(installerAddress(*update_, currentPlatform()), kUpdateOpenedAction));
  } else if (event.action == kUpdateOpenedAction) {
    update_->downloading = false;
  } else {
    return false;
  }
  return true;
}

Task<void> ShellFrame::checkForUpdate(ScreenContext& ctx) {
  if (!ctx.online()) co_return;
  const auto base = api::downloadBaseUrl();
  auto client = std::make_unique<api::HttpClient>(base);
  // The version file may take as long as the connection allows: it never holds anything up.
  auto file = co_await client->jsonRequest(kVersionFilePath, {.noTimeout = true});
  // `shown_` is read again because the layout may have been hidden during the request; an offer
  // stored then would undo the reset made in setShown.
  if (!file || file->bodyNotJson || !shown_) co_return;
  const auto dismissed = ctx.services().prefs->get(store::kPrefUpdateDismissed);
  auto update =
      updateFromVersionFile(file->body, {ORP_APP_VERSION, kInstalledBuildNumber}, dismissed, base);
  if (!update) co_return;
  offerUpdate(std::move(*update));
  ctx.requestRerender();
}

Task<void> ShellFrame::signOut(ScreenContext& ctx) {
  auto& s = ctx.services();
  // Without its token the server could only refuse the sign-out: only the local one is done.
  if (s.sessions->session() && !s.sessions->needsSignIn() && ctx.online())
    (void)co_await s.api.logout(std::string(s.sessions->token()));
  // The changes kept only in the journal go into the saved document before the session ends.
  if (auto saved = co_await s.catalog->checkpoint(); !saved)
    std::cerr << "ORP Tamuri Desktop: " << saved.error().message << '\n';
  // The local sign-out comes last, after the server call that uses the token and after the
  // checkpoint. Failures before it are ignored or logged, so they do not keep the user signed in.
  if (auto out = co_await s.sessions->logoutLocal(); !out)
    std::cerr << "ORP Tamuri Desktop: " << out.error().message << '\n';
  signingOut_ = false;
  ctx.requestRerender();
}

Html ShellFrame::render(ScreenContext& ctx, const RouteSpec& route, const Html& content) const {
  const auto& s = ctx.services();
  const auto& sync = s.syncState->value();
  LayoutView view{.session = s.sessions->session(),
                  .sync = sync,
                  .sidebarCollapsed = sidebarCollapsed_,
                  .currentPattern = std::string(route.pattern),
                  .lastSyncText = "Dernière synchronisation : " +
                                  session::formatDateTime(sync.lastSyncAt.value_or("")),
                  .keyringUnavailable = s.sessions->keyringUnavailable()};
  return renderShell(view, content, renderOverlays(ctx));
}

// One timer serves all notices. With the default of 4 s, a notice at 0 s followed by another at 3
// s leaves the second on screen until 7 s, because the first wait ends with an error and clears
// nothing.
void ShellFrame::notify(std::string text, ScreenContext& ctx, std::chrono::milliseconds shownFor) {
  notice_ = std::move(text);
  if (!noticeTimer_) noticeTimer_ = std::make_unique<asio::steady_timer>(ctx.executor());
  noticeTimer_->expires_after(shownFor);  // cancels the wait of an older notice
  noticeTimer_->async_wait([this, &ctx](const boost::system::error_code& ec) {
    if (ec) return;  // replaced, or the frame is gone
    notice_.clear();
    ctx.requestRerender();
  });
  ctx.requestRerender();
}

Html ShellFrame::renderOverlays(ScreenContext& ctx) const {
  const auto& s = ctx.services();
  const auto& sync = s.syncState->value();
  // Always in the page, so that screen readers already follow the region when a text arrives.
  Html h;
  h.element("div",
            {{"class", notice_.empty() ? "orp-notice" : "orp-notice shown"},
             {"id", "orp-notice"},
             {"role", "status"},
             {"aria-live", "polite"}},
            notice_);
  for (const auto& overlay : overlays_) h.append(overlay->render(ctx));
  h.append(renderSyncWindow(sync));
  if (update_) h.append(renderUpdateNotice(*update_, currentPlatform()));
  h.append(renderRefreshLoader(sync, session::brandingOf(s.sessions->session())));
  return h;
}

}  // namespace orp::shell
