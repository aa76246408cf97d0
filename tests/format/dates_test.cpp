/*
 * Formats the same dates under different process time zones, each set by a TimeZone object that is
 * alive while the formatters run. Plain dates and date-times without an offset must not move with
 * the zone, while those with an offset are converted to local time. Blank or impossible input must
 * yield a placeholder or the text itself.
 */
#include "format/dates.hpp"

#include "support/time_zone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace orp::format {
namespace {

using testing::TimeZone;

// The zones run from UTC-11 (Pago_Pago) to UTC+14 (Kiritimati). A plain date read as UTC midnight
// would show as 2 March in Los Angeles.
constexpr const char* kZones[] = {"UTC", "Africa/Kinshasa", "Pacific/Pago_Pago",
                                  "Pacific/Kiritimati", "America/Los_Angeles"};

TEST(Dates, ACalendarDateIsTheSameDayInEveryZone) {
  for (const char* zone : kZones) {
    TimeZone tz(zone);
    EXPECT_EQ(formatLongDate("2025-03-03"), "lundi 3 mars 2025") << zone;
    EXPECT_EQ(formatShortDate("2025-03-03"), "03/03/2025") << zone;
    EXPECT_EQ(formatLongDate("2024-02-29"), "jeudi 29 février 2024") << zone;
    EXPECT_EQ(formatLongDate("2025-08-01"), "vendredi 1 août 2025") << zone;
    // A local date-time without offset is already local time.
    EXPECT_EQ(formatReceiptDateTime("2025-03-03T23:30:00"), "lundi 3 mars 2025 à 23:30") << zone;
  }
}

TEST(Dates, DateTimesWithAnOffsetAreShownInLocalTime) {
  // Crossing midnight changes the day and its name: 23:30Z is 00:30 on the 4th in Kinshasa
  // (UTC+1). An offset may be Z, +00:00, +0100 or just -03, which turns 14:05 into 17:05 UTC.
  const struct {
    const char* zone;
    const char* text;
    const char* receipt;
  } cases[] = {
      {"UTC", "2025-03-03T14:05:09Z", "lundi 3 mars 2025 à 14:05"},
      {"Africa/Kinshasa", "2025-03-03T14:05:09.123Z", "lundi 3 mars 2025 à 15:05"},
      {"Africa/Kinshasa", "2025-03-03T23:30:00Z", "mardi 4 mars 2025 à 00:30"},
      {"Pacific/Pago_Pago", "2025-03-03T05:00:00+00:00", "dimanche 2 mars 2025 à 18:00"},
      {"UTC", "2025-03-03 14:05:00+0100", "lundi 3 mars 2025 à 13:05"},
      {"UTC", "2025-03-03T14:05-03", "lundi 3 mars 2025 à 17:05"},
  };
  for (const auto& c : cases) {
    TimeZone tz(c.zone);
    EXPECT_EQ(formatReceiptDateTime(c.text), c.receipt) << c.zone << " " << c.text;
  }
}

TEST(Dates, PlaceholdersAndUnreadableValues) {
  // Impossible dates and hours are refused, not rolled over: 30 February does not become 2 March.
  // The short form returns unreadable text as given, but "-" for blank text.
  const struct {
    const char* text;
    const char* longDate;
    const char* shortDate;
    const char* receipt;
  } cases[] = {
      {"", "—", "-", "— à —"},
      {"   ", "—", "-", "— à —"},
      {"demain", "—", "demain", "— à —"},
      {"2025-02-30", "—", "2025-02-30", "— à —"},
      {"2025-13-01", "—", "2025-13-01", "— à —"},
      {"2025-03-03T25:00", "—", "2025-03-03T25:00", "— à —"},
      {"2025-03-03Tabc", "—", "2025-03-03Tabc", "— à —"},
      {"2025-03-03T10:00:00+", "—", "2025-03-03T10:00:00+", "— à —"},
      {"2025-03-03", "lundi 3 mars 2025", "03/03/2025", "lundi 3 mars 2025 à 00:00"},
  };
  TimeZone tz("Africa/Kinshasa");
  for (const auto& c : cases) {
    EXPECT_EQ(formatLongDate(c.text), c.longDate) << c.text;
    EXPECT_EQ(formatShortDate(c.text), c.shortDate) << c.text;
    EXPECT_EQ(formatReceiptDateTime(c.text), c.receipt) << c.text;
  }
}

TEST(Dates, GenerationTimeAndFileDate) {
  const std::int64_t ms = 1741010709123;  // 2025-03-03T14:05:09.123Z
  {
    TimeZone tz("Africa/Kinshasa");
    EXPECT_EQ(formatDateTimeSeconds(ms), "03/03/2025 15:05:09");
  }
  TimeZone tz("Pacific/Kiritimati");
  // Local time here is already 04:05 on 4 March, yet the file date stays on the UTC day.
  EXPECT_EQ(isoDateUtc(ms), "2025-03-03");
  EXPECT_EQ(isoDateUtc(1741046400000 - 1), "2025-03-03");  // the last millisecond of that UTC day
}

}  // namespace
}  // namespace orp::format
