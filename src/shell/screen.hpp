#pragma once
// A screen owns its state and its actions. The application creates one when its route is
// entered and destroys it when the route is left; in between the screen renders from its own
// state and the read-only context, handles the actions addressed to it and may start background
// work that ends quietly once the screen is gone.
//
// The smallest real screen to copy is the dashboard (shell/dashboard.hpp): one class, a
// render() that reads the catalog through the context, no action of its own. A new screen is a
// file pair in its subsystem's folder plus one line of the route table (app/route_table.cpp).
#include "core/async.hpp"
#include "core/result.hpp"
#include "web/html.hpp"
#include "web/page.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orp::shell {

struct Services;

using RouteParams = std::map<std::string, std::string, std::less<>>;

// What a shown screen reads and drives. The application object implements it and outlives every
// screen, so a screen may keep a reference to it for as long as it lives.
class ScreenContext {
 public:
  virtual ~ScreenContext() = default;
  virtual Executor executor() const = 0;
  // The stores, the sync engine and the API, once boot has ended (the stores may be missing
  // when the database could not be opened: see Services::ready).
  virtual Services& services() const = 0;
  // navigator.onLine as the page last reported it.
  virtual bool online() const = 0;
  // The parameters of the route being shown (":id" and the like).
  virtual const RouteParams& params() const = 0;
  // Asks the page to fetch the current screen again (coalesced within one turn of the loop).
  virtual void requestRerender() = 0;
  // Sends the page to another route: with the reply to the event being handled, or with the next
  // reply when called from background work.
  virtual void redirect(std::string path) = 0;
  // Sends an effect (a print, a download, an alert…) from background work: it goes with the next
  // reply to the page, once, and is dropped if the screen is left before that reply. An action's
  // own effects go in the vector it is given instead.
  virtual void emit(web::Effect effect) = 0;
  // Says that what the user asked for was done ("Paiement de 10 000 FC enregistré."), without
  // blocking anything: the layout shows the sentence for a few seconds in a region that screen
  // readers announce (role="status"), also after a redirect to another screen; a newer one
  // replaces it. Outside the main layout (sign-in, wizard) nothing is shown.
  virtual void notify(std::string text) {}
};

class Screen {
 public:
  Screen() = default;
  virtual ~Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Called once, right after the screen was created for its route and before its first render.
  virtual void entered(ScreenContext& ctx) {}
  virtual web::Html render(ScreenContext& ctx) = 0;
  // Returns false when the action is not this screen's; it is then ignored.
  virtual bool onAction(const web::PageEvent& event, ScreenContext& ctx,
                        std::vector<web::Effect>& effects) {
    return false;
  }

 protected:
  // Runs `work` on the core loop, then `then(result)` only if this screen is still shown, then
  // asks for a re-render. `work` must take its inputs by value and never touch the screen: the
  // screen may be destroyed while it waits. `then` may use `this`.
  template <class T, class Then>
  void launch(ScreenContext& ctx, Task<T> work, Then then) {
    asio::co_spawn(ctx.executor(), finish<T>(std::move(work), alive_, std::move(then), &ctx),
                   asio::detached);
  }

 private:
  template <class T, class Then>
  static Task<void> finish(Task<T> work, std::weak_ptr<void> alive, Then then, ScreenContext* ctx) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      if (alive.expired()) co_return;
      then();
    } else {
      T result = co_await std::move(work);
      if (alive.expired()) co_return;
      then(std::move(result));
    }
    ctx->requestRerender();
  }

  std::shared_ptr<void> alive_ = std::make_shared<char>();
};

// Says, in an alert, why the store refused a change before writing anything (the record left the
// catalog, it has no id). A write that failed and was undone is said by the application for
// every screen, even one already left, so it is not said again here.
void sayIfRefused(ScreenContext& ctx, const Result<void>& done);

using ScreenFactory = std::unique_ptr<Screen> (*)();

template <class S>
std::unique_ptr<Screen> makeScreen() {
  return std::make_unique<S>();
}

}  // namespace orp::shell
