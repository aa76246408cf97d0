/*
 * Checks how a configured address becomes the API and download bases, which addresses are
 * accepted, and how an environment variable replaces the built-in base. The slash is trimmed first
 * and the download base is worked out from that result, so the order of the two calls matters.
 */
#include "api/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orp::api {
namespace {

// Only one slash goes: "/api//" becomes "/api/", and the download base still drops that whole
// ending. "/v2" has no such ending, so both bases are equal.
TEST(Settings, DerivesTheBaseUrls) {
  struct Case {
    std::string configured, api, download;
  } cases[] = {
      {"https://ecole.example/api", "https://ecole.example/api", "https://ecole.example"},
      {"https://ecole.example/api/", "https://ecole.example/api", "https://ecole.example"},
      {"https://ecole.example/api//", "https://ecole.example/api/", "https://ecole.example"},
      {"https://ecole.example/v2", "https://ecole.example/v2", "https://ecole.example/v2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withoutOneTrailingSlash(c.configured), c.api);
    EXPECT_EQ(downloadBaseFrom(withoutOneTrailingSlash(c.configured)), c.download);
  }
}

// The host must match as a whole. A loopback address that merely starts a longer name, or stands
// before "@" as user information, is refused over plain http.
TEST(Settings, AcceptsOnlyHttpsOrLoopback) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://ecole.example/api", true},      {"http://127.0.0.1:8787/api", true},
      {"http://localhost/api", true},           {"http://[::1]:80/api", true},
      {"http://ecole.example/api", false},      {"http://127.0.0.1.evil.example/api", false},
      {"http://127.0.0.1@evil.example", false}, {"ftp://127.0.0.1/api", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHttpsOrLoopback(c.url), c.accepted) << c.url;
}

TEST(Settings, TheEnvironmentOverridesTheApiBaseForDevelopment) {
  ::setenv("ORP_API_BASE_URL", "http://127.0.0.1:9999/api/", 1);
  EXPECT_EQ(apiBaseUrl(), "http://127.0.0.1:9999/api");
  EXPECT_EQ(downloadBaseUrl(), "http://127.0.0.1:9999");
  ::setenv("ORP_API_BASE_URL", "http://ecole.example/api", 1);
  // A refused override falls back to the compiled-in macro of the same name. The variable changes
  // between calls, so a value cached by the first call would fail here.
  EXPECT_EQ(apiBaseUrl(), withoutOneTrailingSlash(ORP_API_BASE_URL));
  ::unsetenv("ORP_API_BASE_URL");
}

}  // namespace
}  // namespace orp::api
