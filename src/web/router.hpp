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

class RouteTable {
 public:
  void add(std::string pattern);
  // The best match: the one with the most static segments at the earliest positions.
  std::optional<RouteMatch> match(std::string_view path) const;

 private:
  std::vector<std::vector<std::string>> patterns_;
};

std::vector<std::string> splitPath(std::string_view path);
std::string percentDecode(std::string_view text);

}  // namespace orp::web
