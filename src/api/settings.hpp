#pragma once
// Where the school server lives. Both base URLs are fixed at build time (CMake cache variables
// ORP_API_BASE_URL and ORP_WEB_BASE_URL, https unless loopback). For development and tests the
// environment variables of the same names override them at run time; an override that is neither
// https nor loopback is ignored (with a developer log line) so that a token never travels in
// clear to a remote host.
#include <string>
#include <string_view>

namespace orp::api {

// The root of the Desktop API (path ending in /api), one trailing '/' removed.
std::string apiBaseUrl();
// The school's web site, one trailing '/' removed.
std::string webBaseUrl();
// The API base without its final "/api": where the version file and installers are published.
std::string downloadBaseUrl();

// The pieces above, exposed for their tests.
std::string withoutOneTrailingSlash(std::string_view url);
std::string downloadBaseFrom(std::string_view apiBase);
bool isHttpsOrLoopback(std::string_view url);

}  // namespace orp::api
