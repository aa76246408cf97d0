#pragma once
// JSON text in and out for the school server.
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orp::api {

// Parses a response body; a leading UTF-8 byte-order mark is ignored, as a browser would.
// Empty when the text is not JSON.
std::optional<boost::json::value> parseJson(std::string_view text);

// Compact JSON text with numbers in plain decimal form: an integral double is written as an
// integer (2800.0 -> 2800, never 2.8E3), other doubles in the shortest fixed notation that reads
// back the same; NaN and infinities become null, as JSON has no word for them.
std::string toJsonText(const boost::json::value& value);

}  // namespace orp::api
