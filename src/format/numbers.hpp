#pragma once
// Numbers as the French screens and printed documents write them: digit groups separated by a
// narrow no-break space (U+202F), a decimal comma, and rounding half away from zero applied to
// the number as it is written in decimal (so 1.0005 rounds up, as a reader expects).
#include <optional>
#include <string>
#include <string_view>

namespace orp::format {

// The narrow no-break space between digit groups.
inline constexpr const char* kGroupSeparator = "\u202f";

// French grouping, no fraction digits for a whole value, else up to maxDecimals digits without
// trailing zeros: 1500 → "1 500", 1500.5 → "1 500,5". NaN and infinities count as 0.
std::string formatNumber(double value, int maxDecimals = 3);

// Marks and totals: a whole value in French grouping, any other with exactly two decimals
// (15 → "15", 14.5 → "14,50").
std::string formatMark(double value);

// A percentage with a fixed number of decimals and a decimal point, then "%": 65.25 with two
// decimals → "65.25%", with one → "65.3%".
std::string formatPercent(double value, int decimals);
// A percentage as the plain number, without fixed decimals: 87.5 → "87.5%".
std::string formatPlainPercent(double value);

// The value rounded to `decimals` fraction digits (half away from zero on its shortest decimal
// form), written with a point and exactly that many digits, no grouping: (2.5, 0) → "3".
std::string fixedDecimal(double value, int decimals);

// An amount as typed in any amount field: "2500", "2 500", "2 500,50", "2500.50" (groups of three
// digits parted by a space, a no-break space or a narrow no-break space; a decimal comma or point
// with at most two digits, so that "1.500" is never read as one and a half). Nothing for anything
// else, the empty text and signs included.
std::optional<double> parseAmount(std::string_view text);

}  // namespace orp::format
