#include "app/app.hpp"

#include "catalog/records.hpp"
#include "core/heap.hpp"
#include "shell/placeholder_screen.hpp"
#include "shell/session_fields.hpp"
#include "store/catalog_store.hpp"
#include "store/database_file.hpp"
#include "students/photo.hpp"
#include "students/quick_find_dialog.hpp"
#include "web/host_commands.hpp"
#include "web/router.hpp"

#include <ctime>
#include <iostream>
#include <iterator>
#include <utility>

namespace orp::app {

namespace json = boost::json;

using shell::GuardOutcome;
using shell::RouteKind;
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

constexpr const char* kHydratingText = "Chargement de ORP Tamuri Desktop...";

Html fullWindowText(std::string_view text, const char* cssClass) {
  Html h;
  h.element("div", {{"class", cssClass}, {"id", "loading"}}, text);
  return h;
}

// The local date and time as a file name may carry it: 2026-12-15-124500.
std::string fileStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
  return text;
}

Html hydratingText() {
  return fullWindowText(kHydratingText, "orp-fullscreen-text orp-slate");
}

Html catalogLoadingText() {
  Html h;
  h.element("div",
            {{"class", "orp-catalog-loading"}, {"id", "catalog-loading"}, {"role", "status"}},
            "Chargement…");
  return h;
}

}  // namespace

App::App(Executor executor, shell::BootOptions options, const shell::Router& router)
    : executor_(std::move(executor)), options_(std::move(options)), router_(router) {
  frame_.addOverlay(std::make_unique<students::QuickFindDialog>(router_, options_.scanTestFrame));
  asio::co_spawn(executor_, boot(), asio::detached);
}

App::~App() = default;

// ---------------------------------------------------------------------------------------------
// Boot and store notifications

Task<void> App::boot() {
  services_ = co_await shell::bootServices(executor_, options_);
  if (!shell::wizardCompleted(*services_)) wizard_ = std::make_unique<shell::WizardScreen>();
  if (services_->startFailure) {
    startProblem_ = std::make_unique<shell::StartProblemScreen>(*services_->startFailure);
    if (setAsideError_) startProblem_->setAsideFailed(*std::exchange(setAsideError_, std::nullopt));
    booted_ = true;
    requestRerender();
    co_return;
  }
  booted_ = true;
  if (options_.traceStart) std::cerr << web::kStartTracePrefix << "core ready" << std::endl;
  if (services_->ready()) services_->engine->setWindowVisible(windowVisible_);
  subscribeToStores();
  requestRerender();
  if (services_->ready()) asio::co_spawn(executor_, loadCatalog(), asio::detached);
}

Task<void> App::loadCatalog() {
  const std::weak_ptr<void> alive = alive_;
  auto* services = services_.get();
  // Posted first: the page's first request for a screen, answered from the summary, goes before
  // the tens of milliseconds the core spends taking the parsed document.
  co_await asio::post(executor_, asio::use_awaitable);
  const auto loaded = co_await shell::loadCatalog(*services);
  if (alive.expired() || services_.get() != services) co_return;
  if (options_.traceStart) std::cerr << web::kStartTracePrefix << "catalog loaded" << std::endl;
  if (loaded) co_return;
  // As when a boot step fails: the page says what is wrong with the local data.
  subscriptions_.clear();
  leaveScreen();
  startProblem_ = std::make_unique<shell::StartProblemScreen>(*services_->startFailure);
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
  subscriptions_.push_back(
      services_->catalog->writePath().reverted().subscribe([this](const Error& error) {
        pendingAlerts_.push_back(Effect::alert(store::notSavedMessage(error)));
        requestRerender();
      }));
  lastYearId_ = shell::yearId(services_->sessions->session());
  lastCatalogLoaded_ = services_->catalog->loaded();
}

void App::onSessionOrCatalogChanged() {
  const auto yearId = shell::yearId(services_->sessions->session());
  const bool loaded = services_->catalog->loaded();
  const bool yearChanged = yearId != lastYearId_;
  const bool becameLoaded = loaded && !lastCatalogLoaded_;
  lastYearId_ = yearId;
  lastCatalogLoaded_ = loaded;
  if (frame_.shown() && yearChanged) services_->engine->selectedYearChanged();
  if (frame_.shown() && becameLoaded) services_->engine->catalogLoaded();
  requestRerender();
}

// Many store changes in one turn of the loop make one request for the current screen, and a
// change that a reply has shown since (an action's own change, shown by the click's reply) makes
// none: an action costs its reply plus one render when its background work ends.
void App::requestRerender() {
  shownStale_ = true;
  if (rerenderPosted_) return;
  rerenderPosted_ = true;
  asio::post(executor_, [this] {
    rerenderPosted_ = false;
    if (shownStale_) rerenderRequested.emit();
  });
}

void App::emit(Effect effect) {
  pendingEffects_.push_back(std::move(effect));
  requestRerender();
}

void App::notify(std::string text) {
  if (frame_.shown()) frame_.notify(std::move(text), *this);
}

void App::noteOnline(bool online) {
  online_ = online;
  if (!services_ || !services_->ready()) return;
  if (services_->syncState->value().online != online) services_->engine->setOnline(online);
}

// Frames go to the layout's dialogs only while one of its screens is shown.
void App::cameraFrame(web::CameraFrame frame) {
  if (fatalError_ || !booted_ || wizard_ || startProblem_ || !services_->ready()) return;
  if (frame_.shown()) frame_.cameraFrame(frame, *this);
}

void App::windowVisibilityChanged(bool visible) {
  windowVisible_ = visible;
  if (services_ && services_->ready()) services_->engine->setWindowVisible(visible);
}

// A page that was loaded again starts its first request over at 1.
void App::resetOnReload(const PageEvent& event) {
  if (event.seq != 1) return;
  fatalError_.reset();
  if (wizard_) wizard_->restart();
}

Task<void> App::restart(bool setAside) {
  const auto file =
      services_->startFailure ? services_->startFailure->databaseFile : std::filesystem::path();
  subscriptions_.clear();
  leaveScreen();
  startProblem_.reset();
  wizard_.reset();
  services_.reset();  // closes the database before its file is renamed
  if (setAside && !file.empty()) {
    auto moved = store::setDatabaseAside(file, fileStamp());
    if (moved)
      std::cerr << "ORP Tamuri Desktop: " << file.string() << " mis de côté sous "
                << moved->string() << '\n';
    else
      setAsideError_ = moved.error().message;
  }
  co_await boot();
}

// ---------------------------------------------------------------------------------------------
// Events

Task<PageReply> App::handle(PageEvent event) {
  resetOnReload(event);
  noteOnline(event.online);
  try {
    followRouteRecord();
    std::vector<Effect> effects;
    if (event.kind == PageEvent::Kind::Action) onAction(event, effects);
    auto reply = render(event);
    // The reply shows the current state; effects still waiting for their screen still need one.
    shownStale_ = !pendingEffects_.empty();
    effects.insert(effects.end(), reply.effects.begin(), reply.effects.end());
    std::move(pendingAlerts_.begin(), pendingAlerts_.end(), std::back_inserter(effects));
    pendingAlerts_.clear();
    reply.effects = std::move(effects);
    co_return reply;
  } catch (const std::exception& e) {
    fatalError_ = e.what();
  }
  co_return PageReply{startupErrorScreen(*fatalError_), {}};
}

// The wizard takes every action while it is shown; then the layout's own, then the screen's. An
// action sent from a page showing another route than the current screen's is ignored.
void App::onAction(const PageEvent& event, std::vector<Effect>& effects) {
  if (fatalError_ || !booted_) return;
  if (startProblem_) return onStartProblemAction(event, effects);
  if (wizard_) {
    wizard_->onAction(event, *this, effects);
    if (wizard_->finished()) wizard_.reset();
    return;
  }
  if (!services_->ready()) return;
  if (frame_.shown() && frame_.onAction(event, *this, effects)) return;
  // The guards are read again first: a session that has become unusable since the screen was
  // shown (the offline window over, the year or a permission gone) acts on nothing, and the
  // render that follows sends the page where the guards say.
  if (screen_ && showsRouteOf(event.path) && stillAllowed(event.path))
    screen_->onAction(event, *this, effects);
}

bool App::stillAllowed(std::string_view path) const {
  return shell::decideRoute(router_, path, sessionView(), services_->sessions->session()).outcome ==
         GuardOutcome::Show;
}

void App::onStartProblemAction(const PageEvent& event, std::vector<Effect>& effects) {
  startProblem_->onAction(event, *this, effects);
  const auto request = startProblem_->request();
  if (request == shell::StartProblemScreen::Request::None) return;
  booted_ = false;
  asio::co_spawn(executor_, restart(request == shell::StartProblemScreen::Request::SetAside),
                 asio::detached);
}

bool App::showsRouteOf(std::string_view path) const {
  const auto route = router_.resolve(path);
  return route && route->spec == route_ &&
         (route->params == params_ || (formerParams_ && route->params == *formerParams_));
}

bool App::routeNamesRecord() const {
  return screen_ && route_ && !route_->recordList.empty() && services_ && services_->ready() &&
         params_.contains("id");
}

catalog::Records<catalog::Record> App::routeRecords() const {
  return catalog::Catalog(services_->catalog->catalog())
      .records<catalog::Record>(route_->recordList);
}

bool App::learnRouteRecord() {
  if (!routeNamesRecord()) return false;
  const auto record = routeRecords().find(catalog::Id(params_.at("id")));
  if (!record) return false;
  if (auto uuid = record->uuid(); !uuid.empty()) routeRecordUuid_ = uuid;
  return true;
}

void App::followRouteRecord() {
  if (!routeNamesRecord() || learnRouteRecord() || routeRecordUuid_.empty()) return;
  // Only a record this screen has shown is followed: an address kept elsewhere with a former
  // id (a bookmark, the history) still finds nothing.
  const auto moved = routeRecords().findByUuid(routeRecordUuid_);
  if (!moved) return;
  auto movedId = moved->id().text();
  if (movedId.empty()) return;
  formerParams_ = params_;
  params_["id"] = std::move(movedId);
}

std::string App::followedPath(const std::string& path) const {
  if (!formerParams_ || !route_) return path;
  const auto route = router_.resolve(path);
  if (!route || route->spec != route_ || route->params != *formerParams_) return path;
  return web::fillPattern(route_->pattern, params_);
}

// ---------------------------------------------------------------------------------------------
// Rendering

shell::SessionView App::sessionView() const {
  const auto& sessions = *services_->sessions;
  return {.hydrating = sessions.hydrating(),
          .hasSession = sessions.session() != nullptr,
          .online = online_,
          .offlineAuthAllowed = sessions.canUseOfflineAuth(),
          .hasYear = shell::hasSelectedYear(sessions.session()),
          .signInAsked = sessions.signInAsked()};
}

PageReply App::render(const PageEvent& event) {
  if (fatalError_) return {startupErrorScreen(*fatalError_), {}};
  if (!booted_) return {fullWindowText("Chargement...", "orp-fullscreen-text orp-bold"), {}};
  if (startProblem_) return {startProblem_->render(*this), {}};
  if (wizard_) {
    leaveScreen();
    if (services_->ready()) frame_.setShown(false, *this);
    return {wizard_->render(*this), {}};
  }
  return renderRoutes(event);
}

PageReply App::renderRoutes(const PageEvent& event) {
  if (!services_->ready()) return {hydratingText(), {}};
  // A page still at the former id of the record it shows is sent to its new one.
  std::string path = followedPath(event.path);
  PageReply reply;
  // A flow's redirect is repeated until the page arrives there: a reply may be dropped as stale.
  if (pendingRedirect_ && *pendingRedirect_ == path) pendingRedirect_.reset();
  if (pendingRedirect_) path = *pendingRedirect_;
  // The page is sent to where the redirects end, once: each redirect it follows asks again.
  const auto landed = [&] {
    if (path != event.path) reply.effects.insert(reply.effects.begin(), Effect::redirect(path));
    return std::move(reply);
  };
  // A redirect is followed here at once (the page then asks for the same screen again).
  for (int hop = 0; hop < 3; ++hop) {
    auto decision =
        shell::decideRoute(router_, path, sessionView(), services_->sessions->session());
    if (decision.outcome == GuardOutcome::Show) {
      reply.html = renderRoute(std::move(*decision.route));
      // After the render: a screen just entered has dropped what the one it replaced had sent.
      std::move(pendingEffects_.begin(), pendingEffects_.end(), std::back_inserter(reply.effects));
      pendingEffects_.clear();
      if (options_.traceStart && !paintReported_) {
        paintReported_ = true;
        reply.effects.push_back(Effect::reportPainted(path));
      }
      return landed();
    }
    if (decision.outcome == GuardOutcome::Loading) {
      const auto route = router_.resolve(path);
      const bool yearRoute = route && route->spec->kind == RouteKind::Year;
      reply.html = yearRoute ? Html() : hydratingText();
      return landed();
    }
    path = std::string(shell::redirectTarget(decision.outcome));
  }
  reply.html = hydratingText();
  return landed();
}

Html App::renderRoute(shell::ResolvedRoute route) {
  // At start a screen that reads the catalog waits for the document; the layout says so.
  if (route.spec->kind == RouteKind::SignedIn && !route.spec->beforeCatalog &&
      !services_->catalog->loaded()) {
    leaveScreen();
    frame_.setShown(true, *this);
    return frame_.render(*this, *route.spec, catalogLoadingText());
  }
  if (route.spec != route_ || route.params != params_) enter(std::move(route));
  Html content = screen_->render(*this);
  if (route_->kind != RouteKind::SignedIn) return content;
  return frame_.render(*this, *route_, content);
}

// The screen of the route left is destroyed before the next one is created, so its background
// work finds it gone.
void App::enter(shell::ResolvedRoute route) {
  leaveScreen();
  route_ = route.spec;
  params_ = std::move(route.params);
  routeRecordUuid_.clear();
  formerParams_.reset();
  screen_ =
      route_->make ? route_->make() : std::make_unique<shell::PlaceholderScreen>(route_->title);
  frame_.setShown(route_->kind == RouteKind::SignedIn, *this);
  // Known from the start: a sync may renumber the record before the page sends anything more.
  learnRouteRecord();
  frame_.screenEntered();
  screen_->entered(*this);
}

std::optional<web::SchemeResponse> App::file(std::string_view path) {
  if (!path.starts_with(students::kStoredPhotoPath) || !services_ || !services_->ready() ||
      !services_->sessions->session())
    return std::nullopt;
  path.remove_prefix(students::kStoredPhotoPath.size());
  auto photo = students::storedPhoto(services_->catalog->catalog(), path);
  if (!photo) return std::nullopt;
  return web::SchemeResponse{200, std::move(photo->mimeType), std::move(photo->bytes), {}};
}

void App::leaveScreen() {
  screen_.reset();
  // The screen may have held an index of the whole school: what it freed goes back to the system.
  releaseFreedMemorySoon();
  pendingEffects_.clear();
  route_ = nullptr;
  params_.clear();
}

}  // namespace orp::app
