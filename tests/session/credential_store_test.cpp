#include "session/credential_store.hpp"
#include "session/session_fixture.hpp"

#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <sstream>

namespace orp::session {
namespace {

namespace json = boost::json;
using testing::kNow;
using testing::sampleRecord;
using testing::SessionFixture;
using Backend = CredentialStore::Backend;

// Only the throw-away keyring that run-with-keyring.sh starts may be written to; a developer's
// own keyring is never touched.
bool keyringTestsWanted() {
  const char* wanted = std::getenv("ORP_KEYRING_TEST");
  return wanted && std::string_view(wanted) == "1";
}

// True when the Secret Service stores and returns a probe value.
bool secretServiceAnswers(SessionFixture& f) {
  f.run(f.credentials->saveToken("probe"));
  const bool answered = !f.credentials->keepsTokenInMemory();
  f.run(f.credentials->removeToken());
  return answered;
}

class CredentialStoreKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyringTestsWanted()) GTEST_SKIP() << "run through tests/session/run-with-keyring.sh";
    if (!secretServiceAnswers(f)) GTEST_SKIP() << "no Secret Service reachable";
  }
  void restart() { f.credentials = std::make_unique<CredentialStore>(Backend::SecretService); }

  SessionFixture f{Backend::SecretService};
};

TEST_F(CredentialStoreKeyring, TokenSurvivesRestartUntilRemoved) {
  f.run(f.credentials->saveToken("token-one"));
  f.run(f.credentials->saveToken("token-two"));  // replaces, never adds a second item
  EXPECT_FALSE(f.credentials->keepsTokenInMemory());
  restart();
  EXPECT_EQ(f.run(f.credentials->loadToken()), "token-two");
  f.run(f.credentials->removeToken());
  restart();
  EXPECT_EQ(f.run(f.credentials->loadToken()), std::nullopt);
}

TEST_F(CredentialStoreKeyring, SessionTokenNeverReachesTheDatabase) {
  const std::string token = "kr-7d41a0c3-bearer";
  const auto record = sampleRecord(token, formatIsoUtc(kNow));
  ASSERT_TRUE(f.run(f.makeStore()->setSession(record)));
  EXPECT_FALSE(testing::filesContain(f.dir.path(), token));

  restart();
  auto store = f.makeStore();
  ASSERT_TRUE(f.run(store->hydrate()));
  ASSERT_NE(store->session(), nullptr);
  EXPECT_EQ(*store->session(), record);

  ASSERT_TRUE(f.run(store->logoutLocal()));
  restart();
  EXPECT_EQ(f.run(f.credentials->loadToken()), std::nullopt);
}

TEST_F(CredentialStoreKeyring, TokenLeftInAnOldRowMovesToTheKeyring) {
  const auto record = sampleRecord("old-row-token", formatIsoUtc(kNow));
  ASSERT_TRUE(f.run(f.db->execute("INSERT INTO local_session VALUES (1, 'old-row-token', ?, ?)",
                                  {json::serialize(record), formatIsoUtc(kNow)})));
  auto store = f.makeStore();
  ASSERT_TRUE(f.run(store->hydrate()));
  EXPECT_EQ(store->token(), "old-row-token");
  const auto row = f.storedRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->at("token"), "");
  EXPECT_EQ(json::parse(row->at("payload").as_string()).at("token"), "");
  restart();
  EXPECT_EQ(f.run(f.credentials->loadToken()), "old-row-token");
  f.run(f.credentials->removeToken());
}

// Without any Secret Service the token lives in this process only and is never written.
TEST(CredentialStoreNoService, TokenStaysInMemoryOnly) {
  if (keyringTestsWanted()) GTEST_SKIP() << "a keyring is running for this process";
  // A bus address that cannot answer makes every keyring call fail at once.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orp-test-bus", 1);
  std::ostringstream log;
  auto* previous = std::clog.rdbuf(log.rdbuf());

  SessionFixture f{Backend::SecretService};
  // Asked before any sign-in, the keyring already says it will not keep the token.
  EXPECT_FALSE(f.credentials->keyringUnavailable());
  f.run(f.credentials->probe());
  EXPECT_TRUE(f.credentials->keyringUnavailable());
  const std::string token = "mem-only-55e0-bearer";
  const auto record = sampleRecord(token, formatIsoUtc(kNow));
  auto store = f.makeStore();
  const auto saved = f.run(store->setSession(record));
  const auto savedAgain = f.run(store->setSession(sampleRecord("mem-2nd", formatIsoUtc(kNow))));
  ASSERT_TRUE(f.run(store->setSession(record)));
  std::clog.rdbuf(previous);

  ASSERT_TRUE(saved);
  ASSERT_TRUE(savedAgain);
  EXPECT_TRUE(f.credentials->keepsTokenInMemory());
  EXPECT_EQ(store->token(), token);
  EXPECT_FALSE(testing::filesContain(f.dir.path(), token));

  // The reason is logged once, and never with the token.
  const auto text = log.str();
  const auto first = text.find("Secret Service unavailable");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("Secret Service unavailable", first + 1), std::string::npos) << text;
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(text.find("mem-2nd"), std::string::npos);

  // Same process: the token comes back.
  auto sameRun = f.makeStore();
  ASSERT_TRUE(f.run(sameRun->hydrate()));
  EXPECT_EQ(sameRun->token(), token);
  EXPECT_FALSE(sameRun->needsSignIn());

  // After a restart nothing holds it: the session returns without a token.
  f.credentials = std::make_unique<CredentialStore>(Backend::SecretService);
  auto restarted = f.makeStore();
  ASSERT_TRUE(f.run(restarted->hydrate()));
  ASSERT_NE(restarted->session(), nullptr);
  EXPECT_EQ(restarted->token(), "");
  // The local data stays open, but the server may only be called after a new sign-in.
  EXPECT_TRUE(restarted->needsSignIn());
  EXPECT_TRUE(restarted->keyringUnavailable());
  EXPECT_FALSE(restarted->signInAsked());
  restarted->askForSignIn();
  EXPECT_TRUE(restarted->signInAsked());
  // The new sign-in brings a token: nothing is asked any more.
  ASSERT_TRUE(f.run(restarted->setSession(record)));
  EXPECT_FALSE(restarted->needsSignIn());
  EXPECT_FALSE(restarted->signInAsked());
}

}  // namespace
}  // namespace orp::session
