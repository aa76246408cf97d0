#include "sync/sync_engine.hpp"
#include "sync/year_download.hpp"

#include "api/desktop_api.hpp"
#include "api/error_messages.hpp"
#include "api/http_client.hpp"
#include "core/json_fields.hpp"
#include "session/credential_store.hpp"
#include "session/session_store.hpp"
#include "store/catalog_store.hpp"
#include "store/database.hpp"
#include "store/outbox.hpp"
#include "store/preferences.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"
#include "support/school_server_process.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace orp::sync {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using orp::testing::runTask;

// The year selected in the session and used for downloads. The server's own list of years must
// contain it, since the year download test looks it up there.
constexpr std::int64_t kYearId = 2;

// A downloaded document lives in the memory its answer was parsed into: moved from the answer
// into the store, never copied (a copy held the school twice and left it scattered in the heap).
bool inTheAnswersMemory(const json::object& document) {
  // A default storage_ptr stands for the default memory resource. A different address means the
  // document still uses the resource it was parsed with; a copy made with default storage would
  // give the same one.
  return document.storage().get() != json::storage_ptr().get();
}

// The whole client side of a sync over a real database file, against the reference server.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sizes matter to the tests: one of them expects more than 20 students after a download.
    server = std::make_unique<orp::testing::SchoolServerProcess>(
        std::vector<std::string>{"--seed", "7", "--students", "30", "--payments", "60"});
    db = store::Database::open(dir.path() / "orp_tamuri.db").value();
    ASSERT_TRUE(run(store::initSchema(*db)));
    credentials =
        std::make_unique<session::CredentialStore>(session::CredentialStore::Backend::MemoryOnly);
    sessions = std::make_unique<session::SessionStore>(*db, *credentials);
    // The store asks for the session each time through this callback, so it follows sign-in, a
    // change of year and sign-out without being rebuilt.
    catalog = std::make_unique<store::CatalogStore>(io.get_executor(), db,
                                                    [this] { return sessions->session(); });
    outbox = std::make_unique<store::Outbox>(db);
    prefs = std::make_unique<store::Preferences>(
        store::Preferences::load(dir.path() / "preferences.json").value());
    // The waiting count and the clock are callbacks as well. Through clockOffsetMs a test can make
    // the last download look older without sleeping.
    state = std::make_unique<SyncState>(
        *prefs, [this] { return outbox->countWaiting(); }, /*online=*/true,
        [this] { return session::systemNowMs() + clockOffsetMs; });
    http = std::make_unique<api::HttpClient>(server->baseUrl());
    desktop = std::make_unique<api::DesktopApi>(*http);
    engine = std::make_unique<SyncEngine>(io.get_executor(), *state, *sessions, *catalog, *outbox,
                                          *desktop);
    // Comes last because it uses the API client and all the stores. A fatal failure inside it
    // makes GoogleTest skip the test body.
    signIn();
  }

  void TearDown() override {
    // Work still on the loop, such as the delayed closing of the window, gets to finish while the
    // engine exists.
    settle();
    engine.reset();
  }

  template <class T>
  T run(Task<T> task) {
    return runTask(io, std::move(task));
  }

  // Runs the loop for at least `atLeast`, then until no run is in progress or about to start.
  void settle(std::chrono::milliseconds atLeast = 100ms) {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + 30s;
    int idleRounds = 0;
    // Five idle rounds in a row are needed, so a run about to start has time to begin and set the
    // count back to 0. atLeast prolongs the wait for timers that are not runs, and the 30 s limit
    // ends a loop that never becomes idle.
    while (std::chrono::steady_clock::now() < limit &&
           (idleRounds < 5 || std::chrono::steady_clock::now() - start < atLeast)) {
      // When run_for returns for lack of work the context counts as stopped, and without restart
      // the next call would return at once.
      io.restart();
      io.run_for(20ms);
      idleRounds = engine && engine->running() ? 0 : idleRounds + 1;
    }
  }

  void signIn() {
    auto answer = run(
        desktop->login({"direction@orp-tamuri.test", server->demoPassword(), "device-sync-test"}));
    ASSERT_TRUE(answer) << answer.error().message;
    // The record is put together by hand so that the selected year is kYearId in each test,
    // whatever the login answer contains.
    json::object record{{"token", answer->token},
                        {"user", answer->user},
                        {"school", answer->school},
                        {"branding", answer->branding ? *answer->branding : json::object()},
                        {"year", json::object{{"id", kYearId}, {"annee", "2025-2026"}}},
                        {"years", answer->years},
                        {"deviceUuid", answer->deviceUuid.value_or("device-sync-test")},
                        {"authenticatedAt", sessions->nowIso()}};
    ASSERT_TRUE(run(sessions->setSession(std::move(record))));
    ASSERT_TRUE(run(catalog->hydrateCatalog()));

    // A class the server knows, for the students the tests create.
    auto school = run(desktop->bootstrap(std::string(sessions->token()), kYearId));
    ASSERT_TRUE(school) << school.error().message;
    // This answer is only read for its first class; it is not put into the catalog store.
    for (const auto& c : school->body.at("catalog").at("classes").as_array()) {
      classe = c.as_object();
      break;
    }
    ASSERT_FALSE(classe.empty());
  }

  json::object studentFields(std::string nom) const {
    return {{"nom", std::move(nom)},
            {"postnom", "Test"},
            {"prenom", "Eleve"},
            {"sexe", "F"},
            {"section_id", classe.at("section_id")},
            {"classe_id", classe.at("id")}};
  }

  // A student created on the device while offline, so that no automatic run starts.
  json::object addStudentOffline(std::string nom) {
    engine->setOnline(false);
    auto student = run(catalog->addStudent(studentFields(std::move(nom))));
    // EXPECT and not ASSERT, because the function returns a value; after a failure the caller
    // receives an empty object.
    EXPECT_TRUE(student);
    // Going online starts a run only while a signed-in screen is reported as shown. These helpers
    // report none, so the change waits for the run that the test starts.
    engine->setOnline(true);
    return student ? *student : json::object();
  }

  // The pointer leads into the live catalog and holds only until the catalog changes, so tests
  // look a record up again after each run.
  const json::object* findIn(std::string_view list, std::string_view uuid) {
    for (const auto& v : catalog->catalog().at(list).as_array())
      if (fields::text(v.as_object(), "uuid") == uuid) return &v.as_object();
    return nullptr;
  }

  // Rows the server refused count too: a failed change stays in line until it is accepted.
  std::int64_t waiting() { return run(outbox->countWaiting()).value(); }

  void fault(orp::testing::ServerFault f) { ASSERT_TRUE(server->setFault(f)); }

  // What the server holds: the count of a list and, by uuid, one record (null when absent).
  json::object held(std::string_view list, std::string_view uuid = {}) {
    std::string target = "/__control/records?list=" + std::string(list);
    if (!uuid.empty()) target += "&uuid=" + std::string(uuid);
    const auto reply = server->request("GET", target);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body).as_object();
  }
  std::int64_t heldCount(std::string_view list) { return held(list).at("count").as_int64(); }

  // Members are destroyed in reverse order, so the io_context goes last, after the objects that
  // were given its executor.
  asio::io_context io;
  orp::testing::TempDir dir;
  std::unique_ptr<orp::testing::SchoolServerProcess> server;
  std::shared_ptr<store::Database> db;
  std::unique_ptr<session::CredentialStore> credentials;
  std::unique_ptr<session::SessionStore> sessions;
  std::unique_ptr<store::CatalogStore> catalog;
  std::unique_ptr<store::Outbox> outbox;
  std::unique_ptr<store::Preferences> prefs;
  std::unique_ptr<SyncState> state;
  std::unique_ptr<api::HttpClient> http;
  std::unique_ptr<api::DesktopApi> desktop;
  std::unique_ptr<SyncEngine> engine;
  json::object classe;
  std::int64_t clockOffsetMs = 0;  // moves the sync state's clock forward
};

TEST_F(EngineTest, ManualRunDownloadsTheSchoolAndClosesTheWindow) {
  const auto student = addStudentOffline("Kanku");
  std::vector<double> progress;
  // The state also signals changes of other fields, so only a progress value that differs from the
  // last one is kept.
  auto sub = state->changed().subscribe([&](const SyncSnapshot& s) {
    if (progress.empty() || progress.back() != s.progress) progress.push_back(s.progress);
  });
  run(engine->runManualSync());
  const auto& s = state->value();
  EXPECT_EQ(s.phase, Phase::Idle);
  EXPECT_EQ(s.progressLabel, "Synchronisation terminée.");
  EXPECT_FALSE(s.lastError);
  EXPECT_EQ(s.pending, 0);
  EXPECT_TRUE(s.lastSyncAt);
  // The exact list covers a run with one change to push and a full download, and shows that the
  // bar never moves back.
  EXPECT_EQ(progress, (std::vector<double>{0, 8, 18, 60, 62, 100}));
  EXPECT_GT(catalog->catalog().at("students").as_array().size(), 20u);
  EXPECT_TRUE(inTheAnswersMemory(catalog->catalog()));
  // The uuid is the one stable key here, since the push replaces the id. Ids from 1e12 upwards are
  // local, so a smaller one proves that the server's id came back.
  const auto* back = findIn("students", fields::text(student, "uuid"));
  ASSERT_NE(back, nullptr);
  EXPECT_LT(fields::numberOr0(*back, "id"), 1e12);
  EXPECT_TRUE(s.modalOpen);
  settle(900ms);  // the window closes 700 ms after a successful manual run
  EXPECT_FALSE(state->value().modalOpen);
}

// "Synchroniser" offline leaves the window open with its error; when the connection returns, the
// automatic run that ends well closes it, as a manual run's would be: it never stays up with
// nothing to close it.
TEST_F(EngineTest, AnAutomaticRunThatEndsWellClosesTheWindowAFailedManualOneLeftOpen) {
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "push only (recent download)" : "push and download");
    // With the last download set to this moment, the automatic run only pushes. In the first pass
    // no download has been recorded yet, so it does both; the progress label below tells which
    // path was taken.
    if (fresh) ASSERT_TRUE(state->markSynced());
    engine->setOnline(false);
    ASSERT_TRUE(run(catalog->addStudent(studentFields("Fenetre"))));
    run(engine->runManualSync());
    ASSERT_TRUE(state->value().modalOpen);
    ASSERT_EQ(state->value().lastError, kOfflineMessage);

    engine->setOnline(true);
    // The automatic run is started directly, so the test can wait for its end instead of for a
    // trigger.
    run(engine->runManualSync(SyncOptions::automaticRequest()));
    EXPECT_FALSE(state->value().lastError);
    EXPECT_EQ(state->value().phase, Phase::Idle);
    EXPECT_EQ(state->value().progressLabel,
              fresh ? "Modifications envoyées." : "Synchronisation terminée.");
    settle(900ms);
    EXPECT_FALSE(state->value().modalOpen);
    EXPECT_EQ(waiting(), 0);
  }
}

TEST_F(EngineTest, ThreeChangesDuringARunGiveExactlyOneFollowUp) {
  // The slow heartbeat keeps the first run open for 600 ms. The test looks in after 100 ms and
  // adds the three students while that run is still in progress.
  fault({.path = "/desktop/device/heartbeat", .delayMs = 600, .times = 1});
  // Spawned and not passed to run, which would return only after the whole sync had ended.
  asio::co_spawn(io, engine->runManualSync(), asio::detached);
  io.restart();
  io.run_for(100ms);
  ASSERT_TRUE(engine->running());
  for (const char* nom : {"Un", "Deux", "Trois"})
    ASSERT_TRUE(run(catalog->addStudent(studentFields(nom))));
  // The requests joined the run in progress instead of starting runs of their own.
  EXPECT_TRUE(engine->running());
  EXPECT_EQ(engine->runsStarted(), 1);
  settle();
  // The first run plus one follow-up: three requests made during a run are remembered as a single
  // one.
  EXPECT_EQ(engine->runsStarted(), 2);
  EXPECT_EQ(waiting(), 0);
  EXPECT_EQ(state->value().pending, 0);
}

TEST_F(EngineTest, QuietRunAfterARecentDownloadPushesAndRemapsIds) {
  ASSERT_TRUE(state->markSynced());
  // Two minutes later the download still counts as recent. The shift also makes the check on
  // lastSyncAt meaningful: had this run marked a new download, the time would differ from the one
  // saved below.
  clockOffsetMs = 2 * 60 * 1000;
  const auto lastSyncAt = state->value().lastSyncAt;
  const auto student = addStudentOffline("Local");
  const auto localId = fields::numberOr0(student, "id");
  ASSERT_GE(localId, 1e12);
  // addStudentOffline ends by going online again, so the payment needs its own offline stretch.
  engine->setOnline(false);
  auto payment = run(catalog->addPayment(
      json::object{{"eleve_id", student.at("id")}, {"montant", 2500}, {"frais", "Minerval"}}));
  ASSERT_TRUE(payment);
  engine->setOnline(true);
  ASSERT_EQ(waiting(), 2);

  run(engine->runManualSync(SyncOptions::automaticRequest()));
  const auto& s = state->value();
  EXPECT_EQ(s.progressLabel, "Modifications envoyées.");
  EXPECT_EQ(s.phase, Phase::Idle);
  EXPECT_EQ(s.lastSyncAt, lastSyncAt);
  EXPECT_FALSE(s.modalOpen);
  EXPECT_EQ(waiting(), 0);

  // The expected id is read from the server itself. As this run downloads nothing, the catalog can
  // have learned it only from the answer to the push.
  const auto onServer = held("students", fields::text(student, "uuid")).at("record");
  ASSERT_TRUE(onServer.is_object());
  const double serverId = fields::numberOr0(onServer.as_object(), "id");
  const auto* remapped = findIn("students", fields::text(student, "uuid"));
  ASSERT_NE(remapped, nullptr);
  EXPECT_EQ(fields::numberOr0(*remapped, "id"), serverId);
  EXPECT_EQ(remapped->at("local"), json::value(false));
  // The payment was recorded with the student's local id and sent in the same run, so its
  // reference must have been rewritten along with its own state.
  const auto* paid = findIn("payments", fields::text(*payment, "uuid"));
  ASSERT_NE(paid, nullptr);
  EXPECT_EQ(fields::numberOr0(*paid, "eleve_id"), serverId);
  EXPECT_EQ(paid->at("local"), json::value(false));
}

// A refused operation is shown by a manual run and, unlike a transport failure, by a quiet one.
TEST_F(EngineTest, RefusedOperationShowsItsMessage) {
  const std::string sqlError = "SQLSTATE[23000]: Integrity constraint violation: 1062 Duplicate";
  const struct {
    const char* name;
    SyncOptions options;
    bool window;
  } cases[] = {{"manual", SyncOptions::manual(), true},
               {"automatic", SyncOptions::automaticRequest(), false}};
  for (const auto& c : cases) {
    addStudentOffline(std::string("Refus ") + c.name);
    const auto rows = run(outbox->listWaiting()).value();
    ASSERT_EQ(rows.size(), 1u);
    // The HTTP exchange succeeds and only the operation fails, so the message has to travel from
    // the answer to both the sync state and the outbox row. With times at 1, the next push reaches
    // the server's normal handling.
    fault({.path = "/desktop/sync/push",
           .status = 200,
           .body = json::serialize(json::object{
               {"accepted", json::array()},
               {"failed", json::array{json::object{{"operation_uuid", rows[0].operationUuid},
                                                   {"message", sqlError}}}}}),
           .times = 1});
    run(engine->runManualSync(c.options));
    const auto& s = state->value();
    EXPECT_EQ(s.lastError, sqlError) << c.name;
    EXPECT_EQ(s.progressLabel, "1 opération(s) n’ont pas pu être envoyées.") << c.name;
    EXPECT_EQ(s.phase, Phase::Error) << c.name;
    // A refused operation does not cut the run short: progress reaches 100 although the phase is
    // Error.
    EXPECT_EQ(s.progress, 100) << c.name;
    EXPECT_EQ(s.modalOpen, c.window) << c.name;
    settle(900ms);
    EXPECT_EQ(state->value().modalOpen, c.window) << c.name;  // open until the user closes it
    // The refused row is still listed as waiting, now with its error and one retry counted, which
    // is how the next run finds it again.
    const auto failed = run(outbox->listWaiting()).value();
    ASSERT_EQ(failed.size(), 1u) << c.name;
    EXPECT_EQ(failed[0].syncStatus, "failed") << c.name;
    EXPECT_EQ(failed[0].retryCount, 1) << c.name;
    EXPECT_EQ(failed[0].lastError, sqlError) << c.name;

    // The next run sends it again and the server takes it.
    run(engine->runManualSync());
    EXPECT_FALSE(state->value().lastError) << c.name;
    EXPECT_EQ(waiting(), 0) << c.name;
    // Leaves the window closed for the next case; otherwise the automatic one would find it open
    // for the wrong reason.
    state->closeModal();
    settle(900ms);
  }
}

// More refused rows than one push holds must not keep a new payment from the server for ever.
// Which waiting rows a push sends: rows never refused first, refused ones in the room left, and
// a record's rows never out of the order they were made. Letters name records; "F" marks a row
// the server refused before, "-" a row of another account.
TEST(PushChoice, RowsTable) {
  const auto rows = [](std::string_view spec) {
    // Each row: record letter, then F / P / - ; records "e" and "f" are expenses named by id only.
    std::vector<store::OutboxRow> out;
    for (std::size_t i = 0; i + 1 < spec.size(); i += 3) {
      store::OutboxRow row;
      row.id = static_cast<std::int64_t>(out.size() + 1);
      const char record = spec[i], state = spec[i + 1];
      const bool byId = record == 'e' || record == 'f';
      row.entityType = byId ? "depense" : "eleve";
      row.entityUuid = byId ? "fresh-" + std::to_string(row.id) : std::string(1, record);
      row.payload = byId ? R"({"id":)" + std::to_string(record == 'e' ? 5 : 6) + "}"
                         : R"({"uuid":")" + std::string(1, record) + R"("})";
      row.syncStatus = state == 'F' ? "failed" : "pending";
      row.deviceId = state == '-' ? "other" : "mine";
      out.push_back(std::move(row));
    }
    return out;
  };
  const struct {
    const char* name;
    const char* rows;
    std::size_t batch;
    std::vector<std::size_t> sent;
  } cases[] = {
      {"all fit", "aP bF cP", 5, {0, 1, 2}},
      {"rows never refused first, refused ones in the room left", "aF bF cF dP", 3, {0, 1, 3}},
      {"a newer row of a record waits behind its older refused one", "aF bP cP aP", 3, {0, 1, 2}},
      {"then goes once the older one is in", "aF bP aP", 3, {0, 1, 2}},
      {"records without uuid are told apart by id", "eF fP eP", 2, {0, 1}},
      {"other accounts' rows are never sent", "a- bP aP", 5, {1, 2}},
  };
  for (const auto& c : cases) {
    const auto waiting = rows(c.rows);
    EXPECT_EQ(rowsToPush(
                  waiting, [](const store::OutboxRow& r) { return r.deviceId == "mine"; }, c.batch),
              c.sent)
        << c.name;
  }
}

// More refused rows than one push holds must not keep a new payment from the server for ever.
TEST_F(EngineTest, RefusedRowsNeverBlockTheQueue) {
  const auto schoolId = sessions->session()->at("school").at("id");
  // The 205 zero amounts are appended before the student and the payment, so they stand ahead of
  // them in the queue. Marking each as failed puts them in the state a refused push leaves behind.
  for (int i = 0; i < 205; ++i) {
    store::OutboxEntry zero{
        "paiement",
        "refus-" + std::to_string(i),
        "CREATE",
        json::object{{"montant", 0}, {"year_id", kYearId}, {"ecole_id", schoolId}},
        "device-sync-test",
        1};
    const auto uuid = run(outbox->append(std::move(zero)));
    ASSERT_TRUE(uuid);
    ASSERT_TRUE(run(outbox->markFailed(*uuid, "Montant invalide.")));
  }
  // The payment refers to this student by its local id, so both have to get past the refused rows.
  const auto student = addStudentOffline("Queue");
  engine->setOnline(false);
  auto payment = run(catalog->addPayment(
      json::object{{"eleve_id", student.at("id")}, {"montant", 1500}, {"frais", "Minerval"}}));
  ASSERT_TRUE(payment);
  engine->setOnline(true);

  run(engine->runManualSync());
  EXPECT_TRUE(held("payments", fields::text(*payment, "uuid")).at("record").is_object());
  EXPECT_TRUE(held("students", fields::text(student, "uuid")).at("record").is_object());
  // Of 207 waiting rows, the student and the payment have left.
  EXPECT_EQ(waiting(), 205);  // the server still refuses every zero amount
}

// Hostile answers to the download and to the push end a manual sync with a French sentence and
// leave the stored catalog and the outbox exactly as they were.
TEST_F(EngineTest, HostileAnswersChangeNothingStored) {
  // A normal sync first, so that the catalog has content worth comparing and no change is waiting.
  run(engine->runManualSync());
  state->closeModal();
  const auto file = dir.path() / "answer.json";
  // The bytes go through a file and not through the fault's body, so that broken text need not
  // pass through the JSON of the control request. The fault has no count and lasts until
  // resetFaults.
  const auto serve = [&](std::string_view endpoint, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    fault({.path = std::string(endpoint), .mode = "file", .file = file.string()});
  };
  // Takes whole outbox rows in a fixed order, so a changed retry count or error text would show as
  // well as a lost row.
  const auto stored = [&] {
    std::string out = json::serialize(catalog->catalog());
    for (const auto& r : run(db->select("SELECT * FROM sync_outbox ORDER BY id")).value())
      out += json::serialize(r);
    return out;
  };
  // 100000 nested arrays are valid JSON; parsing them must end in an error and not exhaust the
  // stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The bodies fail at different stages: some are not JSON, 1e999 is beyond the range of a double,
  // \xC3\x28 is not valid UTF-8, and others parse well but have the wrong shape.
  const struct {
    const char* endpoint;
    std::string body;
  } cases[] = {
      {"/desktop/bootstrap", ""},
      {"/desktop/bootstrap", "[1 true]"},
      {"/desktop/bootstrap", deep},
      {"/desktop/bootstrap", "1e999"},
      {"/desktop/bootstrap", R"([{"catalog":{}}])"},
      {"/desktop/bootstrap", R"({"catalog":{"students":"x","payments":7}})"},
      {"/desktop/bootstrap", "{\"catalog\":{\"students\":[{\"nom\":\"\xC3\x28\"}]}}"},
      {"/desktop/sync/push", ""},
      {"/desktop/sync/push", "[1 true]"},
      {"/desktop/sync/push", deep},
      {"/desktop/sync/push", R"({"accepted":"all","failed":3})"},
      {"/desktop/sync/push", R"({"accepted":[{"operation_uuid":1e999,"applied_id":"x"}]})"},
  };
  // The download cases must stay ahead of the push cases in the table, as the student added for
  // the first push case waits through all the later ones.
  bool pushing = false;
  for (const auto& c : cases) {
    // The push cases need a change waiting; the download cases none, or the real push that
    // precedes the download would rightly change the catalog.
    if (!pushing && std::string_view(c.endpoint) == "/desktop/sync/push") {
      addStudentOffline("Hostile");
      pushing = true;
    }
    // Taken after the student is added, so the comparison covers only what the hostile answer did.
    const auto before = stored();
    serve(c.endpoint, c.body);
    run(engine->runManualSync());
    const auto label = std::string(c.endpoint) + " " + c.body.substr(0, 60);
    ASSERT_TRUE(state->value().lastError) << label;
    EXPECT_FALSE(state->value().lastError->empty()) << label;
    EXPECT_EQ(stored(), before) << label;
    EXPECT_EQ(waiting(), pushing ? 1 : 0) << label;
    ASSERT_TRUE(server->resetFaults());
    state->closeModal();
  }
}

// A name cut in the middle of an emoji by the server must not lock the school out.
TEST_F(EngineTest, LoneSurrogateInADownloadKeepsEveryRecord) {
  auto school = run(desktop->bootstrap(std::string(sessions->token()), kYearId));
  ASSERT_TRUE(school);
  auto text = json::serialize(school->body);
  const auto& first = school->body.at("catalog").at("students").at(0).as_object();
  const std::string nom = "\"nom\":" + json::serialize(first.at("nom"));
  const auto at = text.find(nom);
  ASSERT_NE(at, std::string::npos);
  // The offset points at the closing quote: "nom":"A" has 9 characters, so the escape goes in at
  // 8, just after the A. It is the first half of a surrogate pair without its second half, which a
  // strict JSON parser refuses.
  text.insert(at + nom.size() - 1, "\\ud83d");
  const auto file = dir.path() / "answer.json";
  std::ofstream(file, std::ios::binary) << text;
  fault({.path = "/desktop/bootstrap", .mode = "file", .times = 1, .file = file.string()});

  run(engine->runManualSync());
  EXPECT_FALSE(state->value().lastError);
  const auto& students = catalog->catalog().at("students").as_array();
  EXPECT_EQ(students.size(), school->body.at("catalog").at("students").as_array().size());
  // These three bytes are U+FFFD, the replacement character, in UTF-8. Only the broken half is
  // replaced; the rest of the name and the other records stay.
  const auto mended = std::string(first.at("nom").as_string()) + "\xEF\xBF\xBD";
  EXPECT_TRUE(std::any_of(students.begin(), students.end(),
                          [&](const json::value& s) { return s.at("nom").as_string() == mended; }));
}

TEST_F(EngineTest, RefreshIsBoundedByItsDeadline) {
  // The answer takes 8 seconds, longer than a refresh may wait.
  fault({.path = "/desktop/bootstrap", .delayMs = 8000, .times = 1});
  const auto before = json::serialize(catalog->catalog());
  // Keeps only the changes of the flag: it must go on once and off once, even though the refresh
  // fails.
  std::vector<bool> refreshing;
  auto sub = state->changed().subscribe([&](const SyncSnapshot& s) {
    if (refreshing.empty() || refreshing.back() != s.refreshing) refreshing.push_back(s.refreshing);
  });
  run(engine->runRefresh());
  const auto& s = state->value();
  ASSERT_TRUE(s.lastError);
  // The time-out of the request and the deadline of the whole refresh may each be the first to
  // expire, so either sentence is accepted.
  EXPECT_TRUE(*s.lastError == api::kTimeoutMessage || *s.lastError == kDeadlineMessage)
      << *s.lastError;
  EXPECT_EQ(s.phase, Phase::Error);
  EXPECT_EQ(s.progressLabel, "Échec de la synchronisation.");
  EXPECT_EQ(refreshing, (std::vector<bool>{true, false}));
  EXPECT_EQ(json::serialize(catalog->catalog()), before);
}

TEST_F(EngineTest, DownloadThatIsNotTheSchoolsDataIsRefused) {
  // The second answer is valid JSON with status 200; only the absence of a catalog gives it away.
  // Both cases must end with the same message.
  const struct {
    const char* name;
    orp::testing::ServerFault fault;
  } cases[] = {
      {"portal page", {.path = "/desktop/bootstrap", .mode = "non_json", .times = 1}},
      {"no catalog",
       {.path = "/desktop/bootstrap", .status = 200, .body = R"({"user":{"id":2}})", .times = 1}},
  };
  for (const auto& c : cases) {
    fault(c.fault);
    const auto before = json::serialize(catalog->catalog());
    run(engine->runManualSync());
    EXPECT_EQ(state->value().lastError, kNoCatalogMessage) << c.name;
    EXPECT_EQ(json::serialize(catalog->catalog()), before) << c.name;
  }
}

TEST_F(EngineTest, SignOutDuringARunIsNotUndone) {
  // The download answer is held back for 800 ms, so the sign-out after 300 ms falls while the run
  // is waiting for it.
  fault({.path = "/desktop/bootstrap", .delayMs = 800, .times = 1});
  const auto before = json::serialize(catalog->catalog());
  asio::co_spawn(io, engine->runManualSync(), asio::detached);
  io.restart();
  io.run_for(300ms);
  ASSERT_TRUE(engine->running());
  ASSERT_TRUE(run(sessions->logoutLocal()));
  // Lets the late answer arrive. It must be dropped, since storing it would bring back the data of
  // a session that has ended, and the run must end without an error or an open window.
  settle();
  EXPECT_EQ(sessions->session(), nullptr);
  EXPECT_EQ(json::serialize(catalog->catalog()), before);
  EXPECT_FALSE(state->value().lastError);
  EXPECT_FALSE(state->value().modalOpen);
}

TEST_F(EngineTest, PreconditionsTable) {
  const struct {
    const char* name;
    bool online;
    bool withYear;
    SyncOptions options;
    // No value means the run gives up quietly, as an automatic one does in each of these cases.
    std::optional<std::string> error;
    bool withToken = true;
  } cases[] = {
      {"manual offline", false, true, SyncOptions::manual(), kOfflineMessage},
      {"automatic offline", false, true, SyncOptions::automaticRequest(), std::nullopt},
      {"manual without year", true, false, SyncOptions::manual(), kNoYearMessage},
      {"automatic without year", true, false, SyncOptions::automaticRequest(), std::nullopt},
      // Restored without its token: the server is not asked (its fault would show otherwise).
      {"manual without token", true, true, SyncOptions::manual(), kSignInAgainMessage, false},
      {"automatic without token", true, true, SyncOptions::automaticRequest(), std::nullopt, false},
  };
  fault({.path = "/desktop/*", .status = 500, .body = R"({"message":"serveur appelé"})"});
  // A copy, because setSession replaces the stored record; each case starts from the complete one
  // and removes what it tests.
  const auto record = *sessions->session();
  for (const auto& c : cases) {
    auto changed = record;
    if (!c.withYear) changed["year"] = nullptr;
    if (!c.withToken) changed["token"] = "";
    ASSERT_TRUE(run(sessions->setSession(changed)));
    state->setError(std::nullopt);
    state->closeModal();
    // Set on the state and not through the engine, so that the change of connection cannot start a
    // run of its own.
    state->setOnline(c.online);
    run(engine->runManualSync(c.options));
    EXPECT_EQ(state->value().lastError, c.error) << c.name;
    EXPECT_EQ(state->value().phase, c.error ? Phase::Error : Phase::Idle) << c.name;
    // A manual request opens the window even when its conditions are not met, as that is where the
    // error is read.
    EXPECT_EQ(state->value().modalOpen, !c.options.automatic) << c.name;
  }
  // Kept out of the table because its cases alter a session, and here there is none.
  ASSERT_TRUE(run(sessions->logoutLocal()));
  state->setOnline(true);
  run(engine->runManualSync());
  EXPECT_EQ(state->value().lastError, kNoSessionMessage);
}

TEST_F(EngineTest, TriggersTheShellReports) {
  // The steps share one engine and build on each other, so their order matters. Reporting online
  // twice gives one run, as only the change counts, and the same report gives none once the
  // signed-in screens are left.
  const struct {
    const char* name;
    std::function<void(SyncEngine&)> act;
    int newRuns;
  } steps[] = {
      {"signed-in screen shown offline", [](SyncEngine& e) { e.signedInScreenShown(false); }, 0},
      {"connection back", [](SyncEngine& e) { e.setOnline(true); }, 1},
      {"online reported again", [](SyncEngine& e) { e.setOnline(true); }, 0},
      {"year changed", [](SyncEngine& e) { e.selectedYearChanged(); }, 1},
      {"catalog loaded", [](SyncEngine& e) { e.catalogLoaded(); }, 1},
      {"local change",
       [this](SyncEngine&) { ASSERT_TRUE(run(catalog->addStudent(studentFields("Auto")))); }, 1},
      {"signed-in screens left", [](SyncEngine& e) { e.signedInScreenHidden(); }, 0},
      {"connection lost", [](SyncEngine& e) { e.setOnline(false); }, 0},
      {"connection back outside signed-in screens", [](SyncEngine& e) { e.setOnline(true); }, 0},
      {"signed-in screen shown online", [](SyncEngine& e) { e.signedInScreenShown(true); }, 1},
  };
  // Starts offline, so that "connection back" is a real change.
  engine->setOnline(false);
  for (const auto& step : steps) {
    // The counter only grows, so each step is judged by the difference it makes.
    const auto before = engine->runsStarted();
    step.act(*engine);
    settle();
    EXPECT_EQ(engine->runsStarted() - before, step.newRuns) << step.name;
    // The device is offline in just two steps: the first, whose argument says so, and the one that
    // loses the connection.
    EXPECT_EQ(state->value().online, step.name != std::string("connection lost") &&
                                         step.name != std::string("signed-in screen shown offline"))
        << step.name;
  }
  EXPECT_EQ(waiting(), 0);
}

// One push hit by each kind of fault, then the network recovers: the server holds exactly one
// record per operation and nothing is left waiting.
TEST_F(EngineTest, FaultTableForOnePush) {
  const struct {
    const char* name;
    orp::testing::ServerFault fault;
    bool refresh;  // a short deadline, for the stalled answer
  } cases[] = {
      // Every attempt: the transfer layer silently resends a request whose reused connection
      // died, so losing a single answer would go unnoticed.
      {"answer lost after the server applied it",
       {.path = "/desktop/sync/push", .mode = "drop_after_apply"},
       false},
      {"500",
       {.path = "/desktop/sync/push", .status = 500, .body = R"({"message":"Boom"})", .times = 1},
       false},
      {"stalled beyond the time-out",
       {.path = "/desktop/sync/push", .delayMs = 7000, .times = 1},
       true},
      {"malformed JSON", {.path = "/desktop/sync/push", .mode = "malformed", .times = 1}, false},
      {"200 with the operation failed",
       {.path = "/desktop/sync/push", .status = 200, .times = 1},
       false},
  };
  for (const auto& c : cases) {
    const auto student = addStudentOffline(std::string("Panne ") + c.name);
    const auto uuid = fields::text(student, "uuid");
    const auto countBefore = heldCount("students");
    auto injected = c.fault;
    // The answer must name the operation, whose uuid exists only once the student is recorded. It
    // carries no message, and the run must report an error all the same.
    if (injected.status == 200) {
      const auto rows = run(outbox->listWaiting()).value();
      injected.body = json::serialize(json::object{
          {"accepted", json::array()},
          {"failed", json::array{json::object{{"operation_uuid", rows.back().operationUuid}}}}});
    }
    fault(injected);
    // Only the stalled case uses a refresh, whose short deadline ends well before the 7 seconds
    // are over.
    if (c.refresh)
      run(engine->runRefresh());
    else
      run(engine->runManualSync());
    EXPECT_TRUE(state->value().lastError) << c.name;
    // The change stays in line after each fault, even where the server had already applied it,
    // because the client cannot tell the difference.
    EXPECT_EQ(waiting(), 1) << c.name;

    if (c.refresh) std::this_thread::sleep_for(7500ms);  // the stalled request ends on the server
    ASSERT_TRUE(server->resetFaults());
    run(engine->runManualSync());
    EXPECT_FALSE(state->value().lastError) << c.name;
    EXPECT_EQ(waiting(), 0) << c.name;
    // One more and not two: when the answer was lost after the change was applied, the second push
    // repeats the same operation and must not create another student.
    EXPECT_EQ(heldCount("students"), countBefore + 1) << c.name;
    EXPECT_TRUE(held("students", uuid).at("record").is_object()) << c.name;
    const auto* mine = findIn("students", uuid);
    ASSERT_NE(mine, nullptr) << c.name;
    EXPECT_LT(fields::numberOr0(*mine, "id"), 1e12) << c.name;
    // Lets delayed work, such as closing the window, end before the next case.
    settle();
  }
}

}  // namespace
}  // namespace orp::sync

namespace orp::sync {
namespace {

// Choosing another year must not carry this year's offline records into it; coming back to the
// year shows them again from their waiting changes.
TEST_F(EngineTest, AYearDownloadLaysOnlyThatYearsWaitingChanges) {
  const auto student = addStudentOffline("Mbuyi");
  const auto uuid = fields::text(student, "uuid");
  json::object thisYear, otherYear;
  // Finds the selected year by its id and takes the first other one; both are used as the server
  // describes them.
  for (const auto& y : sessions->session()->at("years").as_array()) {
    if (fields::integerOr0(y.as_object(), "id") == kYearId)
      thisYear = y.as_object();
    else if (otherYear.empty())
      otherYear = y.as_object();
  }
  ASSERT_FALSE(otherYear.empty());
  ASSERT_FALSE(thisYear.empty());
  // downloadYear works directly on the stores, without the engine, so nothing is pushed between
  // the two downloads.
  YearDownloadStores stores{*sessions, *catalog, *outbox, *state, *desktop};

  ASSERT_TRUE(run(downloadYear(stores, otherYear)));
  // The student is absent from the other year's catalog, but its change must still be waiting, or
  // the record would be lost.
  EXPECT_EQ(findIn("students", uuid), nullptr);
  EXPECT_EQ(waiting(), 1);

  ASSERT_TRUE(run(downloadYear(stores, thisYear)));
  // The server has never received this student, so it can only come from the waiting change laid
  // over the download.
  EXPECT_NE(findIn("students", uuid), nullptr);
  EXPECT_EQ(waiting(), 1);
  EXPECT_TRUE(inTheAnswersMemory(catalog->catalog()));
}

}  // namespace
}  // namespace orp::sync

namespace orp::sync {
namespace {

// The periodic sync runs only while a signed-in screen shows in a visible window and the device
// is online; a change recorded while the window is minimised still asks for a sync.
TEST_F(EngineTest, PeriodicSyncWaitsWhileTheWindowIsHidden) {
  const struct {
    const char* name;
    std::function<void(SyncEngine&)> act;
    // Tells whether the periodic timer is set after the step. The test asks for this state and
    // never waits for the timer to fire.
    bool armed;
    int newRuns;
  } steps[] = {
      {"signed-in screen shown", [](SyncEngine& e) { e.signedInScreenShown(true); }, true, 1},
      {"window minimised", [](SyncEngine& e) { e.setWindowVisible(false); }, false, 0},
      {"local change while minimised",
       [this](SyncEngine&) { ASSERT_TRUE(run(catalog->addStudent(studentFields("Cachee")))); },
       false, 1},
      {"window shown again", [](SyncEngine& e) { e.setWindowVisible(true); }, true, 0},
      {"connection lost", [](SyncEngine& e) { e.setOnline(false); }, false, 0},
  };
  // Each step starts from the state the one before left. Showing the window again sets the timer
  // but starts no run, while the change made when it was hidden was sent at once.
  for (const auto& step : steps) {
    const auto before = engine->runsStarted();
    step.act(*engine);
    // Runs started by the step end first, so both checks see a settled engine.
    settle();
    EXPECT_EQ(engine->periodicArmed(), step.armed) << step.name;
    EXPECT_EQ(engine->runsStarted() - before, step.newRuns) << step.name;
  }
}

// A push the server accepted, then a download that fails: the count shown follows the outbox,
// not the rows the push already handed over.
TEST_F(EngineTest, AFailedDownloadAfterAnAcceptedPushCountsWhatStillWaits) {
  addStudentOffline("Attente1");
  addStudentOffline("Attente2");
  ASSERT_TRUE(run(state->refreshPending()));
  ASSERT_EQ(state->value().pending, 2);
  fault({.path = "/desktop/bootstrap", .status = 500, .body = R"({"message":"panne"})"});
  run(engine->runManualSync());
  EXPECT_TRUE(state->value().lastError);
  EXPECT_EQ(waiting(), 0);
  EXPECT_EQ(state->value().pending, 0);
}

// A manual run ends well while an automatic one joined it; the follow-up, still at work when the
// window's close was due, fails quietly: the window closes all the same.
TEST_F(EngineTest, TheWindowOfASuccessfulRunClosesWhenItsQuietFollowUpFails) {
  fault({.path = "/desktop/bootstrap", .delayMs = 400, .times = 1});
  asio::co_spawn(io, engine->runManualSync(), asio::detached);
  io.restart();
  io.run_for(200ms);
  ASSERT_TRUE(engine->running());
  engine->scheduleAutoSync();
  io.restart();
  io.run_for(10ms);
  fault({.path = "/desktop/device/heartbeat",
         .delayMs = 1500,
         .status = 503,
         .body = R"({"message":"Service indisponible"})",
         .times = 1});
  settle(4000ms);
  EXPECT_EQ(engine->runsStarted(), 2);
  EXPECT_FALSE(state->value().lastError);
  EXPECT_FALSE(state->value().modalOpen);
}

// The year screen's download fails while a sync run made for the chosen year stored that year's
// data: the session stays on the chosen year, the one whose data the catalog holds.
TEST_F(EngineTest, AFailedYearDownloadLeavesTheSessionOnTheYearTheCatalogHolds) {
  json::object otherYear;
  for (const auto& y : sessions->session()->at("years").as_array())
    if (fields::integerOr0(y.as_object(), "id") != kYearId) otherYear = y.as_object();
  ASSERT_FALSE(otherYear.empty());
  const auto otherId = fields::integerOr0(otherYear, "id");
  const auto yearOfSession = [&] {
    return fields::integerOr0(sessions->session()->at("year").as_object(), "id");
  };
  fault({.path = "/desktop/bootstrap",
         .delayMs = 1500,
         .status = 500,
         .body = R"({"message":"panne"})",
         .times = 1});
  YearDownloadStores stores{*sessions, *catalog, *outbox, *state, *desktop};
  std::optional<Result<void>> loaded;
  asio::co_spawn(
      io, [&]() -> Task<void> { loaded = co_await downloadYear(stores, otherYear); },
      asio::detached);
  io.restart();
  io.run_for(100ms);
  ASSERT_EQ(yearOfSession(), otherId);
  // The automatic follow-up of a run that was under way when the user left for the year screen.
  asio::co_spawn(io, engine->runManualSync(SyncOptions::automaticRequest()), asio::detached);
  settle(2500ms);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  EXPECT_EQ(yearOfSession(), otherId);

  // Alone, a failed download puts the session back on the year it left.
  fault({.path = "/desktop/bootstrap", .status = 500, .body = R"({"message":"panne"})"});
  json::object back;
  for (const auto& y : sessions->session()->at("years").as_array())
    if (fields::integerOr0(y.as_object(), "id") == kYearId) back = y.as_object();
  EXPECT_FALSE(run(downloadYear(stores, back)));
  EXPECT_EQ(yearOfSession(), otherId);
}

}  // namespace
}  // namespace orp::sync
