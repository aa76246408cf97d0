/*
 * Fixes the French display of amounts, marks and percentages, the spelling of amounts in words,
 * and the reading of typed amounts. Output groups thousands with a narrow no-break space (U+202F)
 * and uses a decimal comma, except in percentages, which keep a point and no grouping. Formatting
 * is lenient, turning absent or unreadable amounts into zero, whereas parsing typed text is strict
 * and returns no value when in doubt.
 */
#include "format/money.hpp"
#include "format/numbers.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>
#include <optional>

namespace orp::format {
namespace {

namespace json = boost::json;

TEST(Money, FormatMoney) {
  // At most three decimals are kept and trailing zeros dropped. Rounding can carry into a new
  // group, as 999.9995 becomes 1 000, and a negative amount that rounds to zero loses its minus
  // sign. The currency is appended as given, so an empty one still leaves the space.
  const struct {
    const char* amount;  // JSON text of the record's amount; nullptr when the member is absent
    const char* currency;
    const char* expected;
  } cases[] = {
      {nullptr, "FC", "0 FC"},
      {"0", "FC", "0 FC"},
      {"\"\"", "FC", "0 FC"},
      {"null", "FC", "0 FC"},
      {"\"abc\"", "FC", "0 FC"},  // not a number: shown as nothing owed rather than "NaN"
      {"1500", "FC", "1\u202f500 FC"},
      {"1500.5", "USD", "1\u202f500,5 USD"},
      {"\"15000.00\"", "FC", "15\u202f000 FC"},
      {"\" 2500 \"", "$", "2\u202f500 $"},
      {"1234567.891", "USD", "1\u202f234\u202f567,891 USD"},
      {"1.0005", "FC", "1,001 FC"},  // rounded on the decimal form, not its binary neighbour
      {"2.0004", "FC", "2 FC"},
      {"999.9995", "FC", "1\u202f000 FC"},
      {"-25000", "FC", "-25\u202f000 FC"},
      {"-0.0001", "FC", "0 FC"},
      {"-1.0005", "FC", "-1,001 FC"},
      {"12.5", "usd", "12,5 usd"},
      {"100", "", "100 "},
      {"1e21", "FC", "1\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000 FC"},
  };
  for (const auto& c : cases) {
    // The text "null" parses to a JSON null and is passed by address, while a nullptr amount is
    // passed on as a null pointer; both must print 0.
    const json::value parsed = c.amount ? json::parse(c.amount) : json::value();
    EXPECT_EQ(formatMoney(c.amount ? &parsed : nullptr, c.currency), c.expected)
        << (c.amount ? c.amount : "absent");
  }
  // The overload taking a double uses FC when no currency is given.
  EXPECT_EQ(formatMoney(25000), "25\u202f000 FC");
  EXPECT_EQ(formatMoney(0.5, "USD"), "0,5 USD");
}

TEST(Money, AmountInWords) {
  // The sign is dropped and the amount rounded to a whole number, 12.5 giving thirteen. Currency
  // names stay plural even after one. "USD", "usd" and "$" mean dollars, but "Usd" is not matched
  // and falls back to Congolese francs. There is no word for a thousand millions, so 2000000000
  // reads "Deux mille millions". "Quatre-vingts" and "cents" keep their s before "mille" and
  // "millions" but lose it before a smaller number, as in 81 and 201.
  const struct {
    double amount;
    const char* currency;
    const char* expected;
  } cases[] = {
      {0, "FC", "Zéro francs congolais"},
      {1, "USD", "Un dollars"},
      {1, "$", "Un dollars"},
      {1, "usd", "Un dollars"},
      {1, "Usd", "Un francs congolais"},
      {5, "EUR", "Cinq euros"},
      {5, "€", "Cinq euros"},
      {5, "CDF", "Cinq francs congolais"},
      {16, "FC", "Seize francs congolais"},
      {17, "FC", "Dix-sept francs congolais"},
      {21, "FC", "Vingt-et-un francs congolais"},
      {22, "FC", "Vingt-deux francs congolais"},
      {61, "FC", "Soixante-et-un francs congolais"},
      {70, "FC", "Soixante-dix francs congolais"},
      {71, "FC", "Soixante-et-onze francs congolais"},
      {77, "FC", "Soixante-dix-sept francs congolais"},
      {80, "FC", "Quatre-vingts francs congolais"},
      {81, "FC", "Quatre-vingt-un francs congolais"},
      {90, "FC", "Quatre-vingt-dix francs congolais"},
      {91, "FC", "Quatre-vingt-onze francs congolais"},
      {99, "FC", "Quatre-vingt-dix-neuf francs congolais"},
      {100, "FC", "Cent francs congolais"},
      {101, "FC", "Cent un francs congolais"},
      {180, "FC", "Cent quatre-vingts francs congolais"},
      {200, "FC", "Deux cents francs congolais"},
      {201, "FC", "Deux cent un francs congolais"},
      {1000, "FC", "Mille francs congolais"},
      {1001, "FC", "Mille un francs congolais"},
      {2000, "FC", "Deux mille francs congolais"},
      {21000, "FC", "Vingt-et-un mille francs congolais"},
      {25000, "FC", "Vingt-cinq mille francs congolais"},
      {80000, "FC", "Quatre-vingts mille francs congolais"},
      {200000, "FC", "Deux cents mille francs congolais"},
      {1000000, "FC", "Un million francs congolais"},
      {1001001, "FC", "Un million mille un francs congolais"},
      {2500000, "FC", "Deux millions cinq cents mille francs congolais"},
      {999999999, "FC",
       "Neuf cent quatre-vingt-dix-neuf millions neuf cent quatre-vingt-dix-neuf mille neuf cent "
       "quatre-vingt-dix-neuf francs congolais"},
      {2000000000, "FC", "Deux mille millions francs congolais"},
      {-150, "FC", "Cent cinquante francs congolais"},
      {12.5, "FC", "Treize francs congolais"},
      {12.4, "FC", "Douze francs congolais"},
      {0.4, "FC", "Zéro francs congolais"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(amountInWords(c.amount, c.currency), c.expected) << c.amount << " " << c.currency;

  // Built directly, so the quote characters belong to the string; the next value is parsed and
  // holds just 15000.00. Text that is no number is spelled as zero.
  const json::value text = "\"abc\"";
  const json::value numeric = json::parse("\"15000.00\"");
  EXPECT_EQ(amountInWords(nullptr), "Zéro francs congolais");
  EXPECT_EQ(amountInWords(&text), "Zéro francs congolais");
  EXPECT_EQ(amountInWords(&numeric, "USD"), "Quinze mille dollars");
}

TEST(Numbers, MarksAndPercentages) {
  // A mark is either whole or has exactly two decimals. 65.25 and 0.125 are exact in binary, so
  // they are true ties: rounding away from zero gives 65.3 and 0.13, where rounding half to even
  // would give 65.2 and 0.12.
  const struct {
    double value;
    const char* mark;
    const char* twoDecimals;
    const char* oneDecimal;
    const char* plain;
  } cases[] = {
      {15, "15", "15.00%", "15.0%", "15%"},
      {14.5, "14,50", "14.50%", "14.5%", "14.5%"},
      {65.25, "65,25", "65.25%", "65.3%", "65.25%"},
      {87.5, "87,50", "87.50%", "87.5%", "87.5%"},
      {1234, "1\u202f234", "1234.00%", "1234.0%", "1234%"},
      {0.125, "0,13", "0.13%", "0.1%", "0.125%"},
      {-2.5, "-2,50", "-2.50%", "-2.5%", "-2.5%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatMark(c.value), c.mark) << c.value;
    EXPECT_EQ(formatPercent(c.value, 2), c.twoDecimals) << c.value;
    EXPECT_EQ(formatPercent(c.value, 1), c.oneDecimal) << c.value;
    EXPECT_EQ(formatPlainPercent(c.value), c.plain) << c.value;
  }
  EXPECT_EQ(formatNumber(12.5), "12,5");
  EXPECT_EQ(formatNumber(15000), "15\u202f000");
}

// Every amount field reads what the cashier types the way the application writes amounts.
TEST(Numbers, TypedAmounts) {
  // Spaces, plain or no-break, may only separate full groups of three digits, so "25 00", "2500
  // 000" and "2  500" are refused. A comma or point takes one or two decimals and needs digits on
  // both sides. Signs, exponents, currency names and a number of 16 digits are refused too.
  const struct {
    const char* typed;
    // No value means the text was refused, which differs from a typed "0" that reads as zero.
    std::optional<double> read;
  } cases[] = {
      {"2500", 2500},
      {"2 500", 2500},
      {"2 500,50", 2500.5},
      {"2500.50", 2500.5},
      {"2500,5", 2500.5},
      {"2\u00a0500", 2500},
      {"2\u202f500\u202f000,25", 2500000.25},
      {"1 234 567", 1234567},
      {"  2 500  ", 2500},
      {"\u202f2 500\t", 2500},
      {"0", 0},
      {"0,05", 0.05},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1.500", std::nullopt},  // one and a half, or fifteen hundred: never guessed
      {"1,500", std::nullopt},
      {"2500.505", std::nullopt},
      {"2,500.50", std::nullopt},
      {"2.500,50", std::nullopt},
      {"25 00", std::nullopt},
      {"2500 000", std::nullopt},
      {"2  500", std::nullopt},
      {"2 5000", std::nullopt},
      {",5", std::nullopt},
      {"5,", std::nullopt},
      {"5.", std::nullopt},
      {"1e3", std::nullopt},
      {"2 500 FC", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"1234567890123456", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(parseAmount(c.typed), c.read);
  }
}

}  // namespace
}  // namespace orp::format
