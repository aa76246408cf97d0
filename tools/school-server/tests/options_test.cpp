#include "options.hpp"

#include <gtest/gtest.h>

namespace orp::school {
namespace {

TEST(SchoolServerOptions, ParsesSizesAndRefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::string environmentPassword;
    bool ok;
    int port;
    int students;
    std::string password;
  };
  const Case cases[] = {
      {{}, "", true, 8787, 120, kDefaultDemoPassword},
      {{"--port", "0", "--students", "5000"}, "", true, 0, 5000, kDefaultDemoPassword},
      {{}, "depuis-env", true, 8787, 120, "depuis-env"},
      {{"--demo-password", "option"}, "depuis-env", true, 8787, 120, "option"},
      {{"--port", "70000"}, "", false, 0, 0, ""},
      {{"--students", "douze"}, "", false, 0, 0, ""},
      {{"--students"}, "", false, 0, 0, ""},
      {{"--bogus", "1"}, "", false, 0, 0, ""},
      {{"--control-token", "court"}, "", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto o = parseOptions(c.args, c.environmentPassword);
    ASSERT_EQ(o.has_value(), c.ok) << (c.args.empty() ? "" : c.args[0]);
    if (!c.ok) continue;
    EXPECT_EQ(o->server.port, c.port);
    EXPECT_EQ(o->generation.students, c.students);
    EXPECT_EQ(o->generation.demoPassword, c.password);
    EXPECT_GE(o->server.controlToken.size(), 32u);
  }
}

}  // namespace
}  // namespace orp::school
