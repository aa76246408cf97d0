#include "api/json_text.hpp"

#include "core/json_fields.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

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

std::string toJsonText(const json::value& value) {
  return fields::jsonText(value);
}

}  // namespace orp::api
