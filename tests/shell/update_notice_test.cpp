#include "shell/update_notice.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::shell {
namespace {

// A higher build number is enough; otherwise the dotted parts decide. Missing parts count as 0, so
// "1.0" and "1.0.0" are equal, and "2.x.1" beats "2.0.0" on its third part. An empty published
// version is not newer.
TEST(UpdateNotice, NewerVersionRule) {
  const struct {
    const char* published;
    long long publishedCode;
    const char* installed;
    long long installedCode;
    bool newer;
  } cases[] = {
      {"1.0.7", 0, "1.0.6", 5, true},
      {"1.0.6", 6, "1.0.6", 5, true},  // the build number decides first
      {"1.0.6", 5, "1.0.6", 5, false},
      {"1.0.5", 9, "1.0.6", 5, true},   // even against an older dotted version
      {"1.0.10", 0, "1.0.9", 5, true},  // parts compare as numbers
      {"1.0.9", 0, "1.0.10", 5, false},
      {"1.1", 0, "1.0.6", 5, true},
      {"1.0", 0, "1.0.0", 5, false},
      {"1.0.0", 0, "1.0", 5, false},
      {"", 0, "1.0.6", 5, false},
      {"2.x.1", 0, "2.0.0", 5, true},  // a part that is not a number counts as 0
      {"1.0.6", 4, "1.0.6", 5, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNewerVersion(c.published, c.publishedCode, c.installed, c.installedCode), c.newer)
        << c.published << " #" << c.publishedCode << " vs " << c.installed;
}

TEST(UpdateNotice, AddressesAndPlatforms) {
  const std::string base = "http://127.0.0.1:8787";
  EXPECT_EQ(absoluteAddress("download/a.dmg", base), base + "/download/a.dmg");
  EXPECT_EQ(absoluteAddress("/download/a.exe", base), base + "/download/a.exe");
  EXPECT_EQ(absoluteAddress("HTTPS://cdn.example/a.exe", base), "HTTPS://cdn.example/a.exe");

  const InstalledVersion installed{"1.0.6", 5};
  auto file = boost::json::parse(R"({"version":"1.0.7","required":true,"macosUrl":"m.dmg",
      "notes":["a","b","c","d","e","f","g"]})")
                  .as_object();
  auto update = updateFromVersionFile(file, installed, "1.0.7", base);
  ASSERT_TRUE(update);  // a required update comes back even when postponed
  EXPECT_EQ(update->macosUrl, base + "/m.dmg");
  EXPECT_EQ(update->windowsUrl, base + "/download/orp-tamuri-windows.exe");
  EXPECT_EQ(installerAddress(*update, Platform::Other), base);
  EXPECT_FALSE(updateLocks(*update, Platform::Other));
  EXPECT_TRUE(updateLocks(*update, Platform::Windows));
  const auto html = renderUpdateNotice(*update, Platform::Windows).str();
  EXPECT_EQ(html.find("Plus tard"), std::string::npos);
  EXPECT_NE(html.find("<li>f</li>"), std::string::npos);
  EXPECT_EQ(html.find("<li>g</li>"), std::string::npos);

  file["linuxUrl"] = "/download/orp-tamuri.AppImage";
  file["required"] = false;
  update = updateFromVersionFile(file, installed, std::nullopt, base);
  ASSERT_TRUE(update);
  EXPECT_EQ(installerAddress(*update, Platform::Other), base + "/download/orp-tamuri.AppImage");
  EXPECT_FALSE(updateFromVersionFile(file, installed, "1.0.7", base));  // postponed
  EXPECT_FALSE(updateFromVersionFile(boost::json::object{}, installed, std::nullopt, base));
  // A file naming only its build number is offered when nothing was ever postponed: its empty
  // version text was taken for the postponed one.
  const auto buildOnly = boost::json::parse(R"({"versionCode":9})").as_object();
  EXPECT_TRUE(updateFromVersionFile(buildOnly, installed, std::nullopt, base));
  EXPECT_FALSE(updateFromVersionFile(buildOnly, installed, std::string(), base));
}

}  // namespace
}  // namespace orp::shell
