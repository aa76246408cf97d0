/*
 * Checks how a login answer becomes a session record. The server's device uuid is preferred to the
 * local one, and branding in the answer to branding fetched earlier, with a default name last. An
 * answer without a device object is refused.
 */
#include "session/sign_in.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::session {
namespace {

TEST(SignIn, SessionBuiltFromTheAnswer) {
  const auto fetched =
      boost::json::parse(R"({"app_name":"École X","slogan":"S","logo_url":""})").as_object();
  const struct {
    const char* answer;
    bool withFetched;
    const char* deviceUuid;  // nullptr: refused
    const char* appName;
  } cases[] = {
      {R"({"token":"t","user":{},"school":{},"years":[],"device":{"uuid":"srv"}})", false, "srv",
       "ORP Tamuri"},
      {R"({"token":"t","device":{}})", true, "local", "École X"},
      {R"({"token":"t","device":{"uuid":""},"branding":{"app_name":"B"}})", true, "local", "B"},
      {R"({"token":"t"})", false, nullptr, ""},
      {R"({"token":"t","device":"x"})", false, nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto answer = boost::json::parse(c.answer).as_object();
    // The last row still has a token, but its device is a text, so it must fail like a missing
    // one. An empty uuid inside a device object is different: "local" takes its place.
    auto record = sessionFromLogin(answer, c.withFetched ? std::optional(fetched) : std::nullopt,
                                   "local", "2026-12-15T08:00:00.000Z");
    if (!c.deviceUuid) {
      ASSERT_FALSE(record) << c.answer;
      EXPECT_EQ(record.error().message, kLoginUnusableMessage);
      continue;
    }
    ASSERT_TRUE(record) << c.answer;
    EXPECT_EQ(record->at("deviceUuid"), c.deviceUuid) << c.answer;
    EXPECT_EQ(record->at("branding").at("app_name"), c.appName) << c.answer;
    // The accepted answers have no year, and some lack years, yet the record must contain both
    // members: null and an array.
    EXPECT_TRUE(record->at("year").is_null());
    EXPECT_TRUE(record->at("years").is_array());
    EXPECT_EQ(record->at("authenticatedAt"), "2026-12-15T08:00:00.000Z");
  }
}

}  // namespace
}  // namespace orp::session
