#include "core/text.hpp"

#include <gtest/gtest.h>

namespace orp::text {
namespace {

// Searches and printed headings fold by code point, whatever the process locale.
TEST(Text, CaseFoldingAndTrim) {
  const struct {
    const char* given;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"ANGÈLE Œuvre", "angèle œuvre", "ANGÈLE ŒUVRE"},
      {"Ÿves Ñoël ĲSSEL", "ÿves ñoël ĳssel", "ŸVES ÑOËL ĲSSEL"},
      {"Ωμέγα Жанна", "Ωμέγα Жанна", "ΩΜέΓΑ ЖАННА"},  // lower case stops at Latin
      {"a\xff\xfe b", "a\xff\xfe b", "A\xff\xfe B"},  // bytes that are no UTF-8 stay
      {"×÷", "×÷", "×÷"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(lowerCase(c.given), c.lower);
    EXPECT_EQ(upperCase(c.given), c.upper);
  }
  EXPECT_EQ(trim(" \t Grâce \n"), "Grâce");
  EXPECT_EQ(trim(" \t\n"), "");
}

}  // namespace
}  // namespace orp::text
