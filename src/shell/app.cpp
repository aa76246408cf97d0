/*
 * Drives the page from events: handle applies an event's action, renders the screen for its path
 * and answers with HTML and effects. Boot, sign-in, year download, sign-out and the update check
 * run as detached coroutines, which leave their results in members and request a rerender, as no
 * reply is waiting for them. Boot and the first-run wizard come before any route is shown. Moving
 * between screens goes through enterScreen, which discards the form state of the screen left
 * behind and tells the sync engine when the signed-in shell appears or goes.
 */
#include "shell/app.hpp"

#include "api/settings.hpp"
#include "core/json_fields.hpp"
#include "session/permissions.hpp"
#include "shell/dashboard.hpp"
#include "shell/layout.hpp"
#include "shell/session_fields.hpp"
#include "shell/sync_window.hpp"
#include "shell/wizard.hpp"
#include "store/catalog.hpp"
#include "sync/merge.hpp"
#include "web/host_commands.hpp"

#include <iostream>

namespace orp::shell {

namespace json = boost::json;
using web::Effect;
using web::Html;
using web::PageEvent;
using web::PageReply;

Html startupErrorScreen(std::string_view message) {
  Html h;
  h.open("div", {{"class", "orp-startup-error"}, {"id", "startup-error"}});
  h.element("h1", "Impossible de lancer Desktop");
  h.element("p", "Rechargez la page. Si le problème continue, copiez le message ci-dessous.");
  h.element("pre", message);
  h.close("div");
  return h;
}

namespace {

Html fullWindowText(std::string_view text, const char* cssClass) {
  Html h;
  h.element("div", {{"class", cssClass}, {"id", "loading"}}, text);
  return h;
}

Html placeholderScreen(const RouteSpec& spec) {
  Html h;
  h.open("section", {{"class", "orp-placeholder"}, {"id", "screen-placeholder"}});
  h.element("h1", spec.title);
  h.element("p", "Cet écran sera disponible dans une prochaine version.");
  h.close("section");
  return h;
}

// A missing member and one that is not a string both read as empty text, so handlers need not
// validate the page's fields first.
std::string textField(const json::object& fields, std::string_view key) {
  const auto* v = fields.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

// Returns without waiting for boot, so events can arrive while services_ is still null; booted_
// and the null checks cover that time.
App::App(Executor executor, BootOptions options) : executor_(std::move(executor)) {
  asio::co_spawn(executor_, boot(std::move(options)), asio::detached);
}

App::~App() = default;

// ---------------------------------------------------------------------------------------------
// Boot and store notifications

Task<void> App::boot(BootOptions options) {
  services_ = co_await bootServices(executor_, std::move(options));
  // Set only once services_ is filled, because onAction and render rely on it before they
  // dereference services_. checking_ keeps the loading text up until the wizard question is
  // settled.
  booted_ = true;
  subscribeToStores();
  if (auto first = web::isFirstInstall()) {
    wizardDone_ = !*first;
  } else {
    std::cerr << "Erreur lors de la vérification du wizard: " << first.error().message << '\n';
    // When the first-install check fails, the preference written by finishWizard decides. Without
    // preferences or without the value "1", the wizard is shown.
    const auto flag =
        services_->prefs ? services_->prefs->get(store::kPrefWizardDone) : std::nullopt;
    wizardDone_ = flag && *flag == "1";
  }
  checking_ = false;
  requestRerender();
}

void App::subscribeToStores() {
  if (!services_->ready()) return;
  subscriptions_.push_back(
      services_->sessions->changed().subscribe([this] { onSessionOrCatalogChanged(); }));
  subscriptions_.push_back(
      services_->catalog->changed().subscribe([this] { onSessionOrCatalogChanged(); }));
  subscriptions_.push_back(
      services_->syncState->changed().subscribe([this](const auto&) { requestRerender(); }));
  // Starting from the current values makes the first notification compare against the real state;
  // a year restored during boot is then not mistaken for a newly chosen one.
  lastYearId_ = sessionText(services_->sessions->session(), "year", "id");
  lastCatalogLoaded_ = services_->catalog->loaded();
}

// Serves both stores, so it works out what changed by comparing with the remembered values. A
// change from "7" to "8" while the shell is shown informs the engine; on the year screen it is
// merely remembered.
void App::onSessionOrCatalogChanged() {
  const auto yearId = sessionText(services_->sessions->session(), "year", "id");
  const bool loaded = services_->catalog->loaded();
  const bool yearChanged = yearId != lastYearId_;
  const bool becameLoaded = loaded && !lastCatalogLoaded_;
  // Remembered before the engine is called, so a notification raised from within those calls does
  // not see the same change again.
  lastYearId_ = yearId;
  lastCatalogLoaded_ = loaded;
  if (shellShown_ && yearChanged) services_->engine->selectedYearChanged();
  if (shellShown_ && becameLoaded) services_->engine->catalogLoaded();
  requestRerender();
}

// Many store changes in one turn of the loop make one request for the current screen.
void App::requestRerender() {
  if (rerenderPosted_) return;
  rerenderPosted_ = true;
  asio::post(executor_, [this] {
    // Cleared before emitting, so that a change made by a listener can post another request.
    rerenderPosted_ = false;
    rerenderRequested.emit();
  });
}

// Before the services are ready only online_ is kept; setShellShown hands it to the engine later.
// Afterwards the engine is told only when the sync state holds a different value.
void App::noteOnline(bool online) {
  online_ = online;
  if (!services_ || !services_->ready()) return;
  if (services_->syncState->value().online != online) services_->engine->setOnline(online);
}

// A page that was loaded again starts its first request over at 1.
void App::resetOnReload(const PageEvent& event) {
  if (event.seq != 1) return;
  // This is the way out of the error screen: an exception caught in handle stays in fatalError_
  // and blocks every later event until the page is reloaded.
  fatalError_.reset();
  wizardStep_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Events

Task<PageReply> App::handle(PageEvent event) {
  resetOnReload(event);
  noteOnline(event.online);
  try {
    std::vector<Effect> effects;
    if (event.kind == PageEvent::Kind::Action) onAction(event, effects);
    auto reply = render(event);
    // Effects of the action go ahead of those from rendering, so an address to open precedes a
    // redirect in the reply.
    effects.insert(effects.end(), reply.effects.begin(), reply.effects.end());
    reply.effects = std::move(effects);
    co_return reply;
  } catch (const std::exception& e) {
    fatalError_ = e.what();
  }
  co_return PageReply{startupErrorScreen(*fatalError_), {}};
}

// Handlers are tried in turn until one claims the action by returning true. The wizard comes
// before the readiness test because it must work even when the stores could not be opened.
void App::onAction(const PageEvent& event, std::vector<Effect>& effects) {
  if (fatalError_ || !booted_) return;
  if (onWizardAction(event)) return;
  if (!services_->ready()) return;
  if (onLoginAction(event, effects)) return;
  if (onYearAction(event)) return;
  if (onLayoutAction(event, effects)) return;
  onUpdateAction(event, effects);
}

bool App::onWizardAction(const PageEvent& event) {
  if (wizardDone_) return false;
  if (event.action == kWizardNextAction)
    wizardStep_ = wizardNext(wizardStep_);
  else if (event.action == kWizardBackAction)
    wizardStep_ = wizardBack(wizardStep_);
  else if (event.action == kWizardFinishAction)
    finishWizard();
  else
    return false;
  return true;
}

// A failed completion is noted in the preferences, where boot looks when its own check fails. The
// wizard closes for this run in either case.
void App::finishWizard() {
  if (auto done = web::completeWizard(); !done) {
    std::cerr << "Erreur lors de la fin du wizard: " << done.error().message << '\n';
    if (services_->prefs) (void)services_->prefs->set(store::kPrefWizardDone, "1");
  }
  wizardDone_ = true;
  wizardStep_ = 0;
}

bool App::onLoginAction(const PageEvent& event, std::vector<Effect>& effects) {
  if (event.action == kLoginFieldAction) {
    readLoginFields(login_, event.fields);
  } else if (event.action == kLoginSubmitAction) {
    submitLogin(event.fields);
  } else if (event.action == kDiscoverAction) {
    effects.push_back(Effect::openExternal(api::webBaseUrl() + kDiscoverPath));
  } else {
    return false;
  }
  return true;
}

void App::submitLogin(const json::object& fields) {
  // The submit event carries the fields too, so they are read again before the empty test; text
  // not yet reported by a field event still counts.
  readLoginFields(login_, fields);
  if (login_.busy || login_.identifier.empty() || login_.password.empty()) return;
  login_.error.reset();
  if (!online_) {
    login_.error = kLoginOfflineMessage;
    return;
  }
  // Set before the flow is spawned, so a second submit arriving before the answer is ignored.
  login_.busy = true;
  asio::co_spawn(executor_, loginFlow(), asio::detached);
}

// Device id, server call, record and storage are tried in that order, and the first failure
// supplies the message. A server failure shows its own text; a device id or session that cannot be
// stored shows the general one.
Task<void> App::loginFlow() {
  auto& s = *services_;
  std::optional<std::string> error;
  auto device = session::deviceId(*s.prefs);
  if (!device) {
    error = kLoginUnusableMessage;
  } else {
    api::LoginRequest request{login_.identifier, login_.password, *device, login_.remember};
    auto answer = co_await s.api.login(std::move(request));
    if (!answer) {
      error = answer.error().message;
    } else if (auto record =
                   sessionFromLogin(answer->answer, login_.branding, *device, s.sessions->nowIso());
               !record) {
      error = record.error().message;
    } else if (auto stored = co_await s.sessions->setSession(std::move(*record)); !stored) {
      error = kLoginUnusableMessage;
    }
  }
  // The user may have left during the wait, in which case enterScreen has already reset login_ and
  // this result has no form to report to.
  if (currentScreen_ == Screen::Login) {
    login_.busy = false;
    login_.error = error;
  }
  requestRerender();
}

bool App::onYearAction(const PageEvent& event) {
  if (event.action == kYearSearchAction) {
    year_.search = textField(event.fields, "search");
  } else if (event.action == kYearChooseAction) {
    year_.chosenId = textField(event.args, "id");
  } else if (event.action == kYearContinueAction) {
    year_.search = textField(event.fields, "search");
    continueYear();
  } else {
    return false;
  }
  return true;
}

void App::continueYear() {
  const auto* session = services_->sessions->session();
  if (year_.busy || !session) return;
  // The id is looked up in the session's own list, so one that is no longer offered counts as
  // nothing chosen.
  const auto* chosen = year_.chosenId ? findYear(sessionYears(session), *year_.chosenId) : nullptr;
  if (!chosen) {
    year_.error = kYearNoneChosenMessage;
    return;
  }
  year_.error.reset();
  if (!online_) {
    // Offline, only the year already in the session can be opened. With "7" in the session,
    // choosing "7" leads to /home and choosing "8" shows the offline message.
    if (*year_.chosenId == sessionText(session, "year", "id"))
      pendingRedirect_ = "/home";
    else
      year_.error = kYearOfflineMessage;
    return;
  }
  year_.busy = true;
  asio::co_spawn(executor_, yearFlow(*year_.chosenId), asio::detached);
}

Task<void> App::yearFlow(std::string yearId) {
  auto& sessions = *services_->sessions;
  const auto* current = sessions.session();
  // Looked up again because the session may have changed between the click and the start of this
  // coroutine.
  const auto* chosen = current ? findYear(sessionYears(current), yearId) : nullptr;
  if (!chosen) {  // signed out, or the years changed, before the flow started
    year_.busy = false;
    requestRerender();
    co_return;
  }
  // Copies are required: setSession replaces the record that both pointers lead into, and `before`
  // is also what a failed download restores.
  const session::SessionRecord before = *current;
  const json::object year = *chosen;
  auto loaded = co_await downloadYear(before, year);
  if (!loaded) {
    std::cerr << "ORP Tamuri Desktop: " << loaded.error().message << '\n';
    // The session must never point at a year whose data did not arrive.
    if (sessions.session()) (void)co_await sessions.setSession(before);
    if (currentScreen_ == Screen::Year) year_.error = kYearLoadFailedMessage;
  } else {
    // Only recorded here; renderRoutes turns it into an effect on the next request.
    pendingRedirect_ = "/home";
  }
  year_.busy = false;
  requestRerender();
}

// Stores the year, downloads its data, merges the waiting changes, then stores catalog and
// completed session. An error may return after the session already names the new year, so the
// caller must put `before` back.
Task<Result<void>> App::downloadYear(const session::SessionRecord& before,
                                     const json::object& year) {
  auto& s = *services_;
  session::SessionRecord withYear = before;
  withYear["year"] = year;
  if (auto stored = co_await s.sessions->setSession(std::move(withYear)); !stored)
    co_return stored.error();
  // The token is copied because token() is a view into the session record, which another flow may
  // replace during the await.
  auto answer =
      co_await s.api.bootstrap(std::string(s.sessions->token()), fields::integerOr0(year, "id"));
  if (!answer) co_return answer.error();
  if (answer->bodyNotJson) co_return makeError("bootstrap: not a JSON answer");
  const auto* downloaded = answer->body.if_contains("catalog");
  json::object catalog =
      downloaded && downloaded->is_object() ? downloaded->as_object() : store::emptyCatalog();
  // Changes still waiting in the outbox stay visible over the downloaded data.
  auto rows = co_await s.outbox->listWaiting(store::kOutboxBatch);
  if (!rows) co_return rows.error();
  std::vector<sync::WaitingChange> changes;
  for (const auto& row : *rows) changes.push_back({row.entityType, row.action, row.payload});
  auto merged =
      sync::mergeCatalog(store::completeCatalog(std::move(catalog)), s.catalog->catalog(), changes);
  if (!merged) co_return merged.error();
  // The catalog is stored before the final session, so the completed record is not written when
  // the catalog could not be.
  if (auto stored = co_await s.catalog->setCatalog(std::move(*merged)); !stored)
    co_return stored.error();
  if (auto stored =
          co_await s.sessions->setSession(sessionAfterBootstrap(before, year, answer->body));
      !stored)
    co_return stored.error();
  // By now the data is in place, so a failure to record the sync time is logged and does not undo
  // the year change.
  if (auto marked = s.syncState->markSynced(); !marked)
    std::cerr << "ORP Tamuri Desktop: " << marked.error().message << '\n';
  (void)co_await s.syncState->refreshPending();
  co_return Result<void>{};
}

bool App::onLayoutAction(const PageEvent& event, std::vector<Effect>& effects) {
  auto& s = *services_;
  if (event.action == kToggleSidebarAction) {
    sidebarCollapsed_ = !sidebarCollapsed_;
  } else if (event.action == kSyncAction) {
    // The reply does not wait for the run; its progress reaches the page through the sync state's
    // notifications.
    asio::co_spawn(executor_, s.engine->runManualSync(), asio::detached);
  } else if (event.action == kRefreshAction) {
    asio::co_spawn(executor_, s.engine->runRefresh(), asio::detached);
  } else if (event.action == kCloseSyncWindowAction) {
    s.syncState->closeModal();
  } else if (event.action == kLogoutAction) {
    signOut();
  } else if (event.action == kOpenWebAction) {
    // The address in the session's branding comes first; the general web address is used when it
    // is absent or empty.
    auto address = sessionText(s.sessions->session(), "branding", "web_url");
    if (address.empty()) address = api::webBaseUrl();
    effects.push_back(Effect::openExternal(address));
  } else {
    return false;
  }
  return true;
}

void App::signOut() {
  if (signingOut_) return;
  // Stays set until the flow ends, so repeated clicks start one sign-out.
  signingOut_ = true;
  asio::co_spawn(executor_, signOutFlow(), asio::detached);
}

Task<void> App::signOutFlow() {
  auto& s = *services_;
  // The server is told first because logoutLocal clears the token this call needs. Its result is
  // ignored: signing out locally must work offline or when the server refuses.
  if (s.sessions->session() && online_)
    (void)co_await s.api.logout(std::string(s.sessions->token()));
  // On a database failure the session remains, so the user is still signed in after the rerender.
  if (auto out = co_await s.sessions->logoutLocal(); !out)
    std::cerr << "ORP Tamuri Desktop: " << out.error().message << '\n';
  signingOut_ = false;
  requestRerender();
}

bool App::onUpdateAction(const PageEvent& event, std::vector<Effect>& effects) {
  if (!update_) return false;
  if (event.action == kUpdateLaterAction) {
    // A locking update cannot be put off: the action counts as handled, but the notice stays.
    if (updateLocks(*update_, currentPlatform())) return true;
    // The version is remembered only for an optional update, so a required one put off now is not
    // recorded as dismissed. This must precede the reset, which destroys the version.
    if (!update_->required)
      (void)services_->prefs->set(store::kPrefUpdateDismissed, update_->version);
    update_.reset();
  } else if (event.action == kUpdateDownloadAction) {
    effects.push_back(Effect::openExternal(installerAddress(*update_, currentPlatform())));
  } else {
    return false;
  }
  return true;
}

Task<void> App::fetchBranding() {
  auto branding = co_await services_->api.branding();
  // An answer that arrives after the login screen was left is dropped, since login_ has been reset
  // by then.
  if (branding && currentScreen_ == Screen::Login) {
    login_.branding = std::move(*branding);
    requestRerender();
  }
}

Task<void> App::checkForUpdate() {
  if (!online_) co_return;
  const auto base = api::downloadBaseUrl();
  auto client = std::make_unique<api::HttpClient>(base);
  auto file = co_await client->jsonRequest(kVersionFilePath);
  // Tested after the await because hiding the shell clears update_; a late answer would otherwise
  // bring the notice back on the login screen.
  if (!file || file->bodyNotJson || !shellShown_) co_return;
  const auto dismissed = services_->prefs->get(store::kPrefUpdateDismissed).value_or("");
  auto update =
      updateFromVersionFile(file->body, {ORP_APP_VERSION, kInstalledBuildNumber}, dismissed, base);
  if (!update) co_return;
  update_ = std::move(update);
  requestRerender();
}

// ---------------------------------------------------------------------------------------------
// Rendering

SessionView App::sessionView() const {
  const auto& sessions = *services_->sessions;
  return {.hydrating = sessions.hydrating(),
          .hasSession = sessions.session() != nullptr,
          .online = online_,
          .offlineAuthAllowed = sessions.canUseOfflineAuth(),
          .hasYear = hasSelectedYear(sessions.session())};
}

// The order matters: an error hides everything, the loading text covers boot, and the wizard
// precedes the routes.
PageReply App::render(const PageEvent& event) {
  if (fatalError_) return {startupErrorScreen(*fatalError_), {}};
  if (!booted_ || checking_)
    return {fullWindowText("Chargement...", "orp-fullscreen-text orp-bold"), {}};
  if (!wizardDone_) {
    // Having no screen drops any login or year form and hides the shell, as leaving for another
    // screen would.
    enterScreen(std::nullopt);
    return {renderWizard(wizardStep_), {}};
  }
  return renderRoutes(event);
}

PageReply App::renderRoutes(const PageEvent& event) {
  static const char* kHydratingText = "Chargement de ORP Tamuri Desktop...";
  if (!services_->ready())
    return {fullWindowText(kHydratingText, "orp-fullscreen-text orp-slate"), {}};
  std::string path = event.path;
  PageReply reply;
  // A flow's redirect is repeated until the page arrives there: a reply may be dropped as stale.
  if (pendingRedirect_ && *pendingRedirect_ == path) pendingRedirect_.reset();
  // The target is rendered at once in place of the path the page asked for, with the redirect
  // effect sent along.
  if (pendingRedirect_) {
    path = *pendingRedirect_;
    reply.effects.push_back(Effect::redirect(path));
  }
  // A redirect is followed here at once (the page then asks for the same screen again).
  for (int hop = 0; hop < 3; ++hop) {
    // The guards are asked again for each new path, and each refusal adds its redirect to the
    // reply. Three refusals in a row end in the loading text, so guards that point at each other
    // cannot loop forever.
    const auto decision = decideRoute(path, sessionView(), services_->sessions->session());
    if (decision.outcome == GuardOutcome::Show) {
      reply.html = renderScreen(*decision.route);
      return reply;
    }
    if (decision.outcome == GuardOutcome::Loading) {
      const auto route = resolveRoute(path);
      // The year screen stays blank while the session is being restored; other paths show the
      // loading text.
      const bool yearRoute = route && route->spec->screen == Screen::Year;
      reply.html =
          yearRoute ? Html() : fullWindowText(kHydratingText, "orp-fullscreen-text orp-slate");
      return reply;
    }
    path = std::string(redirectTarget(decision.outcome));
    reply.effects.push_back(Effect::redirect(path));
  }
  reply.html = fullWindowText(kHydratingText, "orp-fullscreen-text orp-slate");
  return reply;
}

void App::enterScreen(std::optional<Screen> screen) {
  // Rendering the same screen again must keep what was typed, so state is reset only on a real
  // change.
  if (screen == currentScreen_) return;
  // Leaving also removes the typed password from memory held in the form, and lets the next visit
  // request the branding again.
  if (currentScreen_ == Screen::Login) login_ = {};
  if (currentScreen_ == Screen::Year) year_ = {};
  currentScreen_ = screen;
  if (screen == Screen::Year) {
    const auto id = sessionText(services_->sessions->session(), "year", "id");
    // The session's current year is preselected, so continuing without a click keeps it.
    if (!id.empty()) year_.chosenId = id;
  }
  const bool signedIn = screen && *screen != Screen::Login && *screen != Screen::Year;
  setShellShown(signedIn);
}

void App::setShellShown(bool shown) {
  if (!services_ || !services_->ready() || shown == shellShown_) return;
  // Updated before the calls below because checkForUpdate drops its result unless the shell is
  // shown.
  shellShown_ = shown;
  if (shown) {
    services_->engine->signedInScreenShown(online_);
    asio::co_spawn(executor_, checkForUpdate(), asio::detached);
  } else {
    services_->engine->signedInScreenHidden();
    update_.reset();
  }
}

Html App::renderScreen(const ResolvedRoute& route) {
  // Must run before the switch: it resets the form state that the cases then read, including
  // brandingRequested.
  enterScreen(route.spec->screen);
  switch (route.spec->screen) {
    case Screen::Login:
      if (!login_.brandingRequested) {
        // Set before spawning, so rerenders during the request do not start another one.
        login_.brandingRequested = true;
        asio::co_spawn(executor_, fetchBranding(), asio::detached);
      }
      return renderLoginScreen(login_);
    case Screen::Year:
      return renderYearScreen({services_->sessions->session(), &year_});
    default:
      return renderSignedIn(route);
  }
}

Html App::renderSignedIn(const ResolvedRoute& route) {
  const auto& s = *services_;
  const auto* session = s.sessions->session();
  const auto& sync = s.syncState->value();
  Html content = route.spec->screen == Screen::Home
                     ? renderDashboard(session, s.catalog->catalog(), sync)
                     : placeholderScreen(*route.spec);
  // Without a finished sync the empty text makes formatDateTime return "Jamais", giving "Dernière
  // synchronisation : Jamais".
  LayoutView view{.session = session,
                  .sync = sync,
                  .sidebarCollapsed = sidebarCollapsed_,
                  .currentPattern = std::string(route.spec->pattern),
                  .lastSyncText = "Dernière synchronisation : " +
                                  session::formatDateTime(sync.lastSyncAt.value_or(""))};
  return renderShell(view, content, renderOverlays());
}

// The sync window and the refresh loader are called on every render and receive the sync state
// themselves; the update notice is added only while update_ is set.
Html App::renderOverlays() const {
  const auto& s = *services_;
  const auto& sync = s.syncState->value();
  Html h = renderSyncWindow(sync);
  if (update_) h.append(renderUpdateNotice(*update_, currentPlatform()));
  h.append(renderRefreshLoader(sync, session::brandingOf(s.sessions->session())));
  return h;
}

}  // namespace orp::shell
