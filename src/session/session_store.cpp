#include "session/session_store.hpp"

#include "store/database.hpp"

#include <openssl/evp.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <iostream>

namespace orp::session {

namespace json = boost::json;

namespace {

constexpr const char* kSaveSql =
    "INSERT OR REPLACE INTO local_session (id, token, payload, authenticated_at) "
    "VALUES (1, ?, ?, ?)";
constexpr const char* kLoadSql = "SELECT payload FROM local_session WHERE id = 1";
constexpr const char* kDeleteSql = "DELETE FROM local_session WHERE id = 1";

std::string textMember(const json::object& record, std::string_view key) {
  const auto* value = record.if_contains(key);
  return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

// Reads the stored payload into a record; nothing for an empty or unreadable text.
std::optional<SessionRecord> parseRecord(const json::value* payload) {
  if (!payload || !payload->is_string() || payload->get_string().empty()) return std::nullopt;
  boost::system::error_code ec;
  auto parsed = json::parse(payload->get_string(), ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  return std::move(parsed.get_object());
}

// The stored record names its token by this digest (never by the token): a credential store
// that could not replace or remove an earlier session's token still holds that token, which
// must never be restored into another session.
constexpr std::string_view kTokenDigestKey = "tokenDigest";

std::string tokenDigest(std::string_view token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) (out += kHex[digest[i] >> 4]) += kHex[digest[i] & 15];
  return out;
}

}  // namespace

SessionStore::SessionStore(store::Database& db, CredentialStore& credentials, Clock clock)
    : db_(db), credentials_(credentials), clock_(std::move(clock)) {}

std::string_view SessionStore::token() const {
  if (!session_) return {};
  const auto* token = session_->if_contains("token");
  return token && token->is_string() ? std::string_view(token->get_string()) : std::string_view();
}

Task<Result<void>> SessionStore::persist(const SessionRecord& record) {
  // The token never reaches the database: both the column and the payload hold "".
  SessionRecord stored = record;
  const auto token = textMember(record, "token");
  stored["token"] = "";
  if (token.empty())
    stored.erase(kTokenDigestKey);
  else
    stored[kTokenDigestKey] = tokenDigest(token);
  co_return co_await db_.execute(
      kSaveSql, store::Values{"", json::serialize(stored), textMember(record, "authenticatedAt")});
}

Task<Result<void>> SessionStore::setSession(SessionRecord record) {
  const std::string previousToken(token());
  const std::string newToken = textMember(record, "token");
  const bool tokenChanged = newToken != previousToken;
  if (tokenChanged) co_await credentials_.saveToken(newToken);
  if (auto saved = co_await persist(record); !saved) {
    // The stored row still belongs to the previous session: give it its token back.
    if (tokenChanged) co_await credentials_.saveToken(previousToken);
    co_return saved.error();
  }
  record["token"] = newToken;
  session_ = std::move(record);
  changed_.emit();
  co_return Result<void>{};
}

Task<std::string> SessionStore::restoreToken(SessionRecord& record) {
  auto stored = textMember(record, "token");
  if (stored.empty()) co_return (co_await credentials_.loadToken()).value_or("");
  // A row written before tokens moved to the credential store: move it there and clear the row,
  // unless the credential store can only hold it for this run.
  co_await credentials_.saveToken(stored);
  if (!credentials_.keepsTokenInMemory()) {
    if (auto scrubbed = co_await persist(record); !scrubbed)
      std::clog << "[session] Could not clear the stored token: " << scrubbed.error().message
                << "\n";
  }
  co_return stored;
}

Task<Result<void>> SessionStore::hydrate() {
  auto rows = co_await db_.select(kLoadSql);
  std::optional<SessionRecord> record;
  if (rows && !rows->empty()) record = parseRecord((*rows)[0].if_contains("payload"));
  if (record) {
    auto token = co_await restoreToken(*record);
    // A record stored before tokens were named by their digest takes the token it finds.
    const auto digest = textMember(*record, kTokenDigestKey);
    if (!token.empty() && !digest.empty() && tokenDigest(token) != digest) {
      std::clog << "[session] The stored access token belongs to another session; sign in "
                   "again.\n";
      token.clear();
    }
    record->erase(kTokenDigestKey);
    (*record)["token"] = std::move(token);
    // The completed branding stays in memory; the next setSession stores it.
    const auto* branding = record->if_contains("branding");
    if (!branding || !branding->is_object()) (*record)["branding"] = defaultBrandingFor(*record);
  }
  session_ = std::move(record);
  hydrating_ = false;
  changed_.emit();
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

Task<Result<void>> SessionStore::logoutLocal() {
  if (auto deleted = co_await db_.execute(kDeleteSql); !deleted) co_return deleted.error();
  co_await credentials_.removeToken();
  session_.reset();
  changed_.emit();
  co_return Result<void>{};
}

bool SessionStore::canUseOfflineAuth() const {
  if (!session_) return false;
  const auto signedInAt = parseIsoMillis(textMember(*session_, "authenticatedAt"));
  if (!signedInAt) return false;
  return clock_() - *signedInAt < kOfflineWindowMs;
}

bool SessionStore::isUsable(bool online) const {
  return session_ && (online || canUseOfflineAuth());
}

}  // namespace orp::session
