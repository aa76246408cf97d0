/*
 * Checks the helpers that make UUIDs, read and show ISO dates, shorten names to initials and work
 * out the branding of a session. The table-driven checks print their input, so a failure names its
 * row. Showing a date depends on the local time zone, so that test runs under a fixture that fixes
 * it.
 */
#include "session/identity.hpp"

#include "support/time_zone.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

namespace orp::session {
namespace {

namespace json = boost::json;

// Local-time display is checked in a fixed zone so the expectations do not depend on the machine.
class IdentityInKinshasa : public ::testing::Test {
  // POSIX zone strings count westward, so the minus sign puts local time one hour ahead of UTC.
  testing::TimeZone zone_{"WAT-1"};  // UTC+1 without summer time, as in Kinshasa
};

TEST(Identity, NewUuidIsVersion4LowerCaseAndUnique) {
  // The fixed 4 is the version digit, and the fourth group opens with 8, 9, a or b because the
  // variant's top two bits are 10.
  const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = newUuid();
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(IdentityInKinshasa, DateTimeDisplay) {
  // Input with an offset is taken to UTC and then to local time: 09:05+02:00 is 07:05 UTC, shown
  // as 08:05. An impossible date such as 30 February is refused, not rolled on into March.
  const struct {
    const char* input;
    const char* shown;
  } cases[] = {
      {"", "Jamais"},
      {"pas une date", "Jamais"},
      {"2024-02-30T10:00:00Z", "Jamais"},
      {"2024-13-01", "Jamais"},
      {"2024-05-01T10:00:00Zjunk", "Jamais"},
      {"2024-05-01T09:05:00.000Z", "01/05/2024 10:05"},
      {"2024-12-31T23:30:00Z", "01/01/2025 00:30"},
      {"2024-05-01T09:05:00+02:00", "01/05/2024 08:05"},
      {"2024-05-01T09:05:00+02", "01/05/2024 08:05"},  // the offset's minutes may be left out
      {"2024-05-01T09:05:00+0200", "01/05/2024 08:05"},
      {"2024-05-01T09:05:00+02:", "Jamais"},
      {"2024-05-01T09:05", "01/05/2024 09:05"},  // no offset: already local
      {"2024-05-01 09:05:07", "01/05/2024 09:05"},
      {"2024-05-01", "01/05/2024 01:00"},  // a bare date is UTC midnight
      {"2024-02-29T00:00:00Z", "29/02/2024 01:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDateTime(c.input), c.shown) << c.input;
}

TEST(Identity, IsoRoundTripAndParse) {
  EXPECT_EQ(formatIsoUtc(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatIsoUtc(1714554307123), "2024-05-01T09:05:07.123Z");
  EXPECT_EQ(parseIsoMillis("2024-05-01T09:05:07.123Z"), 1714554307123);
  EXPECT_EQ(parseIsoMillis("2024-05-01T11:05:07.123+02:00"), 1714554307123);
  // The digits are a fraction of a second, so .1 means 100 ms, not 1.
  EXPECT_EQ(parseIsoMillis("2024-05-01T09:05:07.1Z"), 1714554307100);
  EXPECT_FALSE(parseIsoMillis("2024-05-01T25:00:00Z"));
  EXPECT_FALSE(parseIsoMillis("01/05/2024"));
}

TEST(Identity, Initials) {
  // At most two words count. An empty name gives OT, but one of spaces only gives nothing.
  // Accented letters are raised too, so changing case byte by byte would not do.
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "OT"},       {"Jean Pierre Paul", "JP"}, {"marie", "M"},
      {"   ", ""},      {"  anne   claire ", "AC"}, {"élodie ôkito", "ÉÔ"},
      {"Ngalula", "N"},
  };
  for (const auto& c : cases) EXPECT_EQ(initials(c.name), c.expected) << c.name;
}

TEST(Identity, BrandingFallbacks) {
  // Empty strings count as missing. The name falls back from app_name to the school's designation,
  // then to ORP Tamuri. Each logo prefers its own source, then borrows the other's, then takes the
  // built-in asset.
  const struct {
    const char* session;  // "" for no session
    Branding expected;
  } cases[] = {
      {"",
       {"ORP Tamuri", "Gestion scolaire professionnelle", "/assets/logo.png", "/assets/logo.png"}},
      {R"({"branding":{"app_name":"","slogan":"","logo_url":""},"school":{}})",
       {"ORP Tamuri", "Gestion scolaire professionnelle", "/assets/logo.png", "/assets/logo.png"}},
      {R"({"branding":{"logo_url":"https://b/l.png"},"school":{"designation":"Lycée Umoja"}})",
       {"Lycée Umoja", "Gestion scolaire professionnelle", "https://b/l.png", "https://b/l.png"}},
      {R"({"branding":{"app_name":"Umoja","slogan":"Savoir","logo_url":"https://b/l.png"},
           "school":{"designation":"Lycée Umoja","logo_url":"https://s/l.png"}})",
       {"Umoja", "Savoir", "https://b/l.png", "https://s/l.png"}},
      {R"({"school":{"logo_url":"https://s/l.png"}})",
       {"ORP Tamuri", "Gestion scolaire professionnelle", "https://s/l.png", "https://s/l.png"}},
  };
  for (const auto& c : cases) {
    json::object session;
    if (*c.session) session = json::parse(c.session).as_object();
    const auto b = brandingOf(*c.session ? &session : nullptr);
    EXPECT_EQ(b.appName, c.expected.appName) << c.session;
    EXPECT_EQ(b.slogan, c.expected.slogan) << c.session;
    EXPECT_EQ(b.logoUrl, c.expected.logoUrl) << c.session;
    EXPECT_EQ(b.schoolLogoUrl, c.expected.schoolLogoUrl) << c.session;
  }
}

}  // namespace
}  // namespace orp::session
