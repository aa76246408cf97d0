#pragma once
// The application object: it only routes. Each page event goes route → guards → the screen
// instance of that route (kept while the route stays, replaced when it changes) → its HTML inside
// the main layout with its overlays. Actions reach the wizard, the layout or the current screen;
// none of them is handled here.
#include "app/route_table.hpp"
#include "catalog/records.hpp"
#include "core/async.hpp"
#include "shell/boot.hpp"
#include "shell/routes.hpp"
#include "shell/screen.hpp"
#include "shell/shell_frame.hpp"
#include "shell/start_problem_screen.hpp"
#include "shell/wizard.hpp"
#include "web/page.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::app {

class App : public web::PageHandler, private shell::ScreenContext {
 public:
  // Starts the boot at once; the first screens show "Chargement..." until it has ended. Tests may
  // give their own routes; the router must outlive the application.
  explicit App(Executor executor, shell::BootOptions options = {},
               const shell::Router& router = appRouter());
  ~App() override;

  Task<web::PageReply> handle(web::PageEvent event) override;
  void windowVisibilityChanged(bool visible) override;
  // The photos kept in the students' records, to someone signed in.
  std::optional<web::SchemeResponse> file(std::string_view path) override;
  void cameraFrame(web::CameraFrame frame) override;

 private:
  // ScreenContext
  Executor executor() const override { return executor_; }
  shell::Services& services() const override { return *services_; }
  bool online() const override { return online_; }
  const shell::RouteParams& params() const override { return params_; }
  void requestRerender() override;
  void redirect(std::string path) override { pendingRedirect_ = std::move(path); }
  void emit(web::Effect effect) override;
  void notify(std::string text) override;

  Task<void> boot();
  // The catalog document, read once the first screen is shown.
  Task<void> loadCatalog();
  // Closes the stores and boots again, after setting the database aside when asked.
  Task<void> restart(bool setAside);
  void onStartProblemAction(const web::PageEvent& event, std::vector<web::Effect>& effects);
  void subscribeToStores();
  void onSessionOrCatalogChanged();
  void noteOnline(bool online);
  void resetOnReload(const web::PageEvent& event);

  void onAction(const web::PageEvent& event, std::vector<web::Effect>& effects);
  bool showsRouteOf(std::string_view path) const;
  // The shown screen's record got another id (a sync gave a record created here the server's
  // id): the route takes the new id, the screen stays with its state.
  void followRouteRecord();
  // Whether the route names a record of a list the catalog holds now.
  bool routeNamesRecord() const;
  // Notes the uuid of the record the route's id names; false when no record has that id.
  bool learnRouteRecord();
  // The list of the route's record (routeNamesRecord must hold).
  catalog::Records<catalog::Record> routeRecords() const;
  // The path an event names, with the route's former id replaced by the one it follows.
  std::string followedPath(const std::string& path) const;

  web::PageReply render(const web::PageEvent& event);
  web::PageReply renderRoutes(const web::PageEvent& event);
  web::Html renderRoute(shell::ResolvedRoute route);
  void enter(shell::ResolvedRoute route);
  void leaveScreen();
  shell::SessionView sessionView() const;
  // Whether the guards still show the route at that path to the session as it is now.
  bool stillAllowed(std::string_view path) const;

  Executor executor_;
  shell::BootOptions options_;
  const shell::Router& router_;
  std::unique_ptr<shell::Services> services_;
  bool booted_ = false;
  // Ends with the application: background work of its own finds it gone.
  std::shared_ptr<void> alive_ = std::make_shared<char>();
  std::vector<std::shared_ptr<void>> subscriptions_;
  bool rerenderPosted_ = false;
  // Something the page shows changed since the last reply: a push is owed, unless a reply (to
  // the action that made the change, say) is rendered first.
  bool shownStale_ = false;
  bool paintReported_ = false;  // the start trace asks the page once
  bool online_ = true;
  bool windowVisible_ = true;
  std::optional<std::string> fatalError_;
  std::optional<std::string> pendingRedirect_;
  // Effects sent by the current screen's background work, for the next reply that shows it.
  std::vector<web::Effect> pendingEffects_;
  // Alerts for the next reply whatever it shows: a change undone must be said even when the
  // screen that made it was left.
  std::vector<web::Effect> pendingAlerts_;

  std::unique_ptr<shell::WizardScreen> wizard_;              // until the introduction was finished
  std::unique_ptr<shell::StartProblemScreen> startProblem_;  // the local data could not be opened
  std::optional<std::string> setAsideError_;
  shell::ShellFrame frame_;
  const shell::RouteSpec* route_ = nullptr;  // the route of screen_
  shell::RouteParams params_;
  std::string routeRecordUuid_;                     // the uuid of the record params_ names
  std::optional<shell::RouteParams> formerParams_;  // before the record was followed
  std::unique_ptr<shell::Screen> screen_;

  std::string lastYearId_;
  bool lastCatalogLoaded_ = false;
};

// The full-window page shown when rendering failed.
web::Html startupErrorScreen(std::string_view message);

}  // namespace orp::app
