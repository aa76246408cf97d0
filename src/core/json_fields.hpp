#pragma once
// Reading and writing record fields the way the school server's data needs it: numbers that may
// arrive as numeric text, absent / empty / 0 rules, ids compared as text, cuts by character, and
// JSON text with numbers in plain decimal form (never 2.8E3).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orp::fields {

namespace json = boost::json;

// The member, or nullptr when absent.
inline const json::value* find(const json::object& record, std::string_view key) {
  return record.if_contains(key);
}

// A number, or numeric text (surrounding white space ignored; empty text and null count as 0,
// true/false as 1/0). Absent, non-numeric text, lists and objects give nothing.
std::optional<double> number(const json::value* v);
// The same with 0 for anything that is not a number ("read as a number, absent 0").
double numberOr0(const json::value* v);
// numberOr0 cut to a whole number (0 when out of range).
std::int64_t integerOr0(const json::value* v);

// The value written as text: text as it is, numbers in plain decimal form ("57", never "57.0"),
// true/false as "true"/"false"; absent and null give an empty text.
std::string text(const json::value* v);
// text(v) without a copy when the value is text: a view of its stored characters, otherwise of
// `scratch`, which then holds text(v). Valid while the value is unchanged and scratch lives.
std::string_view textView(const json::value* v, std::string& scratch);
// Compared as text (a missing value counting as empty).
bool sameText(const json::value* a, const json::value* b);

// sameText against one value, for scanning a long list: the value's text is made once and the
// common ids (text, integers) are compared without building their text.
class SameTextAs {
 public:
  explicit SameTextAs(const json::value& wanted) : text_(text(&wanted)) {}
  bool operator()(const json::value* v) const;

 private:
  std::string text_;
};

// True unless the value is exactly false (absent counts as true).
bool isNotFalse(const json::value* v);
// The usual truthiness: absent, null, false, 0, NaN and "" are false.
bool isTruthy(const json::value* v);
// Absent, null or empty text.
bool isEmpty(const json::value* v);
inline bool nonEmpty(const json::value* v) {
  return !isEmpty(v);
}
// Absent, null, empty text, or a value that reads as the number 0.
bool isAbsentOrZero(const json::value* v);

// Convenience overloads on a record's member.
inline std::optional<double> number(const json::object& r, std::string_view k) {
  return number(find(r, k));
}
inline double numberOr0(const json::object& r, std::string_view k) {
  return numberOr0(find(r, k));
}
inline std::int64_t integerOr0(const json::object& r, std::string_view k) {
  return integerOr0(find(r, k));
}
inline std::string text(const json::object& r, std::string_view k) {
  return text(find(r, k));
}
inline bool isNotFalse(const json::object& r, std::string_view k) {
  return isNotFalse(find(r, k));
}
inline bool isTruthy(const json::object& r, std::string_view k) {
  return isTruthy(find(r, k));
}
inline bool isEmpty(const json::object& r, std::string_view k) {
  return isEmpty(find(r, k));
}
inline bool nonEmpty(const json::object& r, std::string_view k) {
  return nonEmpty(find(r, k));
}
inline bool isAbsentOrZero(const json::object& r, std::string_view k) {
  return isAbsentOrZero(find(r, k));
}

// A number as a JSON value: integral values within ±2^53 become integers, so they are written
// and compared as ids are.
json::value numberValue(double n);

// The first `count` characters of UTF-8 text (a byte that starts no valid sequence counts as one
// character), never cutting a character in two.
std::string cutChars(std::string_view text, std::size_t count);

// A number in plain decimal form: integral values without a fraction ("2800"), others with the
// shortest digits that read back the same ("0.1", "0.0000001"); NaN and infinities give "null".
std::string numberText(double n);

// JSON text of a value with every number in plain decimal form. appendJsonText adds to `out`,
// so a buffer can be reused for large documents.
// A JSON string literal (quotes included); bytes that are not UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view text);
void appendJsonText(std::string& out, const json::value& v);
void appendJsonText(std::string& out, const json::object& o);
std::string jsonText(const json::value& v);

}  // namespace orp::fields
