#pragma once
// A screen over real stores: a schema-initialised database, the session and catalog stores, and
// a context that records where the screen sent the page. Screens are driven by posting the page
// events the browser would send.
#include "session/session_store.hpp"
#include "shell/boot.hpp"
#include "shell/screen.hpp"
#include "store/catalog_store.hpp"
#include "store/store_fixture.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orp::testing {

class FakeScreenContext : public shell::ScreenContext {
 public:
  FakeScreenContext(Executor executor, shell::Services& services)
      : executor_(std::move(executor)), services_(services) {}
  Executor executor() const override { return executor_; }
  shell::Services& services() const override { return services_; }
  bool online() const override { return isOnline; }
  const shell::RouteParams& params() const override { return routeParams; }
  void requestRerender() override {}
  void redirect(std::string path) override { redirects.push_back(std::move(path)); }
  // Effects sent from background work, for the context that delivers them with the next reply.
  void emit(web::Effect effect) override { emitted.push_back(std::move(effect)); }

  bool isOnline = false;
  shell::RouteParams routeParams;
  std::vector<std::string> redirects;
  std::vector<web::Effect> emitted;

 private:
  Executor executor_;
  shell::Services& services_;
};

class ScreenFixture : public store::testing::StoreFixture {
 protected:
  // Opens the stores with this session (its token included) and catalog document.
  void openStores(const boost::json::object& sessionRecord, boost::json::object catalog) {
    services.sessions = std::make_unique<session::SessionStore>(*db, credentials);
    ASSERT_TRUE(run(services.sessions->setSession(sessionRecord)));
    auto* sessions = services.sessions.get();
    services.catalog = std::make_unique<store::CatalogStore>(
        io.get_executor(), db, [sessions] { return sessions->session(); });
    ASSERT_TRUE(run(services.catalog->hydrateCatalog()));
    ASSERT_TRUE(run(services.catalog->setCatalog(std::move(catalog))));
  }

  // Lets the work a screen launched run to its end.
  void settle() {
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    io.restart();
  }

  static web::PageEvent action(std::string name, boost::json::object fields = {},
                               boost::json::object args = {}) {
    web::PageEvent event;
    event.kind = web::PageEvent::Kind::Action;
    event.action = std::move(name);
    event.fields = std::move(fields);
    event.args = std::move(args);
    return event;
  }

  session::CredentialStore credentials{session::CredentialStore::Backend::MemoryOnly};
  shell::Services services;
  FakeScreenContext ctx{io.get_executor(), services};
};

}  // namespace orp::testing
