/*
 * Runs SessionStore against a real database file and a memory-only credential store, covering
 * saving, restoring at start, the offline time limit, failed writes and sign-out. The session is
 * split in two: the row holds the record without its token, and the credential store holds the
 * token. A restart is played by making another store over the same fixture, whose database and
 * credentials live on, and calling hydrate(). Subscriptions to changed() count how often listeners
 * are told.
 */
#include "session/identity.hpp"
#include "session/session_fixture.hpp"
#include "store/preferences.hpp"

#include <boost/json/serialize.hpp>

namespace orp::session {
namespace {

namespace json = boost::json;
using testing::kNow;
using testing::sampleRecord;
using testing::SessionFixture;

// Times are in milliseconds. Thirty days make 2,592,000,000, more than a 32-bit int holds, hence
// the 64-bit type.
constexpr std::int64_t kHour = 60LL * 60 * 1000;
constexpr std::int64_t kDay = 24 * kHour;

TEST(SessionStore, OfflineWindow) {
  const struct {
    const char* label;
    std::optional<std::int64_t> signedInAgo;  // nothing: write `text` instead
    const char* text;
    bool allowed;
  } cases[] = {
      {"just signed in", 0, nullptr, true},
      {"29 days 23 hours", 29 * kDay + 23 * kHour, nullptr, true},
      {"one millisecond short of 30 days", 30 * kDay - 1, nullptr, true},
      {"exactly 30 days", 30 * kDay, nullptr, false},
      {"31 days", 31 * kDay, nullptr, false},
      {"clock set back an hour", -kHour, nullptr, true},
      {"unreadable time", std::nullopt, "hier", false},
      {"empty time", std::nullopt, "", false},
  };
  SessionFixture f;
  auto store = f.makeStore();
  EXPECT_FALSE(store->canUseOfflineAuth());
  EXPECT_FALSE(store->isUsable(true));
  for (const auto& c : cases) {
    // The fixture's clock stays at kNow and the sign-in time moves instead. text is null in the
    // rows that give an age, so it may be read only when there is none.
    const std::string at = c.signedInAgo ? formatIsoUtc(kNow - *c.signedInAgo) : c.text;
    ASSERT_TRUE(f.run(store->setSession(sampleRecord("t", at))));
    EXPECT_EQ(store->canUseOfflineAuth(), c.allowed) << c.label;
    EXPECT_EQ(store->isUsable(false), c.allowed) << c.label;
    EXPECT_TRUE(store->isUsable(true)) << c.label;  // an expired session still works online
  }
}

TEST(SessionStore, HydrateWithoutRow) {
  SessionFixture f;
  auto store = f.makeStore();
  int changes = 0;
  auto handle = store->changed().subscribe([&] { ++changes; });
  EXPECT_TRUE(store->hydrating());
  ASSERT_TRUE(f.run(store->hydrate()));
  EXPECT_FALSE(store->hydrating());
  EXPECT_EQ(store->session(), nullptr);
  // One notice comes even though no session was found; without it a listener would not be told
  // that hydrating has ended.
  EXPECT_EQ(changes, 1);
}

TEST(SessionStore, SaveKeepsTokenOutOfTheDatabaseAndHydrateRestoresIt) {
  SessionFixture f;
  const std::string token = "9f1c-secret-bearer-token-5521";
  const auto record = sampleRecord(token, formatIsoUtc(kNow));
  {
    auto store = f.makeStore();
    int changes = 0;
    auto handle = store->changed().subscribe([&] { ++changes; });
    ASSERT_TRUE(f.run(store->setSession(record)));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->token(), token);
    EXPECT_EQ(*store->session(), record);
  }
  const auto row = f.storedRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->at("token"), "");
  EXPECT_EQ(row->at("authenticated_at"), json::value(formatIsoUtc(kNow)));
  auto payload = json::parse(row->at("payload").as_string()).as_object();
  EXPECT_EQ(payload.at("token"), "");
  // The token is named by its digest alone.
  EXPECT_EQ(payload.at("tokenDigest").as_string().size(), 64u);
  // With the digest taken out and the token put back, the payload has to equal the record, so
  // saving altered nothing else.
  payload.erase("tokenDigest");
  payload["token"] = token;
  EXPECT_EQ(payload, record);
  // The checks above see the current row only; the byte scan would also find a token written
  // earlier and left in the database's files.
  EXPECT_FALSE(testing::filesContain(f.dir.path(), token));

  auto restarted = f.makeStore();
  ASSERT_TRUE(f.run(restarted->hydrate()));
  ASSERT_NE(restarted->session(), nullptr);
  EXPECT_EQ(*restarted->session(), record);
  EXPECT_FALSE(restarted->needsSignIn());
  EXPECT_FALSE(restarted->keyringUnavailable());
}

// A credential store that could not remove a former session's token (the keyring away at its
// sign-out) still holds it when another user signs in without it: that token is never restored
// into the new session, which signs in again. A record stored before digests takes its token.
TEST(SessionStore, ATokenOfAnotherSessionIsNeverRestored) {
  SessionFixture f;
  ASSERT_TRUE(f.run(f.makeStore()->setSession(sampleRecord("token-of-A", formatIsoUtc(kNow)))));
  // The row keeps the digest of token-of-A while the credential store now holds another token, so
  // the two no longer match at hydrate.
  f.run(f.credentials->saveToken("token-of-B"));
  auto restarted = f.makeStore();
  ASSERT_TRUE(f.run(restarted->hydrate()));
  ASSERT_NE(restarted->session(), nullptr);
  EXPECT_EQ(restarted->token(), "");
  EXPECT_TRUE(restarted->needsSignIn());
  // The digest belongs to the stored payload and is taken out of the session in memory.
  EXPECT_FALSE(restarted->session()->contains("tokenDigest"));

  // The same record as an older version stored it, without the digest.
  auto payload = json::parse(f.storedRow()->at("payload").as_string()).as_object();
  payload.erase("tokenDigest");
  ASSERT_TRUE(f.run(f.db->execute("UPDATE local_session SET payload = ? WHERE id = 1",
                                  store::Values{json::serialize(payload)})));
  auto older = f.makeStore();
  ASSERT_TRUE(f.run(older->hydrate()));
  EXPECT_EQ(older->token(), "token-of-B");
}

TEST(SessionStore, HydrateCompletesMissingBranding) {
  const struct {
    const char* school;
    const char* appName;
    const char* logo;       // stored branding logo_url
    const char* logoShown;  // brandingOf(...).logoUrl
  } cases[] = {
      {R"({"designation":"Institut Lumière","logo_url":""})", "Institut Lumière", "",
       "/assets/logo.png"},
      {R"({"designation":"Institut Lumière"})", "Institut Lumière", "", "/assets/logo.png"},
      {R"({"designation":"","logo_url":"https://e/l.png"})", "ORP Tamuri", "https://e/l.png",
       "https://e/l.png"},
  };
  for (const auto& c : cases) {
    SessionFixture f;
    auto record = sampleRecord("", formatIsoUtc(kNow));
    record.erase("branding");
    record["school"] = json::parse(c.school);
    ASSERT_TRUE(f.run(f.db->execute("INSERT INTO local_session VALUES (1, '', ?, '')",
                                    {json::serialize(record)})));
    auto store = f.makeStore();
    ASSERT_TRUE(f.run(store->hydrate()));
    ASSERT_NE(store->session(), nullptr);
    // Boost.JSON turns a list made wholly of string and value pairs into an object, not an array
    // of arrays.
    const json::value expected = {{"app_name", c.appName},
                                  {"slogan", "Gestion scolaire professionnelle"},
                                  {"logo_url", c.logo}};
    EXPECT_EQ(store->session()->at("branding"), expected) << c.school;
    // An empty logo stays empty in the completed branding; brandingOf puts the built-in asset in
    // its place when it is asked for.
    EXPECT_EQ(brandingOf(store->session()).logoUrl, c.logoShown) << c.school;
    // The completion lives in memory until the next save.
    EXPECT_FALSE(
        json::parse(f.storedRow()->at("payload").as_string()).as_object().contains("branding"));
  }
}

TEST(SessionStore, UnreadablePayloadMeansNoSessionAndTheRowStays) {
  // The three payloads are broken JSON, valid JSON that is not an object, and no text at all.
  for (const char* payload : {"{not json", "[1,2]", ""}) {
    SessionFixture f;
    ASSERT_TRUE(f.run(f.db->execute("INSERT INTO local_session VALUES (1, '', ?, '')", {payload})));
    auto store = f.makeStore();
    ASSERT_TRUE(f.run(store->hydrate()));
    EXPECT_EQ(store->session(), nullptr) << payload;
    EXPECT_FALSE(store->hydrating());
    EXPECT_TRUE(f.storedRow()) << payload;
  }
}

TEST(SessionStore, RowWithTokenInClearIsReadWithThatToken) {
  SessionFixture f;
  auto record = sampleRecord("legacy-token", formatIsoUtc(kNow));
  ASSERT_TRUE(f.run(f.db->execute("INSERT INTO local_session VALUES (1, 'legacy-token', ?, ?)",
                                  {json::serialize(record), formatIsoUtc(kNow)})));
  auto store = f.makeStore();
  ASSERT_TRUE(f.run(store->hydrate()));
  EXPECT_EQ(store->token(), "legacy-token");
}

TEST(SessionStore, FailedSaveKeepsPreviousSessionAndToken) {
  SessionFixture f;
  auto store = f.makeStore();
  const auto first = sampleRecord("first-token", formatIsoUtc(kNow));
  ASSERT_TRUE(f.run(store->setSession(first)));
  // Without its table the database refuses both the save and the sign-out below, which plays a
  // failed write.
  ASSERT_TRUE(f.run(f.db->execute("DROP TABLE local_session")));
  int changes = 0;
  auto handle = store->changed().subscribe([&] { ++changes; });

  auto second = sampleRecord("second-token", formatIsoUtc(kNow + kHour));
  const auto saved = f.run(store->setSession(second));
  EXPECT_FALSE(saved);
  EXPECT_EQ(*store->session(), first);
  EXPECT_EQ(changes, 0);
  // If the second token stayed behind, a later start would find a token that does not belong to
  // the stored session.
  EXPECT_EQ(f.run(f.credentials->loadToken()), "first-token");

  // A sign-out that cannot remove the row keeps the token too, so the user is not left half signed
  // out.
  const auto loggedOut = f.run(store->logoutLocal());
  EXPECT_FALSE(loggedOut);
  EXPECT_EQ(*store->session(), first);
  EXPECT_EQ(f.run(f.credentials->loadToken()), "first-token");
}

TEST(SessionStore, LogoutRemovesRowAndTokenButNotTheDeviceId) {
  SessionFixture f;
  auto prefs = store::Preferences::load(f.dir.path() / "preferences.json").value();
  const auto device = deviceId(prefs);
  ASSERT_TRUE(device);

  auto store = f.makeStore();
  ASSERT_TRUE(f.run(store->hydrate()));
  ASSERT_TRUE(f.run(store->setSession(sampleRecord("token-a", formatIsoUtc(kNow)))));
  int changes = 0;
  auto handle = store->changed().subscribe([&] { ++changes; });
  ASSERT_TRUE(f.run(store->logoutLocal()));
  EXPECT_EQ(store->session(), nullptr);
  EXPECT_FALSE(store->hydrating());
  // Row and token go together, and listeners hear of it once.
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(f.storedRow());
  EXPECT_EQ(f.run(f.credentials->loadToken()), std::nullopt);

  // Another user signs in on the same installation, after a restart.
  ASSERT_TRUE(f.run(store->setSession(sampleRecord("token-b", formatIsoUtc(kNow)))));
  // Loading from disk proves the id was written to the file, not just kept in prefs. The local
  // variable named store does not get in the way, since a name before :: is looked up among
  // namespaces and types only.
  auto reloaded = store::Preferences::load(f.dir.path() / "preferences.json").value();
  EXPECT_EQ(deviceId(reloaded).value(), *device);
  EXPECT_EQ(reloaded.get(store::kPrefDeviceUuid), *device);
}

}  // namespace
}  // namespace orp::session
