#pragma once
// The application core as the page sees it: boot, the root view with the wizard check, the
// routes behind their guards, and the signed-in shell with its overlays.
#include "core/async.hpp"
#include "shell/boot.hpp"
#include "shell/login_screen.hpp"
#include "shell/routes.hpp"
#include "shell/update_notice.hpp"
#include "shell/year_screen.hpp"
#include "web/page.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace orp::shell {

class App : public web::PageHandler {
 public:
  // Starts the boot at once; the first screens show "Chargement..." until it has ended.
  explicit App(Executor executor, BootOptions options = {});
  ~App() override;

  Task<web::PageReply> handle(web::PageEvent event) override;

 private:
  struct Rendered;

  Task<void> boot(BootOptions options);
  void subscribeToStores();
  void onSessionOrCatalogChanged();
  void requestRerender();
  void noteOnline(bool online);
  void resetOnReload(const web::PageEvent& event);

  // Actions
  void onAction(const web::PageEvent& event, std::vector<web::Effect>& effects);
  bool onWizardAction(const web::PageEvent& event);
  bool onLoginAction(const web::PageEvent& event, std::vector<web::Effect>& effects);
  bool onYearAction(const web::PageEvent& event);
  bool onLayoutAction(const web::PageEvent& event, std::vector<web::Effect>& effects);
  bool onUpdateAction(const web::PageEvent& event, std::vector<web::Effect>& effects);
  void finishWizard();
  void submitLogin(const boost::json::object& fields);
  void continueYear();
  void signOut();
  Task<void> loginFlow();
  Task<void> yearFlow(std::string yearId);
  Task<Result<void>> downloadYear(const session::SessionRecord& before,
                                  const boost::json::object& year);
  Task<void> fetchBranding();
  Task<void> checkForUpdate();
  Task<void> signOutFlow();

  // Rendering
  web::PageReply render(const web::PageEvent& event);
  web::PageReply renderRoutes(const web::PageEvent& event);
  web::Html renderScreen(const ResolvedRoute& route);
  web::Html renderSignedIn(const ResolvedRoute& route);
  web::Html renderOverlays() const;
  SessionView sessionView() const;
  void enterScreen(std::optional<Screen> screen);
  void setShellShown(bool shown);

  Executor executor_;
  std::unique_ptr<Services> services_;
  bool booted_ = false;
  std::vector<std::shared_ptr<void>> subscriptions_;
  bool rerenderPosted_ = false;
  bool online_ = true;

  // Root view
  bool checking_ = true;
  bool wizardDone_ = false;
  std::size_t wizardStep_ = 0;
  std::optional<std::string> fatalError_;

  // Screen states, reset when their screen is left
  std::optional<Screen> currentScreen_;
  LoginState login_;
  YearState year_;
  std::optional<std::string> pendingRedirect_;

  // Shell
  bool shellShown_ = false;
  bool sidebarCollapsed_ = false;
  std::string lastYearId_;
  bool lastCatalogLoaded_ = false;
  std::optional<AvailableUpdate> update_;
  bool signingOut_ = false;
};

// The full-window page shown when rendering failed.
web::Html startupErrorScreen(std::string_view message);

}  // namespace orp::shell
