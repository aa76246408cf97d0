#pragma once
// Everything the screens read and drive, prepared at start in a fixed order: database and
// schema, the session, the catalog's summary (what home shows), the count of waiting changes;
// then, once the first screen is shown, the catalog document itself.
#include "api/desktop_api.hpp"
#include "api/http_client.hpp"
#include "core/async.hpp"
#include "session/credential_store.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/outbox.hpp"
#include "store/preferences.hpp"
#include "sync/sync_engine.hpp"
#include "sync/sync_state.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orp::shell {

inline constexpr const char* kDatabaseFileName = "orp_tamuri.db";
inline constexpr const char* kBootFailureLine =
    "ORP Tamuri Desktop: initialisation locale incomplète";

// Why the local data could not be opened at start, and the file concerned.
struct StartFailure {
  std::string message;
  std::filesystem::path databaseFile;
};

// Owned by the application; members are constructed in dependency order and destroyed in reverse.
struct Services {
  std::shared_ptr<store::Database> db;
  std::optional<store::Preferences> prefs;
  session::CredentialStore credentials;
  api::HttpClient http;
  api::DesktopApi api{http};
  std::unique_ptr<session::SessionStore> sessions;
  std::unique_ptr<store::CatalogStore> catalog;
  std::unique_ptr<store::Outbox> outbox;
  std::unique_ptr<sync::SyncState> syncState;
  std::unique_ptr<sync::SyncEngine> engine;
  // Set when the database or a boot step failed: the interface then says so instead of routing.
  std::optional<StartFailure> startFailure;
  std::filesystem::path databaseFile;

  // The stores exist (the database and the preferences could be opened).
  bool ready() const { return engine != nullptr; }
  // The signed-in session, or nullptr (also before the stores exist).
  const session::SessionRecord* session() const { return sessions ? sessions->session() : nullptr; }
};

struct BootOptions {
  // Where the database and the preferences live; the per-user configuration folder when empty.
  std::filesystem::path configDir;
  bool online = true;
  // Measuring the start (ORP_START_TRACE): say on stderr when the stores are ready and when the
  // first screen of a route has been painted.
  bool traceStart = false;
  // Tests only (ORP_SCAN_TEST_FRAME): every camera frame of a card scan is replaced by this
  // 8-bit PGM image, since WebKit's fake camera shows no card.
  std::filesystem::path scanTestFrame;
  // The session's clock (the offline window is counted with it); tests move it.
  store::Clock sessionClock = store::systemNowMs;
};

// Opens the stores and runs the boot steps; a failing step is logged with kBootFailureLine, the
// remaining steps are skipped and `startFailure` tells what went wrong. Never fails: the interface
// renders in every case.
Task<std::unique_ptr<Services>> bootServices(Executor executor, BootOptions options);

// The last boot step, run once the first screen is shown: reads the catalog document (tens of
// megabytes on a large school) with its journal. A failure is logged and kept as `startFailure`,
// as a failing boot step is. The screens that read the catalog say "Chargement…" meanwhile, and
// every change waits for it (CatalogStore::loadFinished).
Task<Result<void>> loadCatalog(Services& services);

}  // namespace orp::shell
