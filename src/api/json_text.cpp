#include "api/json_text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <array>
#include <charconv>
#include <cmath>

namespace orp::api {
namespace json = boost::json;

std::optional<json::value> parseJson(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  boost::system::error_code ec;
  auto value = json::parse(json::string_view(text.data(), text.size()), ec);
  if (ec) return std::nullopt;
  return value;
}

namespace {

void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Integral values up to 2^53 are exact as integers; beyond that fixed notation is still plain.
  constexpr double exactLimit = 9007199254740992.0;
  if (d == std::trunc(d) && std::fabs(d) <= exactLimit) {
    out += std::to_string(static_cast<long long>(d));
    return;
  }
  std::array<char, 400> buffer{};  // fixed notation of the largest double needs 309 digits
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), d, std::chars_format::fixed);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  out.append(buffer.data(), end);
}

void appendString(std::string& out, json::string_view s) {
  out += json::serialize(s);
}

void append(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      out += "null";
      return;
    case json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return;
    case json::kind::int64:
      out += std::to_string(v.get_int64());
      return;
    case json::kind::uint64:
      out += std::to_string(v.get_uint64());
      return;
    case json::kind::double_:
      appendDouble(out, v.get_double());
      return;
    case json::kind::string:
      appendString(out, v.get_string());
      return;
    case json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out += ',';
        first = false;
        append(out, item);
      }
      out += ']';
      return;
    }
    case json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : v.get_object()) {
        if (!first) out += ',';
        first = false;
        appendString(out, member.key());
        out += ':';
        append(out, member.value());
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string toJsonText(const json::value& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace orp::api
