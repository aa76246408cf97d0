#include "api/json_text.hpp"

#include "core/json_arena.hpp"
#include "core/json_fields.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace orp::api {
namespace json = boost::json;

std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  return text;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape starting at `at`, or -1.
long escapeAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHigh(long unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLow(long unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::optional<std::string> replaceLoneSurrogates(std::string_view text) {
  // Escapes only stand inside strings in valid JSON; a backslash elsewhere is refused by the
  // parser whatever this pass does, so no string tracking is needed: each backslash starts an
  // escape, and an escaped backslash is skipped whole so that what follows it is never read as one.
  std::string out;
  std::size_t copied = 0;
  bool changed = false;
  std::size_t at = text.find('\\');
  while (at != std::string_view::npos) {
    const long unit = escapeAt(text, at);
    std::size_t next = at + 2;
    if (isHigh(unit) && isLow(escapeAt(text, at + 6))) {
      next = at + 12;
    } else if (isHigh(unit) || isLow(unit)) {
      out.append(text.substr(copied, at - copied));
      out += "\\ufffd";
      copied = at + 6;
      changed = true;
      next = at + 6;
    } else if (unit >= 0) {
      next = at + 6;
    }
    at = next < text.size() ? text.find('\\', next) : std::string_view::npos;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

namespace {

// The text as the parser must see it: without a byte-order mark, lone surrogates mended (in
// `mended` when that needed a copy).
std::string_view readable(std::string_view text, std::optional<std::string>& mended) {
  text = withoutByteOrderMark(text);
  mended = replaceLoneSurrogates(text);
  return mended ? std::string_view(*mended) : text;
}

json::parse_options answerOptions() {
  json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  return options;
}

}  // namespace

std::optional<json::value> parseJson(std::string_view text) {
  std::optional<std::string> mended;
  text = readable(text, mended);
  boost::system::error_code ec;
  auto value = json::parse(json::string_view(text.data(), text.size()), ec, {}, answerOptions());
  if (ec) return std::nullopt;
  return value;
}

std::optional<json::value> parseJsonIntoArena(std::string_view text) {
  std::optional<std::string> mended;
  text = readable(text, mended);
  boost::system::error_code ec;
  auto value = json_arena::parse(text, ec, answerOptions());
  if (ec) return std::nullopt;
  return value;
}

std::string toJsonText(const json::value& value) {
  return fields::jsonText(value);
}

}  // namespace orp::api
