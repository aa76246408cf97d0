/*
 * Checks how command-line arguments and the environment password become server and generation
 * settings, and which input is refused. Both tests run tables of cases through parseOptions; the
 * second writes each case to a temporary file first.
 */
#include "options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace orp::school {
namespace {

// The demo password comes from the option, then the environment, then the default: with both
// "option" and "depuis-env" given, "option" wins. Port 0 is accepted, while 70000 exceeds the
// 16-bit range.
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
    // A refused case has no options to read, so its remaining columns are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(o->server.port, c.port);
    EXPECT_EQ(o->generation.students, c.students);
    EXPECT_EQ(o->generation.demoPassword, c.password);
    // No accepted case passes a control token, so this measures the one supplied by default.
    EXPECT_GE(o->server.controlToken.size(), 32u);
  }
}

TEST(SchoolServerOptions, HostileTextComesFromAJsonListOfStrings) {
  // The process id keeps simultaneous runs out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("orp-texts-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const struct {
    const char* content;
    std::vector<std::string> texts;  // empty: refused
  } cases[] = {
      {R"(["<b>x</b>", "", "\u202Eabc"])", {"<b>x</b>", "", "\u202Eabc"}},
      {"[]", {}},
      {R"(["a", 1])", {}},
      {R"({"a": "b"})", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) {
    const auto file = dir / "texts.json";
    std::ofstream(file) << c.content;
    auto o = parseOptions({"--hostile-text", file.string()}, "");
    // A valid but empty list is refused too, which lets an empty texts column stand for refusal.
    ASSERT_EQ(o.has_value(), !c.texts.empty()) << c.content;
    if (o) EXPECT_EQ(o->generation.texts, c.texts);
  }
  EXPECT_FALSE(parseOptions({"--hostile-text", (dir / "absent.json").string()}, ""));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orp::school
