#include "shell/year_screen.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::shell {
namespace {

TEST(YearScreen, SearchKeepsServerOrder) {
  const auto years = boost::json::parse(R"([{"id":3,"annee":"2024-2025"},
      {"id":4,"annee":"2025-2026"},{"id":5,"annee":"Année PILOTE"},{"id":6}])")
                         .as_array();
  const struct {
    const char* search;
    std::vector<long long> ids;
  } cases[] = {
      {"", {3, 4, 5, 6}}, {"2025", {3, 4}}, {"  2026 ", {4}}, {"ANNÉE pilote", {5}}, {"1999", {}},
  };
  for (const auto& c : cases) {
    std::vector<long long> ids;
    for (const auto* year : visibleYears(years, c.search)) ids.push_back(year->at("id").as_int64());
    EXPECT_EQ(ids, c.ids) << '"' << c.search << '"';
  }
  EXPECT_EQ(findYear(years, "4"), &years[1].as_object());
  EXPECT_EQ(findYear(years, "7"), nullptr);
}

TEST(YearScreen, SessionAfterBootstrapKeepsWhatTheAnswerLacks) {
  const auto before = boost::json::parse(R"({"token":"t","user":{"name":"A"},"school":{"id":1},
      "branding":{"app_name":"X"},"year":null,"years":[{"id":3}],"deviceUuid":"d",
      "authenticatedAt":"2026-01-01T00:00:00.000Z"})")
                          .as_object();
  const auto chosen = boost::json::parse(R"({"id":3,"annee":"2024-2025"})").as_object();
  auto next =
      sessionAfterBootstrap(before, chosen, boost::json::parse(R"({"years":[]})").as_object());
  EXPECT_EQ(next.at("year"), chosen);
  EXPECT_EQ(next.at("years"), before.at("years"));
  EXPECT_EQ(next.at("user"), before.at("user"));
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
}

}  // namespace
}  // namespace orp::shell
