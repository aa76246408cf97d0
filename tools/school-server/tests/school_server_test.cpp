// The school server's own contract: deterministic generation, sign-in and tokens, push
// idempotency and id mapping, mixed results, injected faults.
#include "catalog.hpp"
#include "generator.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "support/async_test.hpp"
#include "support/school_server_process.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <set>

namespace orp::school {
namespace {

using orp::testing::SchoolServerProcess;
using orp::testing::ServerFault;
using orp::testing::TempDir;

// Generates a whole demo school into a new database at the given path and returns the current
// year's catalog as raw JSON text. Everything but the seed is fixed, so two calls can differ only
// through the seed or the file path. The small sizes (60 students, 200 payments, 20 expenses) and
// the low iteration count keep each call short.
std::string generatedCatalog(const std::filesystem::path& file, std::uint64_t seed) {
  auto storage = Storage::open(file.string());
  EXPECT_TRUE(storage.has_value());
  GenerationOptions options;
  options.seed = seed;
  options.students = 60;
  options.payments = 200;
  options.expenses = 20;
  options.demoPassword = "pw";
  options.hashIterations = 1000;
  generateDemoData(*storage, options);
  auto school = storage->school(1);
  return buildCatalogText(*storage, 1, kCurrentYearId, school->at("settings").as_object());
}

// Each generation gets its own file, so none starts from data left by another. Runs a and b share
// seed 7 and differ only in file name, which must therefore not show in the catalog. The
// comparison is on text, so a change in key order or number formatting fails it just as a changed
// value does.
TEST(SchoolGeneration, SameSeedGivesTheSameCatalogAndAnotherSeedAnother) {
  TempDir dir;
  const std::string a = generatedCatalog(dir.path() / "a.db", 7);
  const std::string b = generatedCatalog(dir.path() / "b.db", 7);
  const std::string c = generatedCatalog(dir.path() / "c.db", 8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(SchoolGeneration, CatalogHoldsWhatTheScreensNeed) {
  TempDir dir;
  auto parsed = parseJson(generatedCatalog(dir.path() / "s.db", 3));
  ASSERT_TRUE(parsed && parsed->is_object());
  const auto& catalog = parsed->as_object();
  // at() throws on a missing key and as_array() on another type, so an absent list ends the test
  // with an exception, while a list that is present but empty is reported by name in the loop
  // below.
  auto list = [&](const char* key) -> const json::array& { return catalog.at(key).as_array(); };
  for (const char* key : {"sections",
                          "options",
                          "classes",
                          "etats",
                          "indices",
                          "devises",
                          "students",
                          "families",
                          "payments",
                          "fees",
                          "fee_configs",
                          "social_cases",
                          "student_social_cases",
                          "teachers",
                          "courses",
                          "titulaires",
                          "communiques",
                          "users",
                          "expenses",
                          "stocks",
                          "presences",
                          "staff_presences",
                          "horaires",
                          "devoirs"}) {
    EXPECT_FALSE(list(key).empty()) << key;
  }
  // Each flag is raised by a single matching row anywhere in its list. The flags are checked after
  // the loops, so one run reports every kind of row that the generator failed to produce.
  bool humanities = false, nursery = false, advance = false, ended = false;
  for (const auto& s : list("sections")) {
    // The id matters as well as the name: the enrolment tests further down send section_id 3 with
    // classe_id 10 and count on the generated school having them.
    humanities |= s.at("id") == 3 && s.at("section") == "Humanités";
  }
  for (const auto& c : list("classes"))
    nursery |= isTrue(c.as_object().if_contains("is_maternelle"));
  for (const auto& e : list("expenses")) advance |= e.at("type") == "avance_salaire";
  for (const auto& a : list("student_social_cases")) ended |= a.at("is_active") == false;
  EXPECT_TRUE(humanities);
  EXPECT_TRUE(nursery);
  EXPECT_TRUE(advance);
  EXPECT_TRUE(ended);
  // Sets drop duplicates, so what is measured is the variety of the social-case rules and not how
  // many there are.
  std::set<std::string> modes, scopes;
  for (const auto& type : list("social_cases")) {
    for (const auto& c : type.at("constraints").as_array()) {
      const auto& o = c.as_object();
      modes.insert(textOf(o.if_contains("mode")));
      // The key joins the fee scope with the narrowest restriction present. A constraint with both
      // classe_id and section_id counts as "/classe", because the class is tested first; one with
      // neither keeps the bare scope. The same frais_scope can thus give up to three distinct
      // entries.
      scopes.insert(textOf(o.if_contains("frais_scope")) + (o.contains("classe_id")    ? "/classe"
                                                            : o.contains("section_id") ? "/section"
                                                                                       : ""));
    }
  }
  // Exact equality works both ways: a mode that is never generated fails, and so does a fourth
  // mode added to the generator without being listed here.
  EXPECT_EQ(modes, (std::set<std::string>{"percent", "fixed", "exempt"}));
  EXPECT_GE(scopes.size(), 5u);
}

// One server for the HTTP tests; each test works on records of its own.
class SchoolServerApi : public ::testing::Test {
 protected:
  // The server and its database live for the whole suite, so records pushed by one test are still
  // there for the next. Tests therefore compare counts with a value read beforehand, or look
  // records up by a uuid no other test uses.
  static void SetUpTestSuite() { server_ = std::make_unique<SchoolServerProcess>(); }
  static void TearDownTestSuite() { server_.reset(); }
  // Faults are held by the shared server, so one left active by a failed assertion would otherwise
  // hit the requests of the next test.
  void TearDown() override { server_->resetFaults(); }

  // Every call builds a new client, so no connection is carried over from a request whose answer
  // was dropped on purpose.
  static httplib::Client client() {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(30, 0);
    return c;
  }

  // Paths are given without the "/api" prefix, which is added here. An empty token leaves the
  // Authorization header out altogether, which is a different case from sending a wrong one. The
  // result is false when no HTTP answer arrived, so check it before reading the status.
  static httplib::Result post(const std::string& path, const std::string& body,
                              const std::string& token = {}) {
    httplib::Headers headers{{"Accept", "application/json"}};
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return client().Post(("/api" + path).c_str(), headers, body, "application/json");
  }

  // The GET counterpart of post(), with the same prefix and the same treatment of an empty token.
  static httplib::Result get(const std::string& path, const std::string& token = {}) {
    httplib::Headers headers{{"Accept", "application/json"}};
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return client().Get(("/api" + path).c_str(), headers);
  }

  // Needs a result that holds an answer, since it is dereferenced at once. Text that is not a JSON
  // object becomes an empty object: if_contains() then yields null, while at() throws and ends the
  // test.
  static json::object body(const httplib::Result& r) {
    auto v = parseJson(r->body);
    return v && v->is_object() ? v->as_object() : json::object{};
  }

  // Returns an empty string on any failure, so callers that depend on the token should assert on
  // it first. The default device is the same as in push(), which keeps sign-in and local id
  // mapping on one device.
  static std::string signIn(const std::string& login = "admin@orp-tamuri.test",
                            const std::string& device = "device-test") {
    auto r = post("/desktop/auth/login",
                  toJson(json::object{{"email", login},
                                      {"password", SchoolServerProcess::demoPassword()},
                                      {"device_uuid", device},
                                      {"device_name", "ORP Tamuri Desktop"},
                                      {"remember", true}}));
    if (!r || r->status != 200) return {};
    return textOf(body(r).if_contains("token"));
  }

  // Expects status 200 even when operations are refused, because refusals are reported one by one
  // in the "failed" list of the answer. Without any answer it records a failure and returns an
  // empty object. A test that expects the connection to break must call post() directly.
  static json::object push(const std::string& token, json::array operations,
                           const std::string& device = "device-test") {
    auto r = post("/desktop/sync/push",
                  toJson(json::object{{"device_uuid", device},
                                      {"year_id", kCurrentYearId},
                                      {"operations", std::move(operations)}}),
                  token);
    EXPECT_TRUE(r && r->status == 200);
    return r ? body(r) : json::object{};
  }

  // Asks the control endpoint and not the public API, so it sees what is stored whatever the push
  // answer said. Returns -1 when the reply is not JSON, a value no real count can have.
  static std::int64_t count(const std::string& list) {
    auto r = server_->request("GET", "/__control/records?list=" + list);
    auto v = parseJson(r.body);
    return v ? intOf(v->as_object().if_contains("count")) : -1;
  }

  // Returns an empty object when the server holds no such record. The uuid goes into the query
  // string unescaped, so tests must keep to characters that need no encoding.
  static json::object recordByUuid(const std::string& list, const std::string& uuid) {
    auto r = server_->request("GET", "/__control/records?list=" + list + "&uuid=" + uuid);
    auto v = parseJson(r.body);
    if (!v || !v->as_object().at("record").is_object()) return {};
    return v->as_object().at("record").as_object();
  }

  // Builds a valid payment creation. The operation id is derived from the record's uuid, "mix-ok"
  // giving "op-mix-ok", so the same uuid means the same operation to the server and a new payment
  // needs a new uuid. studentId may be a server id or a local id of the pushing device.
  static json::object payment(std::string uuid, std::int64_t localId, std::int64_t studentId,
                              double montant) {
    json::object payload{{"id", localId},         {"uuid", uuid},
                         {"eleve_id", studentId}, {"montant", montant},
                         {"devise", "FC"},        {"frais", "MINERVAL"},
                         {"mode", "especes"},     {"statut", "Payé"},
                         {"local", true},         {"year_id", kCurrentYearId},
                         {"ecole_id", 1}};
    return {{"operation_uuid", "op-" + uuid},
            {"entity_type", "paiement"},
            {"entity_uuid", uuid},
            {"action", "CREATE"},
            {"payload", std::move(payload)}};
  }

  // Set only between SetUpTestSuite and TearDownTestSuite; the static helpers above dereference it
  // without checking.
  static inline std::unique_ptr<SchoolServerProcess> server_;
};

TEST_F(SchoolServerApi, SignInAcceptsEmailOrTelephoneAndRefusesInFrench) {
  struct Case {
    std::string login;
    std::string password;
    int status;
  };
  // The two telephone rows must reach an account although their digits differ: 243810000003
  // against 0810000003. They share the last nine, 810000003, so the country code and the leading
  // zero must not count. The upper-case row checks that letter case in the e-mail is ignored.
  const Case cases[] = {
      {"admin@orp-tamuri.test", SchoolServerProcess::demoPassword(), 200},
      {"ADMIN@orp-tamuri.test", SchoolServerProcess::demoPassword(), 200},
      {"+243 810 000 003", SchoolServerProcess::demoPassword(), 200},
      {"0810000003", SchoolServerProcess::demoPassword(), 200},
      {"controle@orp-tamuri.test", SchoolServerProcess::demoPassword(), 200},
      {"admin@orp-tamuri.test", "mauvais", 422},
      {"inconnu@orp-tamuri.test", SchoolServerProcess::demoPassword(), 422},
      {"", "", 422},
  };
  for (const auto& c : cases) {
    auto r = post("/desktop/auth/login",
                  toJson(json::object{
                      {"email", c.login}, {"password", c.password}, {"device_uuid", "d-login"}}));
    ASSERT_TRUE(r) << c.login;
    EXPECT_EQ(r->status, c.status) << c.login;
    auto b = body(r);
    if (c.status == 200) {
      EXPECT_FALSE(textOf(b.if_contains("token")).empty());
      EXPECT_EQ(b.at("device").at("uuid"), "d-login");
      EXPECT_TRUE(b.at("school").at("modules").is_array());
      EXPECT_EQ(b.at("years").as_array().size(), 2u);
    } else {
      // A wrong password, an unknown address and empty fields are all refused in the same shape: a
      // message plus exactly one error under "email". The client can then show any of them beside
      // the same field.
      EXPECT_FALSE(textOf(b.if_contains("message")).empty()) << c.login;
      EXPECT_EQ(b.at("errors").at("email").as_array().size(), 1u);
    }
  }
}

TEST_F(SchoolServerApi, EveryProtectedEndpointNeedsAValidToken) {
  struct Endpoint {
    const char* method;
    const char* path;
  };
  // A new endpoint that requires sign-in should be added here. Ids and parameters are filled in so
  // that the missing token is the reason for the refusal and not an incomplete request.
  const Endpoint endpoints[] = {
      {"POST", "/desktop/auth/logout"},
      {"GET", "/desktop/bootstrap"},
      {"GET", "/desktop/sync/status"},
      {"POST", "/desktop/device/heartbeat"},
      {"POST", "/desktop/sync/push"},
      {"GET", "/desktop/documents/resultats?year_id=2"},
      {"GET", "/desktop/documents/resultats/1?year_id=2"},
      {"GET", "/desktop/documents/resultats/coupons?year_id=2&classe_id=1"},
      {"GET", "/desktop/documents/bulletins/1?year_id=2"},
      {"GET", "/desktop/documents/paiements/1/recu-caisse"},
  };
  // The empty token sends no Authorization header and the other sends one the server never issued.
  // With ten endpoints this makes twenty requests, each of which must answer 401.
  for (const std::string token : {"", "not-a-token"}) {
    for (const auto& e : endpoints) {
      auto r = std::string(e.method) == "GET" ? get(e.path, token) : post(e.path, "{}", token);
      ASSERT_TRUE(r) << e.path;
      EXPECT_EQ(r->status, 401) << e.path;
      EXPECT_NE(textOf(body(r).if_contains("message")).find("401"), std::string::npos);
    }
  }
}

TEST_F(SchoolServerApi, SignOutRevokesTheToken) {
  const std::string token = signIn();
  ASSERT_FALSE(token.empty());
  // Shows that the token worked before the sign-out, so the 401 answers afterwards can only come
  // from its being revoked.
  EXPECT_EQ(get("/desktop/sync/status", token)->status, 200);
  EXPECT_EQ(post("/desktop/auth/logout", "{}", token)->status, 200);
  EXPECT_EQ(get("/desktop/sync/status", token)->status, 401);
  EXPECT_EQ(post("/desktop/device/heartbeat", "{}", token)->status, 401);
}

TEST_F(SchoolServerApi, ResendingAnOperationAppliesItOnceAndAnswersTheSame) {
  const std::string token = signIn();
  // Read first because the shared server already holds generated payments and those of earlier
  // tests. From a start of N the count must go to N+1 after the first pair of pushes, to N+2 after
  // the dropped one, and stay at N+2 after the resend.
  const std::int64_t before = count("payments");
  const json::array ops{
      payment("6f2a1c8e-0000-4000-8000-000000000001", 1'700'000'000'001, 1, 25000)};
  json::object first = push(token, ops);
  // Same operation id and same content. The accepted entries must match in full, applied id
  // included, since the client relies on that id to replace its local one.
  json::object second = push(token, ops);
  ASSERT_EQ(first.at("accepted").as_array().size(), 1u);
  EXPECT_EQ(first.at("accepted"), second.at("accepted"));
  EXPECT_TRUE(second.at("failed").as_array().empty());
  EXPECT_EQ(count("payments"), before + 1);

  // An answer lost after the server applied the push: the resend finds it already done.
  ASSERT_TRUE(server_->setFault(
      {"/desktop/sync/push", "POST", 0, 0, "", "", "drop_after_apply", 1, "", ""}));
  const json::array lost{
      payment("6f2a1c8e-0000-4000-8000-000000000002", 1'700'000'000'002, 1, 12000)};
  // Sent with post() because push() would record a failure when no answer comes back.
  auto dropped =
      post("/desktop/sync/push",
           toJson(json::object{
               {"device_uuid", "device-test"}, {"year_id", kCurrentYearId}, {"operations", lost}}),
           token);
  EXPECT_FALSE(dropped);
  // The client saw a broken connection, yet the payment is stored. This confirms that the fault
  // struck after the operation was applied, without which the resend below would prove nothing.
  EXPECT_EQ(count("payments"), before + 2);
  // The fault was set for a single use, so this request gets through. The server must recognise
  // the operation id and return the id given the first time.
  json::object resent = push(token, lost);
  ASSERT_EQ(resent.at("accepted").as_array().size(), 1u);
  EXPECT_GT(intOf(resent.at("accepted").as_array()[0].as_object().if_contains("applied_id")), 0);
  EXPECT_EQ(count("payments"), before + 2);
}

TEST_F(SchoolServerApi, LocalIdsOfOneDeviceAreMappedToServerIds) {
  const std::string token = signIn();
  // Local ids are in the range of 1.7 million million, far above the ids the server gives. The
  // bound of 1'000'000'000'000 below uses that gap to tell the two kinds apart.
  const std::int64_t localStudent = 1'765'000'000'123;
  json::object student{{"operation_uuid", "op-student-local"},
                       {"entity_type", "eleve"},
                       {"entity_uuid", "7a1b2c3d-0000-4000-8000-0000000000aa"},
                       {"action", "CREATE"},
                       {"payload", json::object{{"id", localStudent},
                                                {"uuid", "7a1b2c3d-0000-4000-8000-0000000000aa"},
                                                {"nom", "Kalonji"},
                                                {"postnom", "Mbala"},
                                                {"prenom", "Éléonore"},
                                                {"sexe", "F"},
                                                {"section_id", 3},
                                                {"classe_id", 10},
                                                {"code", "LOC-000123"},
                                                {"local", true}}}};
  // Order matters within a push: the payment names the student by a local id that the server can
  // translate only once the first operation has been applied.
  json::object answer =
      push(token, {student, payment("pay-map-1", localStudent + 1, localStudent, 5000)});
  ASSERT_EQ(answer.at("accepted").as_array().size(), 2u) << toJson(answer);
  const auto& created = answer.at("accepted").as_array()[0].as_object();
  EXPECT_EQ(created.at("local_id"), localStudent);
  const std::int64_t serverId = intOf(created.if_contains("applied_id"));
  EXPECT_GT(serverId, 0);
  EXPECT_LT(serverId, 1'000'000'000'000);
  // Reads the stored payment back: its eleve_id must already be the server's id, not the local one
  // that was sent.
  EXPECT_EQ(intOf(recordByUuid("payments", "pay-map-1").if_contains("eleve_id")), serverId);

  // A later push of the same device still speaks of the local id; another device may not.
  json::object later = push(token, {payment("pay-map-2", localStudent + 2, localStudent, 7000)});
  EXPECT_EQ(later.at("accepted").as_array().size(), 1u);
  EXPECT_EQ(intOf(recordByUuid("payments", "pay-map-2").if_contains("eleve_id")), serverId);
  // Same token and same local id, but the mapping is kept per device, so for "another-device" this
  // student does not exist and the payment is refused.
  json::object other =
      push(token, {payment("pay-map-3", localStudent + 3, localStudent, 7000)}, "another-device");
  EXPECT_EQ(other.at("failed").as_array().size(), 1u);

  // The download carries the student under its server id, with a server code.
  auto boot = get("/desktop/bootstrap?year_id=2", token);
  ASSERT_TRUE(boot && boot->status == 200);
  // Guards the loop: without it a catalog lacking the student would pass, as the checks inside
  // would never run.
  bool found = false;
  const json::object downloaded = body(boot);
  for (const auto& s : downloaded.at("catalog").at("students").as_array()) {
    if (s.at("id") == serverId) {
      found = true;
      EXPECT_EQ(s.at("classe_id"), 10);
      // rfind with position 0 only matches at the start, so npos means the code does not begin
      // with "LOC-". The student was sent with "LOC-000123", which the server must have replaced.
      EXPECT_EQ(textOf(s.as_object().if_contains("code")).rfind("LOC-", 0), std::string::npos);
    }
  }
  EXPECT_TRUE(found);
}

// A deleted record's id is never given again, and a late change naming it by that id never
// reaches another record: the newest student deleted, the next enrolment took its id, and
// another computer's stale edit of the first overwrote it.
TEST_F(SchoolServerApi, ADeletedRecordsIdIsNeverGivenAgain) {
  const std::string token = signIn();
  // The op text serves both as operation id and as the student's name, so "Second" can be looked
  // for later to see whether the record was altered. Returns the server id; a refused creation
  // makes at(0) throw.
  const auto enrol = [&](const std::string& op, const std::string& uuid, std::int64_t localId) {
    json::object created =
        push(token, {json::object{{"operation_uuid", op},
                                  {"entity_type", "eleve"},
                                  {"entity_uuid", uuid},
                                  {"action", "CREATE"},
                                  {"payload", json::object{{"id", localId},
                                                           {"uuid", uuid},
                                                           {"nom", op},
                                                           {"postnom", "X"},
                                                           {"sexe", "F"},
                                                           {"section_id", 3},
                                                           {"classe_id", 10}}}}});
    return intOf(created.at("accepted").as_array().at(0).as_object().if_contains("applied_id"));
  };
  // Sends an edit or a deletion that names its target by server id and by uuid, which callers may
  // deliberately make disagree. The name "Périmé" would show up in any record overwritten by
  // mistake.
  const auto change = [&](const std::string& op, const char* action, std::int64_t id,
                          const std::string& uuid) {
    return push(token, {json::object{{"operation_uuid", op},
                                     {"entity_type", "eleve"},
                                     {"entity_uuid", uuid},
                                     {"action", action},
                                     {"payload", json::object{{"id", id},
                                                              {"uuid", uuid},
                                                              {"nom", "Périmé"},
                                                              {"postnom", "X"},
                                                              {"sexe", "F"},
                                                              {"section_id", 3},
                                                              {"classe_id", 10}}}}});
  };
  const std::string first = "7a1b2c3d-0000-4000-8000-0000000000f1";
  const std::string second = "7a1b2c3d-0000-4000-8000-0000000000f2";
  const auto firstId = enrol("Premier", first, 1'765'000'000'201);
  ASSERT_GT(firstId, 0);
  ASSERT_EQ(change("del-first", "DELETE", firstId, first).at("accepted").as_array().size(), 1u);
  const auto secondId = enrol("Second", second, 1'765'000'000'202);
  EXPECT_NE(secondId, firstId);

  // Records stored before the rule may share an id: one of another uuid is not the target.
  const auto stale = change("edit-first", "UPDATE", secondId, first);
  EXPECT_EQ(stale.at("failed").as_array().size(), 1u) << toJson(stale);
  EXPECT_EQ(textOf(recordByUuid("students", second).if_contains("nom")), "Second");
}

TEST_F(SchoolServerApi, InvalidOperationsFailInFrenchWhileTheOthersAreAccepted) {
  const std::string token = signIn();
  // One good operation comes first, then five that each break a single rule: zero amount, unknown
  // student, unknown type, a reason made only of spaces, and an unknown family. The other fields
  // sent are plausible, so the message points to the rule being tested.
  json::array ops{payment("mix-ok", 1'765'100'000'001, 1, 15000),
                  payment("mix-zero", 1'765'100'000'002, 1, 0),
                  payment("mix-unknown", 1'765'100'000'003, 987654, 1000),
                  json::object{{"operation_uuid", "mix-type"},
                               {"entity_type", "inconnu"},
                               {"entity_uuid", "x"},
                               {"action", "CREATE"},
                               {"payload", json::object{}}},
                  json::object{{"operation_uuid", "mix-expense"},
                               {"entity_type", "depense"},
                               {"entity_uuid", "y"},
                               {"action", "CREATE"},
                               {"payload", json::object{{"id", 1'765'100'000'005},
                                                        {"motif", "  "},
                                                        {"montant", 100},
                                                        {"devise_id", 1}}}},
                  json::object{{"operation_uuid", "mix-family"},
                               {"entity_type", "eleve"},
                               {"entity_uuid", "w"},
                               {"action", "CREATE"},
                               {"payload", json::object{{"id", 1'765'100'000'006},
                                                        {"nom", "Ilunga"},
                                                        {"postnom", "Banza"},
                                                        {"sexe", "M"},
                                                        {"section_id", 2},
                                                        {"classe_id", 4},
                                                        {"famille_id", 999999}}}}};
  json::object answer = push(token, ops);
  ASSERT_EQ(answer.at("accepted").as_array().size(), 1u);
  EXPECT_EQ(answer.at("accepted").as_array()[0].at("operation_uuid"), "op-mix-ok");
  const auto& failed = answer.at("failed").as_array();
  ASSERT_EQ(failed.size(), 5u);
  const char* expected[] = {"montant", "Élève introuvable", "inconnu", "motif", "Famille"};
  // Messages are matched by position, so failures must be listed in the order the operations were
  // sent. Only a fragment is compared, which leaves the wording free to change around it.
  for (std::size_t i = 0; i < failed.size(); ++i) {
    EXPECT_NE(textOf(failed[i].as_object().if_contains("message")).find(expected[i]),
              std::string::npos)
        << toJson(failed[i]);
  }
  // A cashier may collect but not enrol.
  const std::string cashier = signIn("caisse@orp-tamuri.test");
  // A refusal based on the user's role is also reported per operation: the request itself still
  // answers 200, as push() expects.
  json::object refused = push(cashier, {json::object{{"operation_uuid", "mix-cashier"},
                                                     {"entity_type", "eleve"},
                                                     {"entity_uuid", "z"},
                                                     {"action", "DELETE"},
                                                     {"payload", json::object{{"id", 1}}}}});
  EXPECT_EQ(refused.at("failed").as_array().size(), 1u);
}

TEST_F(SchoolServerApi, InjectedFaultsAnswerAsAskedThenStop) {
  const std::string token = signIn();
  struct Case {
    ServerFault fault;
    int status;
    std::string bodyPart;  // expected in the answer
  };
  // The non_json and malformed cases answer 200, so only the body reveals the problem; a client
  // that trusts the status alone would miss them. The delay case ends with the normal answer.
  const Case cases[] = {
      {{"/desktop/sync/status", "", 0, 500,
        "<div class=\"exception-message\">SQLSTATE[HY000]</div>", "text/html", "status", 1, "", ""},
       500,
       "SQLSTATE"},
      {{"/desktop/sync/status", "", 0, 502, "", "", "empty", 1, "", ""}, 502, ""},
      {{"/desktop/sync/status", "", 0, 0, "", "", "non_json", 1, "", ""}, 200, "<html>"},
      {{"/desktop/sync/status", "", 0, 0, "", "", "malformed", 1, "", ""}, 200, "{\"accepted\""},
      {{"/desktop/sync/status", "", 20, 0, "", "", "delay", 1, "", ""}, 200, "last_sync_at"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->setFault(c.fault)) << c.fault.mode;
    auto r = get("/desktop/sync/status", token);
    ASSERT_TRUE(r) << c.fault.mode;
    EXPECT_EQ(r->status, c.status) << c.fault.mode;
    // An empty bodyPart means that the body must be empty. It needs its own branch because
    // searching for an empty string always succeeds.
    if (c.bodyPart.empty()) {
      EXPECT_TRUE(r->body.empty()) << c.fault.mode;
    } else {
      EXPECT_NE(r->body.find(c.bodyPart), std::string::npos) << c.fault.mode << ": " << r->body;
    }
    // Each fault is set for one use, so the next identical request must be answered normally. This
    // also leaves the server clear for the following case.
    auto after = get("/desktop/sync/status", token);
    EXPECT_EQ(after->status, 200) << "fault " << c.fault.mode << " outlived its one use";
  }
  // A use count of 0 means no limit: both requests below lose their answer, and only the reset
  // brings the endpoint back.
  ASSERT_TRUE(server_->setFault({"/desktop/branding", "", 0, 0, "", "", "drop", 0, "", ""}));
  EXPECT_FALSE(get("/desktop/branding"));
  EXPECT_FALSE(get("/desktop/branding"));
  ASSERT_TRUE(server_->resetFaults());
  EXPECT_EQ(get("/desktop/branding")->status, 200);
  EXPECT_EQ(server_->request("POST", "/__control/reset", "{}").status, 200);
  // A plain client posting the same reset is refused with 403, whereas request() succeeds just
  // above. Control calls must therefore go through the process helper.
  httplib::Client anonymous("127.0.0.1", server_->port());
  EXPECT_EQ(anonymous.Post("/__control/reset", "{}", "application/json")->status, 403);
}

}  // namespace
}  // namespace orp::school
