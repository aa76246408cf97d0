/*
 * Writes amounts as digits with a currency code or as French words, and sums them per currency.
 * For words, the amount is first rounded to a string of digits, then split into millions,
 * thousands and units, each spelled by the helpers for numbers below 1000 and below 100. JSON
 * amounts are reduced to a finite double first and then take the same path as plain numbers.
 */
#include "format/money.hpp"

#include "core/json_fields.hpp"
#include "format/numbers.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace orp::format {
namespace {

// Indexed by the number itself. Entry 0 is empty because zero is spelled by `amountInWords`.
constexpr std::string_view kUnits[] = {"",      "un",     "deux",     "trois",  "quatre", "cinq",
                                       "six",   "sept",   "huit",     "neuf",   "dix",    "onze",
                                       "douze", "treize", "quatorze", "quinze", "seize"};
constexpr std::string_view kTens[] = {"",         "",          "vingt",   "trente",
                                      "quarante", "cinquante", "soixante"};

// Takes 0 to 99. From 60 to 79 and 80 to 99 French counts on by twenties, so the rest may reach
// 19: 77 is "soixante-" plus 17, "dix-sept".
std::string tensWords(int n) {
  if (n <= 16) return std::string(kUnits[n]);
  if (n < 20) return "dix-" + std::string(kUnits[n - 10]);
  if (n < 70) {
    std::string out(kTens[n / 10]);
    const int unit = n % 10;
    if (unit == 1) return out + "-et-un";
    if (unit > 1) out += "-" + std::string(kUnits[unit]);
    return out;
  }
  // 71 alone takes "et" in this range; 81 and 91 do not, and come out as "quatre-vingt-un" and
  // "quatre-vingt-onze".
  if (n == 71) return "soixante-et-onze";
  if (n < 80) return "soixante-" + tensWords(n - 60);
  if (n == 80) return "quatre-vingts";
  return "quatre-vingt-" + tensWords(n - 80);
}

std::string hundredsWords(int n) {
  if (n < 100) return tensWords(n);
  const int hundreds = n / 100;
  const int rest = n % 100;
  std::string out = hundreds == 1 ? "cent" : std::string(kUnits[hundreds]) + " cent";
  // "cent" takes its "s" only when multiplied and last: 200 is "deux cents", 201 "deux cent un".
  if (rest == 0) return hundreds == 1 ? out : out + "s";
  return out + " " + tensWords(rest);
}

// Words of a whole number. Beyond 999 millions the millions count is itself written in words
// ("mille millions"), which keeps every amount readable without a further scale word.
std::string wholeWords(std::uint64_t n) {
  // 1234567 splits into 1, 234 and 567. Groups that are zero add no words, so 0 gives an empty
  // string and callers must handle it themselves.
  const std::uint64_t millions = n / 1'000'000;
  const auto thousands = static_cast<int>(n / 1000 % 1000);
  const auto units = static_cast<int>(n % 1000);
  std::vector<std::string> groups;
  if (millions == 1)
    groups.push_back("un million");
  else if (millions > 999)
    groups.push_back(wholeWords(millions) + " millions");
  else if (millions > 1)
    groups.push_back(hundredsWords(static_cast<int>(millions)) + " millions");
  // One thousand is "mille" alone, never "un mille".
  if (thousands == 1)
    groups.push_back("mille");
  else if (thousands > 1)
    groups.push_back(hundredsWords(thousands) + " mille");
  if (units > 0) groups.push_back(hundredsWords(units));
  std::string out;
  for (const auto& g : groups) {
    if (!out.empty()) out += ' ';
    out += g;
  }
  return out;
}

std::string_view currencyWord(std::string_view code) {
  if (code == "$" || code == "USD" || code == "usd") return "dollars";
  if (code == "\u20ac" || code == "EUR" || code == "eur") return "euros";
  // Codes are compared exactly, so "Usd" also ends up here.
  return "francs congolais";
}

// The words' first letter in upper case; every word starts with a plain ASCII letter.
std::string capitalised(std::string words) {
  if (!words.empty() && words[0] >= 'a' && words[0] <= 'z')
    words[0] = static_cast<char>(words[0] - 32);
  return words;
}

double amountOf(const boost::json::value* amount) {
  const auto n = fields::number(amount);
  // A missing number and a non-finite one both become 0.
  return n && std::isfinite(*n) ? *n : 0.0;
}

}  // namespace

std::string formatMoney(double amount, std::string_view currency) {
  std::string out = formatNumber(amount, 3);
  out += ' ';
  out += currency;
  return out;
}

std::string formatMoney(const boost::json::value* amount, std::string_view currency) {
  return formatMoney(amountOf(amount), currency);
}

std::string amountInWords(double amount, std::string_view currency) {
  const std::string word(currencyWord(currency));
  // Rounded on the decimal form, halves up, as the amount is read.
  const std::string digits = fixedDecimal(std::isfinite(amount) ? std::fabs(amount) : 0.0, 0);
  // 19 digits always fit in 64 unsigned bits, so `stoull` cannot overflow below; larger amounts
  // are written in digits.
  if (digits.size() > 19) return formatNumber(std::fabs(amount), 0) + " " + word;
  const std::uint64_t whole = std::stoull(digits);
  // Tested after rounding, so 0.4 also reads "Zéro".
  if (whole == 0) return "Zéro " + word;
  return capitalised(wholeWords(whole)) + " " + word;
}

std::string amountInWords(const boost::json::value* amount, std::string_view currency) {
  return amountInWords(amountOf(amount), currency);
}

// Codes must match exactly to share a sum. Adding 0 in a new currency still creates an entry, so
// `empty()` turns false.
void MoneyTotals::add(std::string_view currency, double amount) {
  for (auto& [code, sum] : parts_)
    if (code == currency) {
      sum += amount;
      return;
    }
  parts_.emplace_back(std::string(currency), amount);
}

double MoneyTotals::of(std::string_view currency) const {
  for (const auto& [code, sum] : parts_)
    if (code == currency) return sum;
  // A currency never added and one whose sum is zero both give 0.
  return 0;
}

std::string MoneyTotals::text(std::string_view fallback) const {
  if (parts_.empty()) return formatMoney(0.0, fallback);
  std::string out;
  for (const auto& [code, sum] : parts_) out += (out.empty() ? "" : " · ") + formatMoney(sum, code);
  return out;
}

}  // namespace orp::format
