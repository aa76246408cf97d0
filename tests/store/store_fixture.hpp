/*
 * Each test gets its own database file with the schema applied, and helpers that run store tasks
 * to their result on the fixture's io_context. A derived fixture that overrides SetUp must call
 * this one first, since the database pointer is null until then.
 */
#pragma once
// A schema-initialised database in a temporary folder, and a signed-in session to write with.
#include "store/database.hpp"
#include "store/schema.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::store::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir.path() / "orp_tamuri.db");
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    ASSERT_TRUE(run(initSchema(*db)));
  }
  template <class T>
  T run(Task<T> task) {
    return orp::testing::runTask(io, std::move(task));
  }
  // A failed query is recorded as a test failure and gives no rows, so callers that index the
  // result need a row to be there.
  Rows rows(std::string sql, Values values = {}) {
    auto found = run(db->select(std::move(sql), std::move(values)));
    EXPECT_TRUE(found) << found.error().message;
    return found ? *found : Rows{};
  }
  boost::json::value storedCatalog() {
    auto found = rows("SELECT payload FROM catalog WHERE key = 'main'");
    // No saved document gives a JSON null, which differs from an empty object.
    if (found.empty()) return nullptr;
    return boost::json::parse(found[0].at("payload").get_string());
  }

  asio::io_context io;
  orp::testing::TempDir dir;
  std::shared_ptr<Database> db;
  boost::json::object session = boost::json::parse(R"({
    "token": "", "deviceUuid": "device-1", "authenticatedAt": "2026-12-01T00:00:00.000Z",
    "user": {"id": 7, "name": "Mme Kavira"}, "school": {"id": 3, "designation": "Lycée"},
    "year": {"id": 12, "annee": "2025-2026"}, "years": []})")
                                    .as_object();
  // Set to false, it makes currentSession return null, as when nobody is signed in.
  bool signedIn = true;
  const boost::json::object* currentSession() const { return signedIn ? &session : nullptr; }
};

}  // namespace orp::store::testing
