/*
 * Turns JSON text into values and back, and reads loosely typed fields, where a number may arrive
 * as a number, a bool or a string. The readers accept a null pointer, so what member returns for
 * an absent key can go straight into them. intOf and isTrue both rest on numberOf, so changing
 * what counts as a number there changes them too.
 */
#include "json_text.hpp"

#include "core/json_fields.hpp"

#include <cmath>
#include <cstdlib>

namespace orp::school {

void appendJsonString(std::string& out, std::string_view text) {
  fields::appendJsonString(out, text);
}

// The client's core writes the same plain-decimal JSON; the server speaks it with the same code.
void appendJson(std::string& out, const json::value& value) {
  fields::appendJsonText(out, value);
}

std::string toJson(const json::value& value) {
  return fields::jsonText(value);
}

std::optional<json::value> parseJson(std::string_view text) {
  boost::system::error_code ec;
  json::value value = json::parse(text, ec);
  if (ec) return std::nullopt;
  return value;
}

std::optional<double> numberOf(const json::value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_int64()) return static_cast<double>(value->get_int64());
  if (value->is_uint64()) return static_cast<double>(value->get_uint64());
  if (value->is_double()) return value->get_double();
  if (value->is_bool()) return value->get_bool() ? 1.0 : 0.0;
  if (!value->is_string()) return std::nullopt;
  std::string text(value->get_string());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  text = text.substr(start);
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, so "12abc" yields nothing; strtod also accepts "inf" and
  // "nan", hence the finite check.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::int64_t intOf(const json::value* value, std::int64_t fallback) {
  auto d = numberOf(value);
  // The bound stays below 2^63, about 9.22e18, so llround cannot overflow. Halves round away from
  // zero: 2.5 gives 3.
  if (!d || std::fabs(*d) > 9.0e18) return fallback;
  return static_cast<std::int64_t>(std::llround(*d));
}

std::string textOf(const json::value* value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return std::string(value->get_string());
  if (value->is_int64() || value->is_uint64() || value->is_double()) return toJson(*value);
  if (value->is_bool()) return value->get_bool() ? "true" : "false";
  return {};
}

// The pointer refers into the object and must not outlive it.
const json::value* member(const json::object& object, std::string_view key) {
  return object.if_contains(key);
}

bool isTrue(const json::value* value) {
  if (value == nullptr) return false;
  if (value->is_bool()) return value->get_bool();
  if (auto d = numberOf(value)) return *d != 0;
  return false;
}

json::value amountValue(double amount) {
  double rounded = std::round(amount * 100.0) / 100.0;
  // Whole amounts become integers: 12.004 rounds to 12.0 and is returned as 12, while 12.5 stays a
  // double.
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 9.0e15) {
    return static_cast<std::int64_t>(rounded);
  }
  return rounded;
}

}  // namespace orp::school
