#pragma once
// Dates as the French screens and documents write them. A text holding only a date is a calendar
// date: it shows the same day in every time zone. A date-time with an offset is shown in local
// time; one without an offset already is local time.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace orp::format {

struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads "2025-03-03", "2025-03-03T14:05", "2025-03-03 14:05:09.123", "…Z", "…+01:00" (or
// "+0100", "+01"). Nothing for text that is not such a date or names an impossible one.
std::optional<LocalDateTime> readLocalDateTime(std::string_view text);

// "lundi 3 mars 2025"; "—" when absent or unreadable.
std::string formatLongDate(std::string_view text);
// "03/03/2025"; "-" when empty; the text unchanged when it is not a readable date.
std::string formatShortDate(std::string_view text);
// The receipt's line: "lundi 3 mars 2025 à 14:05"; "— à —" without a readable date.
std::string formatReceiptDateTime(std::string_view text);
// "03/03/2025 14:05:09" in local time.
std::string formatDateTimeSeconds(std::int64_t epochMs);
// "2025-03-03": the UTC calendar date, as file names carry it.
std::string isoDateUtc(std::int64_t epochMs);
// "2025-03-03": the local calendar date, the day the user lives in.
std::string localIsoDate(std::time_t now);

}  // namespace orp::format
