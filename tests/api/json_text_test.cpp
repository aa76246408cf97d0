#include "api/json_text.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <limits>

namespace orp::api {
namespace {
namespace json = boost::json;

TEST(JsonText, WritesNumbersInPlainDecimalForm) {
  struct Case {
    json::value value;
    std::string expected;
  } cases[] = {
      {2800.0, "2800"},
      {-15.0, "-15"},
      {2800.5, "2800.5"},
      {0.0001, "0.0001"},
      {1e21, "1000000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {json::parse(R"({"montant":2.8E3,"nom":"Élodie \"K\"","l":[1,true,null]})"),
       R"({"montant":2800,"nom":"Élodie \"K\"","l":[1,true,null]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJsonText(c.value), c.expected);
}

TEST(JsonText, ParsesBodiesLikeABrowser) {
  EXPECT_EQ(parseJson("\xEF\xBB\xBF{\"a\":1}").value(), json::parse(R"({"a":1})"));
  EXPECT_FALSE(parseJson("<html>"));
  EXPECT_FALSE(parseJson(""));
}

}  // namespace
}  // namespace orp::api
