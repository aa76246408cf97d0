#include "json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orp::school {

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

namespace {

void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  out.append(buffer, end);
}

template <class Int>
void appendInt(std::string& out, Int n) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

}  // namespace

void appendJson(std::string& out, const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      out += "null";
      return;
    case json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return;
    case json::kind::int64:
      appendInt(out, value.get_int64());
      return;
    case json::kind::uint64:
      appendInt(out, value.get_uint64());
      return;
    case json::kind::double_:
      appendDouble(out, value.get_double());
      return;
    case json::kind::string:
      appendJsonString(out, value.get_string());
      return;
    case json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        appendJson(out, item);
      }
      out.push_back(']');
      return;
    }
    case json::kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& entry : value.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonString(out, entry.key());
        out.push_back(':');
        appendJson(out, entry.value());
      }
      out.push_back('}');
      return;
    }
  }
}

std::string toJson(const json::value& value) {
  std::string out;
  appendJson(out, value);
  return out;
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
  if (end == text.c_str() || *end != '\0' || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::int64_t intOf(const json::value* value, std::int64_t fallback) {
  auto d = numberOf(value);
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
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 9.0e15) {
    return static_cast<std::int64_t>(rounded);
  }
  return rounded;
}

}  // namespace orp::school
