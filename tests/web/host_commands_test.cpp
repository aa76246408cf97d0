/*
 * Tests the commands a page can send to the desktop host as JSON messages. A message first goes
 * through parseHostCommand, which checks the name and arguments, and only a parsed command can
 * reach runHostCommand. The tests take these stages separately, add the filter for external
 * addresses, then run the first-install commands against a temporary data directory.
 */
#include "web/host_commands.hpp"

#include "support/async_test.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace orp::web {
namespace json = boost::json;
namespace {

TEST(HostCommands, UnknownNamesAndBadArgumentsAreRefusedBeforeRunning) {
  const struct {
    const char* message;
    bool accepted;
  } cases[] = {
      {R"({"cmd":"app_version"})", true},
      {R"({"cmd":"is_first_install","args":{}})", true},
      {R"({"cmd":"open_external_url","args":{"url":"https://ecole.example"}})", true},
      {R"({"cmd":"open_external_url"})", false},
      {R"({"cmd":"open_external_url","args":{"url":42}})", false},
      {R"({"cmd":"print_document","args":{"html":"<p>x</p>","paper":"58mm"}})", true},
      {R"({"cmd":"print_document","args":{"html":"<p>x</p>"}})", false},
      {R"({"cmd":"export_png","args":{"html":"<div></div>","name":"carte","width":340,"height":210.5}})", true},
      {R"({"cmd":"export_png","args":{"html":"<div></div>","name":"carte","width":"340","height":2}})", false},
      {R"({"cmd":"export_png","args":{"html":"<div></div>","width":340,"height":2}})", false},
      {R"({"cmd":"report_painted","args":{"path":"/home"}})", true},
      {R"({"cmd":"report_painted","args":{"path":7}})", false},
      {R"({"cmd":"delete_everything"})", false},
      {R"({"args":{}})", false},
      {R"("app_version")", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseHostCommand(json::parse(c.message)).has_value(), c.accepted) << c.message;
}

// The scheme alone does not decide: "https:relative" fails for lack of the two slashes, and a line
// break spoils an otherwise valid address.
TEST(HostCommands, ExternalAddressesAreLimitedToWebMailAndPhone) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://ecole.example/download", true}, {"http://127.0.0.1:8787", true},
      {"mailto:direction@ecole.example", true}, {"tel:+243810000000", true},
      {"file:///etc/passwd", false},            {"javascript:alert(1)", false},
      {"smb://server/share", false},            {"https:relative", false},
      {"", false},                              {"https://x.example/\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(checkExternalUrl(c.url).has_value(), c.allowed) << c.url;
}

TEST(HostCommands, WizardMarkerIsCreatedOnceAndKept) {
  testing::TempDir dir;
  // This must come before the first command, because the marker file is looked up under this
  // directory.
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  NativeHost none;
  auto run = [&](const char* name) {
    // The parse result is dereferenced unchecked, so run must be given names that the parser
    // accepts without arguments.
    return runHostCommand(*parseHostCommand(json::parse(std::string(R"({"cmd":")") + name + "\"}")), none);
  };
  EXPECT_EQ(run("is_first_install").value(), json::value(true));
  EXPECT_EQ(run("complete_wizard").value(), json::value(nullptr));
  // Completing the wizard again is not an error and gives the same null result.
  EXPECT_EQ(run("complete_wizard").value(), json::value(nullptr));
  EXPECT_EQ(run("is_first_install").value(), json::value(false));
  std::ifstream marker(dir.path() / "com.orptamuri.desktop" / "wizard_completed");
  std::string content((std::istreambuf_iterator<char>(marker)), {});
  // The exact match also shows that the second completion did not append, which would give
  // "completedcompleted". A missing file would read as an empty string and fail here.
  EXPECT_EQ(content, "completed");
  EXPECT_EQ(run("app_version").value(), json::value("1.0.6"));
  // A default NativeHost provides no print window, so the command returns an error instead of a
  // value.
  EXPECT_EQ(run("native_print").error().message, "Fenêtre d’impression introuvable.");
  // The environment belongs to the whole process, so the variable is removed to keep later tests
  // from using this directory.
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace orp::web
