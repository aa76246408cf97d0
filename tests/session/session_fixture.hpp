#pragma once
// A session store over a real database file in a temporary folder, with a clock the test sets.
#include "session/credential_store.hpp"
#include "session/session_store.hpp"
#include "store/database.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <fstream>
#include <iterator>
#include <memory>

namespace orp::session::testing {

namespace json = boost::json;

// 2025-12-06T05:33:20Z.
inline constexpr std::int64_t kNow = 1'765'000'000'000;

inline SessionRecord sampleRecord(const std::string& token, const std::string& authenticatedAt) {
  auto record = json::parse(R"({
    "token": "",
    "user": {"id": 4, "name": "Aline Mbuyi", "permissions": ["eleves.voir"], "is_full_admin": false},
    "school": {"id": 9, "designation": "Complexe scolaire Umoja", "logo_url": "", "modules": []},
    "branding": {"app_name": "Umoja", "slogan": "Savoir", "logo_url": ""},
    "year": {"id": 3, "annee": "2025-2026"},
    "years": [{"id": 3, "annee": "2025-2026"}],
    "deviceUuid": "0b7c2f8e-5d1a-4c3e-9f6a-2b8d4e1c7a90",
    "authenticatedAt": ""
  })")
                    .as_object();
  record["token"] = token;
  record["authenticatedAt"] = authenticatedAt;
  return record;
}

// Every byte the database keeps on disk (main file and write-ahead log) plus the preferences.
inline bool filesContain(const std::filesystem::path& folder, const std::string& needle) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) return true;
  }
  return false;
}

class SessionFixture {
 public:
  explicit SessionFixture(CredentialStore::Backend backend = CredentialStore::Backend::MemoryOnly)
      : credentials(std::make_unique<CredentialStore>(backend)) {
    db = store::Database::open(dir.path() / "orp_tamuri.db").value();
    auto schema = run(store::initSchema(*db));
    EXPECT_TRUE(schema) << schema.error().message;
  }

  template <class T>
  T run(Task<T> task) {
    return orp::testing::runTask(io, std::move(task));
  }

  std::unique_ptr<SessionStore> makeStore() {
    return std::make_unique<SessionStore>(*db, *credentials, [this] { return now; });
  }

  // The stored row's columns, or nothing when there is no row.
  std::optional<store::Row> storedRow() {
    auto rows = run(db->select("SELECT token, payload, authenticated_at FROM local_session"));
    EXPECT_TRUE(rows);
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
  }

  asio::io_context io;  // first member: outlives everything that posts to it
  orp::testing::TempDir dir;
  std::shared_ptr<store::Database> db;
  std::unique_ptr<CredentialStore> credentials;
  std::int64_t now = kNow;
};

}  // namespace orp::session::testing
