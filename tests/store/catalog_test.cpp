/*
 * Checks the catalog document helpers and the id and date helpers against fixed inputs. The
 * document tests build one with emptyCatalog or completeCatalog and compare its members, using
 * keysOf where their order matters. The last test draws ids and UUIDs and formats one fixed time
 * in milliseconds.
 */
#include "store/catalog.hpp"
#include "store/ids.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <set>

namespace orp::store {
namespace {

namespace json = boost::json;

// Equality of two json::object values ignores member order, so order checks have to compare key
// vectors like this one.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  return keys;
}

TEST(CatalogTest, EmptyDocumentHasTheListsInOrderAndDefaultSettings) {
  const auto doc = emptyCatalog();
  auto expected = std::vector<std::string>(kCatalogLists.begin(), kCatalogLists.end());
  expected.emplace_back("school_settings");
  EXPECT_EQ(keysOf(doc), expected);
  for (auto list : kCatalogLists) EXPECT_TRUE(doc.at(list).get_array().empty()) << list;
  EXPECT_EQ(doc.at("school_settings"), (json::object{{"social_cases_enabled", false}}));
}

TEST(CatalogTest, CompletionOverlaysTheGivenMembers) {
  struct Case {
    const char* given;
    const char* settings;  // expected school_settings
  };
  // Settings merge member by member: a given value wins, an absent one keeps its default, and
  // unknown members such as x survive. A null school_settings counts as absent.
  const Case cases[] = {
      {R"({})", R"({"social_cases_enabled":false})"},
      {R"({"school_settings":{"indices_enabled":false}})",
       R"({"social_cases_enabled":false,"indices_enabled":false})"},
      {R"({"school_settings":{"social_cases_enabled":true,"x":1}})",
       R"({"social_cases_enabled":true,"x":1})"},
      {R"({"school_settings":null})", R"({"social_cases_enabled":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto doc = completeCatalog(json::parse(c.given).as_object());
    EXPECT_EQ(doc.at("school_settings"), json::parse(c.settings));
    // The 24 names in kCatalogLists plus school_settings. A new list raises this number.
    EXPECT_EQ(doc.size(), 25u);
  }

  // A partial document: its lists replace the defaults, records keep every member in order,
  // lists it lacks are empty, members the empty document lacks are kept.
  const auto doc = completeCatalog(json::parse(R"({
    "students": [{"zeta": 1, "id": 5, "alpha": "a", "nom": "Mbuyi"}],
    "server_extra": {"k": true}})")
                                       .as_object());
  EXPECT_EQ(keysOf(doc.at("students").at(0).as_object()),
            (std::vector<std::string>{"zeta", "id", "alpha", "nom"}));
  EXPECT_TRUE(doc.at("devoirs").as_array().empty());
  EXPECT_EQ(doc.at("server_extra"), (json::object{{"k", true}}));
  // The input starts with students, yet the result follows the order of the empty document.
  EXPECT_EQ(keysOf(doc).front(), "sections");
}

TEST(CatalogTest, StudentFullName) {
  struct Case {
    const char* record;
    const char* name;
  };
  // Empty, null and missing parts are skipped together with their space, so no double or trailing
  // blank appears.
  const Case cases[] = {
      {R"({"nom":"Mbuyi","postnom":"Kalala","prenom":"Grâce"})", "Mbuyi Kalala Grâce"},
      {R"({"nom":"Mbuyi","postnom":"","prenom":"Grâce"})", "Mbuyi Grâce"},
      {R"({"nom":"Mbuyi","postnom":null})", "Mbuyi"},
      {R"({})", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(studentFullName(json::parse(c.record).as_object()), c.name) << c.record;
}

TEST(CatalogTest, LocalIdsNeverRepeatAndUuidsAreVersion4) {
  std::set<std::int64_t> ids;
  const std::int64_t now = 1'765'000'000'000;
  // The same time is passed 100 times, so the clock value alone cannot make the ids distinct.
  for (int i = 0; i < 100; ++i) ids.insert(nextLocalId(now));
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_GE(*ids.begin(), now);
  EXPECT_GT(nextLocalId(now + 1'000'000), *ids.rbegin());

  const auto uuid = newUuid();
  ASSERT_EQ(uuid.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 holds the version digit and index 19 the variant digit,
  // whose top bits 10 allow 8, 9, a or b.
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
  EXPECT_NE(uuid, newUuid());

  EXPECT_EQ(isoUtc(1'765'000'000'123), "2025-12-06T05:46:40.123Z");
  EXPECT_EQ(utcDate(1'765'000'000'123), "2025-12-06");
}

}  // namespace
}  // namespace orp::store
