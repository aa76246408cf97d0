/*
 * Pins how loosely typed JSON members turn into numbers, text and truth values, and how values are
 * written back as text. The readers take a pointer to a value, null for an absent member; the
 * overloads on an object take the member's name instead. Most tests are tables in which one input
 * is run through several functions, so their differences show side by side. The last test covers
 * cutting text by character and bytes that are not UTF-8.
 */
#include "core/json_fields.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/string.hpp>

#include <cmath>
#include <limits>

namespace orp::fields {
namespace {

const json::value kAbsentMarker = json::parse(R"("__absent__")");

// nullptr stands for an absent member.
const json::value* maybe(const json::value& v) {
  // The pointer refers to the caller's value, which must outlive it. A JSON null is not the marker
  // and gives a real pointer.
  return v == kAbsentMarker ? nullptr : &v;
}

TEST(JsonFieldsTest, ReadsNumbersTextAndTruthLikeTheServerDataNeeds) {
  struct Case {
    json::value input;
    std::optional<double> number;
    double numberOr0;
    std::string text;
    // These four disagree on purpose. "0" is truthy as non-empty text, yet counts as zero; "  " is
    // neither empty nor falsy, yet its number is 0.
    bool notFalse, truthy, empty, absentOrZero;
  };
  // Absent and null differ only in number(): nullopt against 0. Text must be numeric as a whole
  // and finite, so "12abc" and "inf" give nullopt. They are not "absent or zero" either, although
  // numberOr0 returns 0 for them.
  const Case cases[] = {
      {kAbsentMarker, std::nullopt, 0, "", true, false, true, true},
      {nullptr, 0.0, 0, "", true, false, true, true},
      {"", 0.0, 0, "", true, false, true, true},
      {"  ", 0.0, 0, "  ", true, true, false, true},
      {0, 0.0, 0, "0", true, false, false, true},
      {"0", 0.0, 0, "0", true, true, false, true},
      {57, 57.0, 57, "57", true, true, false, false},
      {57.0, 57.0, 57, "57", true, true, false, false},
      {"57", 57.0, 57, "57", true, true, false, false},
      {" 15000.00 ", 15000.0, 15000, " 15000.00 ", true, true, false, false},
      {"-2.5", -2.5, -2.5, "-2.5", true, true, false, false},
      {"1e3", 1000.0, 1000, "1e3", true, true, false, false},
      {2800.5, 2800.5, 2800.5, "2800.5", true, true, false, false},
      {"12abc", std::nullopt, 0, "12abc", true, true, false, false},
      {"inf", std::nullopt, 0, "inf", true, true, false, false},
      {false, 0.0, 0, "false", false, false, false, true},
      {true, 1.0, 1, "true", true, true, false, false},
      {json::array{}, std::nullopt, 0, "[]", true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(jsonText(c.input));
    const auto* v = maybe(c.input);
    EXPECT_EQ(number(v), c.number);
    EXPECT_EQ(numberOr0(v), c.numberOr0);
    EXPECT_EQ(text(v), c.text);
    EXPECT_EQ(isNotFalse(v), c.notFalse);
    EXPECT_EQ(isTruthy(v), c.truthy);
    EXPECT_EQ(isEmpty(v), c.empty);
    EXPECT_EQ(nonEmpty(v), !c.empty);
    EXPECT_EQ(isAbsentOrZero(v), c.absentOrZero);
  }
}

TEST(JsonFieldsTest, MemberOverloadsAndIdsComparedAsText) {
  const auto record = json::parse(R"({"id": 57.0, "eleve_id": "57", "montant": "1200.50"})");
  const auto& r = record.get_object();
  EXPECT_EQ(text(r, "id"), "57");
  // The double 57.0 and the text "57" both read as "57", which lets a reference match an id stored
  // in another kind.
  EXPECT_TRUE(sameText(find(r, "id"), find(r, "eleve_id")));
  EXPECT_EQ(integerOr0(r, "eleve_id"), 57);
  EXPECT_EQ(numberOr0(r, "montant"), 1200.5);
  EXPECT_EQ(numberOr0(r, "absent"), 0);
  EXPECT_TRUE(isNotFalse(r, "absent"));
  // Boost.JSON never holds a double equal to an integer, so this passes only if 4.0 was turned
  // into an integer value.
  EXPECT_EQ(numberValue(4.0), json::value(4));
  EXPECT_TRUE(numberValue(4.5).is_double());
  // The text of a member read in place when it is text, written in the scratch otherwise.
  std::string scratch = "before";
  const auto stored = textView(find(r, "eleve_id"), scratch);
  // Equal data pointers show that no copy was made, so this view lasts only as long as the
  // record's string.
  EXPECT_EQ(stored.data(), r.at("eleve_id").get_string().data());
  EXPECT_EQ(scratch, "before");
  EXPECT_EQ(textView(find(r, "id"), scratch), "57");
  EXPECT_EQ(scratch, "57");
  EXPECT_EQ(textView(find(r, "absent"), scratch), "");
}

TEST(JsonFieldsTest, WritesNumbersInPlainDecimalForm) {
  struct Case {
    double n;
    const char* text;
  };
  // No exponent is ever written, even for 1e21 or 1e-7, and negative zero loses its sign. NaN and
  // infinity have no JSON form and become null.
  const Case cases[] = {
      {2800.0, "2800"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {15000.5, "15000.5"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {1733155200123.0, "1733155200123"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {INFINITY, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.n), c.text) << c.n;

  const auto doc = json::parse(R"({"a":[2800.0,1,-3,"x\"\\\n\u0001é"],"b":{"c":null,"d":true}})");
  const auto written = jsonText(doc);
  // 2800.0 is written as 2800 and so reads back as an integer. That is why the next check compares
  // with a document holding 2800, not with doc.
  EXPECT_EQ(written, R"({"a":[2800,1,-3,"x\"\\\n\u0001é"],"b":{"c":null,"d":true}})");
  EXPECT_EQ(json::parse(written),
            json::parse(R"({"a":[2800,1,-3,"x\"\\\n\u0001é"],"b":{"c":null,"d":true}})"));
}

TEST(JsonFieldsTest, CutsByCharacterNeverInsideOne) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string cut;
  };
  // The count is in code points: "éè" is 2 characters in 4 bytes, and the emoji is 1 in 4. Each
  // byte that is not UTF-8 counts as one, so 3 keeps "a", \xff and \xfe.
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"ab", 5, "ab"},
      {"", 2, ""},
      {"éèà", 2, "éè"},
      {"’’’", 1, "’"},
      {"a😀b", 2, "a😀"},
      {std::string("a\xff\xfe") + "b", 3, "a\xff\xfe"},
      {std::string("\xc3"), 1, "\xc3"},  // a truncated sequence counts as one character
  };
  for (const auto& c : cases) EXPECT_EQ(cutChars(c.text, c.count), c.cut) << c.text;

  // Bytes that are not UTF-8 are written as the replacement character, so the text reads back.
  const json::value broken =
      json::string(std::string("a\xff\xc0\x80\xed\xa0\x80"
                               "b é"));
  const auto written = jsonText(broken);
  // Six bad bytes give six replacement characters: \xff, the overlong pair \xc0\x80 and the three
  // bytes of an encoded surrogate.
  EXPECT_EQ(json::parse(written), json::string("a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb é"));

  std::string message;
  for (int i = 0; i < 800; ++i) message += "é";
  const auto cut = cutChars(message, 500);
  // 500 characters of two bytes each; a cut by bytes would give 500.
  EXPECT_EQ(cut.size(), 1000u);
}

}  // namespace
}  // namespace orp::fields
