#pragma once
// Route matching over "/"-separated patterns with ":name" parameters; static segments win.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::web {

struct RouteMatch {
  std::string pattern;
  std::map<std::string, std::string, std::less<>> params;  // decoded segment values
};

// Finds which of its patterns a path matches; the application's own list of routes, with their
// guards and screens, is app/route_table.
class RouteMatcher {
 public:
  void add(std::string pattern);
  // The best match: the one with the most static segments at the earliest positions.
  std::optional<RouteMatch> match(std::string_view path) const;

 private:
  std::vector<std::vector<std::string>> patterns_;
};

std::vector<std::string> splitPath(std::string_view path);
std::string percentDecode(std::string_view text);
// Every byte but letters, digits and -._~ as %XX, so a value stays one segment.
std::string percentEncode(std::string_view text);
// The path of a pattern with its ":name" segments replaced by the encoded values (a name
// without a value gives an empty segment).
std::string fillPattern(std::string_view pattern,
                        const std::map<std::string, std::string, std::less<>>& params);

}  // namespace orp::web
