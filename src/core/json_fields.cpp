/*
 * Reads JSON members of uncertain type as numbers, text or yes/no answers, and writes values back
 * as compact JSON text. The readers take a pointer that may be null, for a member that is absent,
 * and number() and text() hold the conversion rules that most of the others build on. Writing
 * appends to one caller-supplied string: appendJsonText recurses through arrays and objects and
 * leaves strings and numbers to the helpers at the top. Text conversion uses the same writers for
 * doubles and nested values, so comparing two values as text follows the written form. Nothing
 * here keeps state between calls.
 */
#include "core/json_fields.hpp"

#include "core/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace orp::fields {

namespace {

// Empty text counts as 0, while text that is not wholly a number gives nothing: "-12.5" gives
// -12.5, "12abc" stops before the end and is refused, and so is "1e400", which a double cannot
// hold.
std::optional<double> parseNumber(std::string_view s) {
  s = text::trim(s);
  if (s.empty()) return 0.0;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading '+'. A second sign,
  // as in "+-5", then fails the digit test below.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Only decimal digits may start the number: "inf", "nan" and hex are not numeric text.
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.'))
    return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

// An index past the end is simply out of range, so a sequence cut off by the end of the text is
// refused without reading beyond it.
bool inRange(std::string_view s, std::size_t i, unsigned char low, unsigned char high) {
  if (i >= s.size()) return false;
  const auto c = static_cast<unsigned char>(s[i]);
  return c >= low && c <= high;
}

// Length of the well-formed UTF-8 sequence starting at s[i] (no overlong forms, no surrogates),
// or 0 when the byte there starts none.
std::size_t validLength(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  // Only the second byte's range depends on the lead byte: E0 and F0 raise its lower bound to
  // exclude overlong forms, ED lowers the upper one to exclude surrogates, and F4 lowers it to
  // stop at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!inRange(s, i + 1, low, high)) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (!inRange(s, i + k, 0x80, 0xBF)) return 0;
  return length;
}

// A stray byte counts as one character.
std::size_t charLength(std::string_view s, std::size_t i) {
  const auto length = validLength(s, i);
  return length ? length : 1;
}

// Everything before `run` is already in `out`. Unescaped characters are copied in one block when
// an escape or the end is reached: for a"b, the quote flushes a, writes its escape and moves `run`
// to b, which the last append copies.
void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the current run of characters that need no escape
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Text that is not UTF-8 would make the whole stored document unreadable on the next
      // start: such a byte is written as the replacement character.
      const auto length = validLength(s, i);
      if (length) {
        // The loop's own increment steps over the sequence's last byte.
        i += length - 1;
        continue;
      }
      out.append(s.data() + run, i - run);
      run = i + 1;
      out += "\xEF\xBF\xBD";
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

template <class Integer>
void appendInteger(std::string& out, Integer n) {
  // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run out
  // of room.
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

void appendNumber(std::string& out, double n) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(n)) {
    out += "null";
    return;
  }
  if (n == 0) {  // also -0, which is written 0
    out.push_back('0');
    return;
  }
  char buffer[400];  // the longest fixed form of a double is about 330 characters
  // Without a precision, to_chars writes the fewest digits that read back as the same double, and
  // the fixed form never uses an exponent: 0.1 stays 0.1, and 5.0 becomes 5.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n, std::chars_format::fixed);
  out.append(buffer, end);
}

}  // namespace

// An absent member gives nothing but a JSON null gives 0, so callers can tell them apart. Arrays
// and objects have no number.
std::optional<double> number(const json::value* v) {
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::kind::null:
      return 0.0;
    case json::kind::bool_:
      return v->get_bool() ? 1.0 : 0.0;
    case json::kind::int64:
      return static_cast<double>(v->get_int64());
    case json::kind::uint64:
      return static_cast<double>(v->get_uint64());
    case json::kind::double_:
      return v->get_double();
    case json::kind::string:
      return parseNumber(v->get_string());
    default:
      return std::nullopt;
  }
}

double numberOr0(const json::value* v) {
  const auto n = number(v);
  return n && !std::isnan(*n) ? *n : 0.0;
}

// A signed integer is returned directly, since a trip through double would round it beyond 2^53.
// Other values are truncated toward zero: "-2.7" gives -2. The 9.2e18 limit lies just under 2^63,
// which keeps the cast defined.
std::int64_t integerOr0(const json::value* v) {
  if (v && v->is_int64()) return v->get_int64();
  const double n = numberOr0(v);
  if (!std::isfinite(n) || std::fabs(n) >= 9.2e18) return 0;
  return static_cast<std::int64_t>(n);
}

std::string text(const json::value* v) {
  if (!v) return {};
  switch (v->kind()) {
    case json::kind::null:
      return {};
    case json::kind::string:
      return std::string(v->get_string());
    case json::kind::bool_:
      return v->get_bool() ? "true" : "false";
    case json::kind::int64:
      return std::to_string(v->get_int64());
    case json::kind::uint64:
      return std::to_string(v->get_uint64());
    case json::kind::double_:
      return numberText(v->get_double());
    default:
      return jsonText(*v);
  }
}

// The view points into the value itself or into `scratch`, so both must outlive it unchanged.
std::string_view textView(const json::value* v, std::string& scratch) {
  if (v && v->is_string()) return v->get_string();
  scratch = text(v);
  return scratch;
}

// The kind does not matter, only the text: 5 equals "5", and an absent member, null and "" are all
// equal.
bool sameText(const json::value* a, const json::value* b) {
  return text(a) == text(b);
}

// Gives the answer text() would, but compares strings in place and writes integers into a local
// buffer, sparing a string for each value tested.
bool SameTextAs::operator()(const json::value* v) const {
  if (!v) return text_.empty();
  char digits[24];
  const auto written = [&](auto number) {
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    return std::string_view(digits, static_cast<std::size_t>(end - digits));
  };
  switch (v->kind()) {
    case json::kind::string:
      return v->get_string() == text_;
    case json::kind::int64:
      return written(v->get_int64()) == text_;
    case json::kind::uint64:
      return written(v->get_uint64()) == text_;
    default:
      return text(v) == text_;
  }
}

// Only a JSON false is refused; an absent member, null and 0 all pass.
bool isNotFalse(const json::value* v) {
  return !(v && v->is_bool() && !v->get_bool());
}

// Any non-empty string is true, even "0" or "false", and so are empty arrays and objects.
bool isTruthy(const json::value* v) {
  if (!v) return false;
  switch (v->kind()) {
    case json::kind::null:
      return false;
    case json::kind::bool_:
      return v->get_bool();
    case json::kind::int64:
      return v->get_int64() != 0;
    case json::kind::uint64:
      return v->get_uint64() != 0;
    case json::kind::double_:
      return v->get_double() != 0 && !std::isnan(v->get_double());
    case json::kind::string:
      return !v->get_string().empty();
    default:
      return true;
  }
}

bool isEmpty(const json::value* v) {
  return !v || v->is_null() || (v->is_string() && v->get_string().empty());
}

// Goes through number(), so false and "0.00" count as zero, while "abc" does not.
bool isAbsentOrZero(const json::value* v) {
  if (isEmpty(v)) return true;
  const auto n = number(v);
  return n && *n == 0;
}

// Whole numbers are stored as integers: 1500.0 becomes 1500, while 12.5 stays a double.
json::value numberValue(double n) {
  constexpr double kExact = 9007199254740992.0;  // 2^53: beyond it doubles skip integers
  if (std::isfinite(n) && std::trunc(n) == n && std::fabs(n) <= kExact)
    return static_cast<std::int64_t>(n);
  return n;
}

// Counts characters, not bytes, so a sequence is never split: two characters of "été" take three
// bytes.
std::string cutChars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < count && i < s.size(); ++taken) i += charLength(s, i);
  return std::string(s.substr(0, i));
}

std::string numberText(double n) {
  std::string out;
  appendNumber(out, n);
  return out;
}

void appendJsonString(std::string& out, std::string_view text) {
  appendEscaped(out, text);
}

void appendJsonText(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      out += "null";
      return;
    case json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return;
    case json::kind::int64:
      appendInteger(out, v.get_int64());
      return;
    case json::kind::uint64:
      appendInteger(out, v.get_uint64());
      return;
    case json::kind::double_:
      appendNumber(out, v.get_double());
      return;
    case json::kind::string:
      appendEscaped(out, v.get_string());
      return;
    case json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonText(out, item);
      }
      out.push_back(']');
      return;
    }
    case json::kind::object:
      appendJsonText(out, v.get_object());
      return;
  }
}

void appendJsonText(std::string& out, const json::object& o) {
  out.push_back('{');
  bool first = true;
  for (const auto& member : o) {
    if (!first) out.push_back(',');
    first = false;
    appendEscaped(out, member.key());
    out.push_back(':');
    appendJsonText(out, member.value());
  }
  out.push_back('}');
}

std::string jsonText(const json::value& v) {
  std::string out;
  appendJsonText(out, v);
  return out;
}

}  // namespace orp::fields
