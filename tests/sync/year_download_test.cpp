/*
 * Checks two rules around a year download: which session members the bootstrap answer may replace,
 * and which queued changes belong to a given school and year. The session test merges three
 * answers into the same starting session, so no case depends on the one before. The ownership test
 * runs a table of payloads through both modes of one function.
 */
#include "sync/year_download.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::sync {
namespace {

TEST(YearDownload, SessionAfterBootstrapKeepsWhatTheAnswerLacks) {
  const auto before = boost::json::parse(R"({"token":"t","user":{"name":"A"},"school":{"id":1},
      "branding":{"app_name":"X"},"year":null,"years":[{"id":3}],"deviceUuid":"d",
      "authenticatedAt":"2026-01-01T00:00:00.000Z"})")
                          .as_object();
  const auto chosen = boost::json::parse(R"({"id":3,"annee":"2024-2025"})").as_object();
  // An empty list counts as lacking: the known years, with id 3, stay, and the chosen year fills
  // the null one.
  auto next =
      sessionAfterBootstrap(before, chosen, boost::json::parse(R"({"years":[]})").as_object());
  EXPECT_EQ(next.at("year"), chosen);
  EXPECT_EQ(next.at("years"), before.at("years"));
  EXPECT_EQ(next.at("user"), before.at("user"));
  // The answer's own year wins over the chosen one, so annee reads 24-25 and not 2024-2025.
  next = sessionAfterBootstrap(
      before, chosen,
      boost::json::parse(
          R"({"user":{"name":"B"},"year":{"id":3,"annee":"24-25"},"years":[{"id":9}]})")
          .as_object());
  EXPECT_EQ(next.at("user").at("name"), "B");
  EXPECT_EQ(next.at("year").at("annee"), "24-25");
  EXPECT_EQ(next.at("years").as_array().size(), 1u);
  EXPECT_EQ(next.at("token"), "t");
  EXPECT_EQ(next.at("authenticatedAt"), before.at("authenticatedAt"));

  // Members of another shape are not taken: "year": 2 left the session without a year, and
  // PHP's [] for an empty object took the user and every permission away.
  next = sessionAfterBootstrap(
      before, chosen,
      boost::json::parse(R"({"user":[],"school":"x","branding":[],"year":2,"years":{}})")
          .as_object());
  EXPECT_EQ(next.at("user"), before.at("user"));
  EXPECT_EQ(next.at("school"), before.at("school"));
  EXPECT_EQ(next.at("branding"), before.at("branding"));
  EXPECT_EQ(next.at("year"), chosen);
  EXPECT_EQ(next.at("years"), before.at("years"));
}

TEST(YearDownload, ChangesBelongToTheirSchoolAndYear) {
  // School first, then year, both as text; payload ids match whether written as 7 or "7".
  const CatalogOwner owner{"7", "3"};
  const struct {
    const char* payload;
    bool sameYear;    // laid over this year's download
    bool sameSchool;  // pushed with this school's token
  } cases[] = {
      {R"({"id":1,"year_id":3,"ecole_id":7})", true, true},
      {R"({"id":1,"year_id":"3","ecole_id":"7"})", true, true},
      {R"({"id":1,"year_id":2,"ecole_id":7})", false, true},
      {R"({"id":1,"year_id":3,"ecole_id":8})", false, false},
      {R"({"id":1,"year_id":0,"ecole_id":null})", true, true},
      {R"({"id":1})", true, true},
      {"not json", true, true},
  };
  for (const auto& c : cases) {
    // With true both year and school must match, with false only the school: year 2 of school 7
    // gives false, then true. An id that is 0, null or absent, or a payload that can't be parsed,
    // rules nothing out.
    EXPECT_EQ(changeBelongsTo(c.payload, owner, true), c.sameYear) << c.payload;
    EXPECT_EQ(changeBelongsTo(c.payload, owner, false), c.sameSchool) << c.payload;
  }
}

}  // namespace
}  // namespace orp::sync
