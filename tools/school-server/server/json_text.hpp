#pragma once
// JSON text in the plain form clients expect: decimal numbers without exponents.
#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orp::school {

namespace json = boost::json;

// Writes compact JSON; doubles use the shortest fixed notation (2800 stays "2800", not "2.8E3").
void appendJson(std::string& out, const json::value& value);
std::string toJson(const json::value& value);
void appendJsonString(std::string& out, std::string_view text);

// Parses a request body; nullopt when the text is not JSON.
std::optional<json::value> parseJson(std::string_view text);

// Lenient readers for values that may arrive as numbers or numeric text.
std::optional<double> numberOf(const json::value* value);
std::int64_t intOf(const json::value* value, std::int64_t fallback = 0);
std::string textOf(const json::value* value);
const json::value* member(const json::object& object, std::string_view key);
bool isTrue(const json::value* value);

// A whole amount stays an integer in JSON; other amounts keep two decimals.
json::value amountValue(double amount);

}  // namespace orp::school
