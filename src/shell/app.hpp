#pragma once
// The application core as the page sees it: root view, wizard check and the routes.
#include "core/async.hpp"
#include "web/page.hpp"

#include <functional>
#include <optional>
#include <string>

namespace orp::shell {

class App : public web::PageHandler {
 public:
  explicit App(Executor executor);

  Task<web::PageReply> handle(web::PageEvent event) override;

 private:
  Task<web::PageReply> render(const web::PageEvent& event);
  void startWizardCheck();
  web::Html renderRoutes(const web::PageEvent& event);

  Executor executor_;
  bool checking_ = true;
  bool checkStarted_ = false;
  bool wizardDone_ = false;
  bool online_ = true;
  std::string probeText_;  // the placeholder screen's echo field
};

// The full-window page shown when rendering failed.
web::Html startupErrorScreen(std::string_view message);

}  // namespace orp::shell
