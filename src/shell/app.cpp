#include "shell/app.hpp"

#include "web/host_commands.hpp"

#include <iostream>

namespace orp::shell {

using web::Html;
using web::PageEvent;
using web::PageReply;

Html startupErrorScreen(std::string_view message) {
  Html h;
  h.open("div", {{"class", "orp-startup-error"}});
  h.element("h1", "Impossible de lancer Desktop");
  h.element("p", "Rechargez la page. Si le problème continue, copiez le message ci-dessous.");
  h.element("pre", message);
  h.close("div");
  return h;
}

App::App(Executor executor) : executor_(std::move(executor)) {}

void App::startWizardCheck() {
  if (checkStarted_) return;
  checkStarted_ = true;
  asio::co_spawn(
      executor_,
      [this]() -> Task<void> {
        auto first = web::isFirstInstall();
        if (first) {
          wizardDone_ = !*first;
        } else {
          std::cerr << "Erreur lors de la vérification du wizard: " << first.error().message << '\n';
          wizardDone_ = false;
        }
        checking_ = false;
        rerenderRequested.emit();
        co_return;
      },
      asio::detached);
}

Task<PageReply> App::handle(PageEvent event) {
  online_ = event.online;
  try {
    if (event.kind == PageEvent::Kind::Action && event.action == "wizard-finish") {
      if (auto done = web::completeWizard(); !done)
        std::cerr << "Erreur lors de la fin du wizard: " << done.error().message << '\n';
      wizardDone_ = true;
    }
    if (event.kind == PageEvent::Kind::Action && event.action == "probe-input") {
      auto* value = event.fields.if_contains("probe");
      probeText_ = value && value->is_string() ? std::string(value->as_string()) : "";
    }
    co_return co_await render(event);
  } catch (const std::exception& e) {
    co_return PageReply{startupErrorScreen(e.what()), {}};
  }
}

Task<PageReply> App::render(const PageEvent& event) {
  PageReply reply;
  if (checking_) {
    startWizardCheck();
    reply.html.element("div", {{"class", "orp-fullscreen-text orp-bold"}}, "Chargement...");
    co_return reply;
  }
  if (!wizardDone_) {
    reply.html.open("div", {{"class", "orp-wizard"}, {"id", "wizard"}});
    reply.html.element("h1", "Bienvenue dans ORP Tamuri Desktop");
    reply.html.element("button", {{"id", "wizard-finish"}, {"data-action", "wizard-finish"}},
                       "Terminer");
    reply.html.close("div");
    co_return reply;
  }
  reply.html = renderRoutes(event);
  co_return reply;
}

Html App::renderRoutes(const PageEvent& event) {
  Html h;
  h.open("main", {{"class", "orp-placeholder"}, {"id", "routes"}});
  h.element("h1", {{"id", "route-path"}}, event.path);
  h.empty("input", {{"id", "probe"}, {"name", "probe"}, {"type", "text"}, {"value", probeText_},
                    {"data-input", "probe-input"}, {"autocomplete", "off"}});
  h.element("p", {{"id", "probe-echo"}}, probeText_);
  h.close("main");
  return h;
}

}  // namespace orp::shell
