/*
 * Creates the stores the interface works with, then runs the start steps on them in a fixed order.
 * Opening comes first because the steps use the objects it creates. A failure in either stage is
 * logged and recorded in `startFailure`, and the services are handed back all the same. The
 * catalog document is read by a separate call, which records its failure in the same way.
 */
#include "shell/boot.hpp"

#include "core/paths.hpp"
#include "store/schema.hpp"

#include <iostream>

namespace orp::shell {

namespace {

void logBootFailure(const Error& error) {
  std::cerr << kBootFailureLine << ' ' << error.message << '\n';
}

Result<std::filesystem::path> configFolder(const BootOptions& options) {
  if (options.configDir.empty()) return ensureConfigDir();
  std::error_code ec;
  std::filesystem::create_directories(options.configDir, ec);
  if (ec) return makeError("Couldn't create app config dir");
  return options.configDir;
}

// The stores need an open database and preferences file; without them nothing is constructed.
Result<void> openStores(Services& services, Executor executor, const BootOptions& options,
                        std::filesystem::path& databaseFile) {
  auto folder = configFolder(options);
  if (!folder) return folder.error();
  // Set before the open, so that a failure from here on can name the file. When the folder itself
  // fails, the path stays empty.
  databaseFile = *folder / kDatabaseFileName;
  auto db = store::Database::open(databaseFile);
  if (!db) return db.error();
  auto prefs = store::Preferences::load(*folder / "preferences.json");
  if (!prefs) return prefs.error();
  // Both opened values are checked before `services` is touched: a failed open leaves every store
  // null and ready() false.
  services.db = std::move(*db);
  services.prefs.emplace(std::move(*prefs));
  services.sessions = std::make_unique<session::SessionStore>(*services.db, services.credentials,
                                                              options.sessionClock);
  // The callbacks hold raw pointers to objects that `services` owns, so a store must not be
  // replaced while a later one still uses it.
  auto* sessions = services.sessions.get();
  services.catalog = std::make_unique<store::CatalogStore>(
      executor, services.db, [sessions] { return sessions->session(); });
  services.outbox = std::make_unique<store::Outbox>(services.db);
  auto* outbox = services.outbox.get();
  services.syncState = std::make_unique<sync::SyncState>(
      *services.prefs, [outbox] { return outbox->countWaiting(); }, options.online);
  // Built last, since it takes references to the stores above and ready() tests this pointer
  // alone.
  services.engine = std::make_unique<sync::SyncEngine>(executor, *services.syncState, *sessions,
                                                       *services.catalog, *outbox, services.api);
  return {};
}

Task<Result<void>> runBootSteps(Services& services) {
  if (auto schema = co_await store::initSchema(*services.db); !schema) co_return schema.error();
  if (auto session = co_await services.sessions->hydrate(); !session) co_return session.error();
  // Restoring a session already asked the keyring; without one, ask now so that the sign-in
  // screen can warn before the sign-in that the token will not be kept.
  if (!services.sessions->session()) co_await services.credentials.probe();
  // The document itself is read after the first screen (loadCatalog): home needs only this.
  if (auto summary = co_await services.catalog->readSummary(); !summary) co_return summary.error();
  if (auto pending = co_await services.syncState->refreshPending(); !pending)
    co_return pending.error();
  co_return Result<void>{};
}

}  // namespace

// Needs the stores: `catalog` is dereferenced without a test, so call it only when ready() holds.
Task<Result<void>> loadCatalog(Services& services) {
  auto loaded = co_await services.catalog->hydrateCatalog();
  if (!loaded) {
    logBootFailure(loaded.error());
    services.startFailure = StartFailure{loaded.error().message, services.databaseFile};
  }
  co_return loaded;
}

Task<std::unique_ptr<Services>> bootServices(Executor executor, BootOptions options) {
  auto services = std::make_unique<Services>();
  std::filesystem::path databaseFile;
  if (auto opened = openStores(*services, executor, options, databaseFile); !opened) {
    logBootFailure(opened.error());
    services->startFailure = StartFailure{opened.error().message, databaseFile};
    co_return services;
  }
  services->databaseFile = databaseFile;
  // After a failing step the stores still exist and ready() is true, so `startFailure` has to be
  // tested as well.
  if (auto steps = co_await runBootSteps(*services); !steps) {
    logBootFailure(steps.error());
    services->startFailure = StartFailure{steps.error().message, databaseFile};
  }
  co_return services;
}

}  // namespace orp::shell
