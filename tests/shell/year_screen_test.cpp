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

}  // namespace
}  // namespace orp::shell
