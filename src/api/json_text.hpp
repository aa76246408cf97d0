#pragma once
// JSON text in and out for the school server.
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orp::api {

// Deepest nesting of lists and objects an answer may have; a school's data needs a handful.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses a response body; a leading UTF-8 byte-order mark is ignored, as a browser would, and an
// unpaired UTF-16 surrogate escape reads as U+FFFD, as a browser's JSON.parse would (a server
// that cuts a name in the middle of an emoji must not make the whole answer unreadable).
// Empty when the text is not JSON or nests deeper than kMaxJsonDepth.
std::optional<boost::json::value> parseJson(std::string_view text);
// The same, into an arena of the value's own in which each member name is stored once and equal
// texts share their bytes (core/json_arena.hpp): for the answers that bring a school's records.
std::optional<boost::json::value> parseJsonIntoArena(std::string_view text);

// The text without a leading UTF-8 byte-order mark, which a browser drops before reading a body.
std::string_view withoutByteOrderMark(std::string_view text);

// The text with every unpaired surrogate escape (\uD800-\uDFFF not forming a pair) replaced by
// \uFFFD; nothing when there is none. One pass; never changes anything outside such escapes.
std::optional<std::string> replaceLoneSurrogates(std::string_view text);

// Compact JSON text with numbers in plain decimal form: an integral double is written as an
// integer (2800.0 -> 2800, never 2.8E3), other doubles in the shortest fixed notation that reads
// back the same; NaN and infinities become null, as JSON has no word for them.
std::string toJsonText(const boost::json::value& value);

}  // namespace orp::api
