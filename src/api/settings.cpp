/*
 * Chooses each base URL between the built-in value and an environment override, then normalises
 * it. The environment is read again on each call. The download base derives from the API base, so
 * overriding the latter moves both.
 */
#include "api/settings.hpp"

#include "api/dev_log.hpp"

#include <algorithm>
#include <cstdlib>

namespace orp::api {

namespace {

std::string fromBuildOrEnvironment(const char* variable, std::string_view built) {
  const char* override = std::getenv(variable);
  // A variable set to nothing counts as unset.
  if (!override || !*override) return withoutOneTrailingSlash(built);
  if (!isHttpsOrLoopback(override)) {
    devLog(std::string(variable) + " ignored: only https or a loopback address is accepted");
    return withoutOneTrailingSlash(built);
  }
  return withoutOneTrailingSlash(override);
}

}  // namespace

std::string withoutOneTrailingSlash(std::string_view url) {
  if (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::string downloadBaseFrom(std::string_view apiBase) {
  // The slash goes first, otherwise a base ending in "/api/" would not match the suffix below.
  if (apiBase.ends_with('/')) apiBase.remove_suffix(1);
  if (apiBase.ends_with("/api")) apiBase.remove_suffix(4);
  return std::string(apiBase);
}

bool isHttpsOrLoopback(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  url.remove_prefix(7);
  const std::size_t end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;
  // Drop the port, keeping a bracketed IPv6 address whole.
  if (authority.starts_with('[')) {
    // Without a closing bracket, npos + 1 wraps to 0 and the empty authority is refused.
    authority = authority.substr(0, authority.find(']') + 1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  // The prefix "127." alone would also accept a host name such as 127.example, which may resolve
  // anywhere.
  const bool dottedDigits = std::all_of(authority.begin(), authority.end(),
                                        [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
  return authority == "localhost" || authority == "[::1]" ||
         (dottedDigits && authority.starts_with("127."));
}

std::string apiBaseUrl() {
  return fromBuildOrEnvironment("ORP_API_BASE_URL", ORP_API_BASE_URL);
}

std::string webBaseUrl() {
  return fromBuildOrEnvironment("ORP_WEB_BASE_URL", ORP_WEB_BASE_URL);
}

std::string downloadBaseUrl() {
  return downloadBaseFrom(apiBaseUrl());
}

}  // namespace orp::api
