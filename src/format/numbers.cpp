#include "format/numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace orp::format {
namespace {

struct Decimal {
  bool negative = false;
  std::string whole = "0";  // digits, no leading zeros (except "0")
  std::string fraction;     // exactly the requested number of digits
};

// Rounds on the shortest decimal text that reads back as the value, so that a value written
// 1.0005 is treated as the reader sees it and not as its binary neighbour 1.000499999….
Decimal roundDecimal(double value, int decimals) {
  Decimal out;
  if (!std::isfinite(value)) value = 0;
  std::array<char, 400> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                 std::chars_format::fixed);
  std::string_view text(buffer.data(), ec == std::errc() ? end - buffer.data() : 0);
  if (text.empty()) text = "0";
  const auto point = text.find('.');
  std::string whole(text.substr(0, point));
  std::string fraction = point == std::string_view::npos ? "" : std::string(text.substr(point + 1));
  const auto keep = static_cast<std::size_t>(decimals);
  bool carry = fraction.size() > keep && fraction[keep] >= '5';
  fraction.resize(keep, '0');
  for (auto i = fraction.size(); carry && i-- > 0;) {
    carry = fraction[i] == '9';
    fraction[i] = carry ? '0' : static_cast<char>(fraction[i] + 1);
  }
  for (auto i = whole.size(); carry && i-- > 0;) {
    carry = whole[i] == '9';
    whole[i] = carry ? '0' : static_cast<char>(whole[i] + 1);
  }
  if (carry) whole.insert(whole.begin(), '1');
  const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  // A value that rounds to zero is written without a sign.
  out.negative = value < 0 && !zero;
  out.whole = std::move(whole);
  out.fraction = std::move(fraction);
  return out;
}

std::string grouped(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += kGroupSeparator;
    out += digits[i];
  }
  return out;
}

std::string french(const Decimal& d, bool dropTrailingZeros) {
  std::string fraction = d.fraction;
  if (dropTrailingZeros)
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = d.negative ? "-" : "";
  out += grouped(d.whole);
  if (!fraction.empty()) out += "," + fraction;
  return out;
}

std::string plain(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  out += d.whole;
  if (!d.fraction.empty()) out += "." + d.fraction;
  return out;
}

// The separators a typed amount may part its digit groups with: a space, U+00A0, U+202F.
std::size_t groupSeparatorAt(std::string_view text, std::size_t at) {
  if (text.substr(at, 1) == " ") return 1;
  if (text.substr(at, 2) == "\u00a0") return 2;
  if (text.substr(at, 3) == "\u202f") return 3;
  return 0;
}

std::size_t separatorEndingAt(std::string_view text) {
  for (std::string_view s : {" ", "\t", "\u00a0", "\u202f"})
    if (text.ends_with(s)) return s.size();
  return 0;
}

std::string_view trimmedAmount(std::string_view text) {
  while (!text.empty() && (text.front() == '\t' || groupSeparatorAt(text, 0) > 0))
    text.remove_prefix(text.front() == '\t' ? 1 : groupSeparatorAt(text, 0));
  while (const auto n = separatorEndingAt(text)) text.remove_suffix(n);
  return text;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> parseAmount(std::string_view text) {
  text = trimmedAmount(text);
  std::string digits;  // the amount without its group separators, with a decimal point
  std::size_t i = 0;
  std::size_t group = 0;  // digits since the last separator
  bool grouped = false;
  while (i < text.size() && text[i] != ',' && text[i] != '.') {
    if (isDigit(text[i])) {
      digits += text[i++];
      ++group;
      continue;
    }
    const auto separator = groupSeparatorAt(text, i);
    // A separator follows one to three digits (three after the first group) and precedes three.
    if (separator == 0 || group == 0 || group > 3 || (grouped && group != 3)) return std::nullopt;
    grouped = true;
    group = 0;
    i += separator;
  }
  if (digits.empty() || (grouped && group != 3)) return std::nullopt;
  // Beyond fifteen digits a double no longer holds every unit of the amount.
  if (digits.size() > 15) return std::nullopt;
  if (i < text.size()) {
    const auto fraction = text.substr(i + 1);
    if (fraction.empty() || fraction.size() > 2) return std::nullopt;
    for (char c : fraction)
      if (!isDigit(c)) return std::nullopt;
    digits += '.';
    digits += fraction;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string formatNumber(double value, int maxDecimals) {
  return french(roundDecimal(value, maxDecimals), true);
}

std::string formatMark(double value) {
  if (!std::isfinite(value)) value = 0;
  if (value == std::floor(value)) return french(roundDecimal(value, 0), false);
  return french(roundDecimal(value, 2), false);
}

std::string fixedDecimal(double value, int decimals) {
  return plain(roundDecimal(value, decimals));
}

std::string formatPercent(double value, int decimals) {
  return fixedDecimal(value, decimals) + "%";
}

std::string formatPlainPercent(double value) {
  Decimal d = roundDecimal(value, 17);
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
  return plain(d) + "%";
}

}  // namespace orp::format
