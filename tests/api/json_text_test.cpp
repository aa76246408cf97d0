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

// A name cut in the middle of an emoji must not make a whole school unreadable.
TEST(JsonText, UnpairedSurrogateEscapesReadAsReplacementCharacter) {
  const struct {
    const char* in;
    const char* mended;  // nullptr: left as it is
  } cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["Kanku \uD83D", "Mbuyi"])", R"(["Kanku \ufffd", "Mbuyi"])"},
      {R"(["\udc00\ud83d\ude00\ud83d"])", R"(["\ufffd\ud83d\ude00\ufffd"])"},
      {R"(["\ud83d\u0041"])", R"(["\ufffd\u0041"])"},
      {R"(["\ud83d\ude00"])", nullptr},        // a proper pair
      {R"(["\\ud800"])", nullptr},             // an escaped backslash, then text
      {R"(["\\\ud800"])", R"(["\\\ufffd"])"},  // the same, then a lone escape
      {R"(["\u00e9\n\"", "\ud8"])", nullptr},  // short or other escapes are the parser's
      {R"(["x\)", nullptr},
  };
  for (const auto& c : cases) {
    const auto mended = replaceLoneSurrogates(c.in);
    if (!c.mended) {
      EXPECT_FALSE(mended) << c.in;
      continue;
    }
    ASSERT_TRUE(mended) << c.in;
    EXPECT_EQ(*mended, c.mended) << c.in;
  }
  const auto catalog = parseJson(R"({"students":[{"nom":"Kanku \ud83d"},{"nom":"Mbuyi"}],"n":1})");
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->at("students").at(0).at("nom"), "Kanku \xEF\xBF\xBD");
  EXPECT_EQ(catalog->at("students").at(1).at("nom"), "Mbuyi");
}

TEST(JsonText, RefusesHostileBodiesWithoutFailing) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string justDeepEnough =
      std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_FALSE(parseJson(deep));
  EXPECT_TRUE(parseJson(justDeepEnough));
  EXPECT_FALSE(parseJson("{\"a\":\"\xFF\"}"));  // not UTF-8
  EXPECT_FALSE(parseJson("[1,]"));
  EXPECT_FALSE(parseJson(std::string("{\"a\":1}\0", 8)));
  const auto huge = parseJson("[1e999, -1e999]");
  if (huge) {
    // Read as infinities, which the writer turns into null and no record can keep as a number.
    EXPECT_EQ(toJsonText(*huge), "[null,null]");
  }
}

}  // namespace
}  // namespace orp::api
