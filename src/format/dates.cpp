/*
 * Turns ISO-like date text and epoch times into French or ISO date strings. Text is read by a
 * cursor that small helpers move forward, and the fields are range-checked before use. Only a
 * date-time with an offset goes through UTC seconds and the system's time zone; other text keeps
 * the fields it was written with. Epoch milliseconds are floored to seconds first, then split into
 * local or UTC fields. The text formatters share the one reader, so they agree on what is
 * readable.
 */
#include "format/dates.hpp"
#include "core/text.hpp"

#include <cstdio>
#include <ctime>

namespace orp::format {
namespace {

// Starts on Sunday to match the 0 to 6 that `weekday` returns.
constexpr const char* kWeekdays[] = {"dimanche", "lundi",    "mardi", "mercredi",
                                     "jeudi",    "vendredi", "samedi"};
constexpr const char* kMonths[] = {"janvier",   "février", "mars",     "avril",
                                   "mai",       "juin",    "juillet",  "août",
                                   "septembre", "octobre", "novembre", "décembre"};

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, as it indexes the table unchecked; the reader tests the month first for
// that reason.
int daysInMonth(int y, int m) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int y, int m, int d) {
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year.
  y -= m <= 2;
  // The Gregorian calendar repeats every 400 years, or 146097 days. Subtracting 399 from a
  // negative year makes the division round down, so `yoe` stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For 2025-03-03 this is 2, `yoe` is 25 and `doe` is 9133, so the result is
  // 5 * 146097 + 9133 - 719468 = 20150.
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int weekday(const LocalDateTime& t) {
  const std::int64_t days = daysFromCivil(t.year, t.month, t.day);
  // 11 is Thursday's index 4 plus 7, which keeps the sum positive when the remainder is negative.
  // Day 20150 leaves 4, and 15 % 7 = 1 is "lundi"; day -1 gives 3, "mercredi".
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, int count, int& out) {
  // `pos` moves only on success, but `out` may be left with a partial number after a failure.
  if (pos + count > text.size()) return false;
  out = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::optional<LocalDateTime> fromEpochSeconds(std::int64_t seconds, bool utc) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Both calls return null when the year does not fit in `tm`, which becomes an empty result.
  if (!(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm))) return std::nullopt;
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::int64_t floorSeconds(std::int64_t ms) {
  // Division truncates toward zero, so a negative remainder needs one second less: -1500 gives -2
  // and -2000 stays -2.
  return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

// Reads the offset after a time ("Z", "+01:00", "+0100", "+01") into seconds east of UTC.
bool readOffset(std::string_view text, std::size_t& pos, int& offsetSeconds) {
  // The caller must have checked that a character remains at `pos`.
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
    offsetSeconds = 0;
    return true;
  }
  if (text[pos] != '+' && text[pos] != '-') return false;
  const int sign = text[pos++] == '-' ? -1 : 1;
  int hours = 0, minutes = 0;
  if (!digits(text, pos, 2, hours)) return false;
  if (pos < text.size()) {
    // The result is ignored on purpose: the colon is optional, and `pos` stays put without one.
    expect(text, pos, ':');
    if (!digits(text, pos, 2, minutes)) return false;
  }
  if (hours > 23 || minutes > 59) return false;
  offsetSeconds = sign * (hours * 3600 + minutes * 60);
  return true;
}

}  // namespace

std::optional<LocalDateTime> readLocalDateTime(std::string_view text) {
  text = text::trim(text);
  LocalDateTime t;
  std::size_t pos = 0;
  if (!digits(text, pos, 4, t.year) || !expect(text, pos, '-') || !digits(text, pos, 2, t.month) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, t.day))
    return std::nullopt;
  // The month is tested before `daysInMonth` uses it as an index; the order of these conditions
  // matters.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month))
    return std::nullopt;
  if (pos == text.size()) return t;  // a calendar date: no time zone applies
  if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
  ++pos;
  if (!digits(text, pos, 2, t.hour) || !expect(text, pos, ':') || !digits(text, pos, 2, t.minute))
    return std::nullopt;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!digits(text, pos, 2, t.second)) return std::nullopt;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
      ++pos;
      // Fraction digits are skipped, not rounded, but a separator with no digit after it makes the
      // text unreadable.
      const std::size_t start = pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      if (pos == start) return std::nullopt;
    }
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  if (pos == text.size()) return t;  // no offset: the time is already local
  int offset = 0;
  if (!readOffset(text, pos, offset) || pos != text.size()) return std::nullopt;
  // The offset is seconds east of UTC, so it is subtracted: 14:05 at +01:00 is 13:05 UTC. The
  // local result may fall on another day than the one written.
  const std::int64_t utcSeconds = daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                                  t.minute * 60 + t.second - offset;
  return fromEpochSeconds(utcSeconds, false);
}

std::string formatLongDate(std::string_view text) {
  const auto t = readLocalDateTime(text);
  if (!t) return "—";
  return std::string(kWeekdays[weekday(*t)]) + " " + std::to_string(t->day) + " " +
         kMonths[t->month - 1] + " " + std::to_string(t->year);
}

std::string formatShortDate(std::string_view text) {
  if (text::trim(text).empty()) return "-";
  const auto t = readLocalDateTime(text);
  // The original text comes back, including any spaces around it.
  if (!t) return std::string(text);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", t->day, t->month, t->year);
  return buffer;
}

std::string formatReceiptDateTime(std::string_view text) {
  const auto t = readLocalDateTime(text);
  if (!t) return "— à —";
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", t->hour, t->minute);
  // A text with only a date has hour and minute 0, so it ends in "à 00:00".
  return formatLongDate(text) + " à " + time;
}

std::string formatDateTimeSeconds(std::int64_t epochMs) {
  const auto t = fromEpochSeconds(floorSeconds(epochMs), false);
  if (!t) return "—";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", t->day, t->month, t->year,
                t->hour, t->minute, t->second);
  return buffer;
}

std::string isoDateUtc(std::int64_t epochMs) {
  // Flooring matters before 1970: -1 ms is 1969-12-31, where truncation would give 1970-01-01.
  const auto t = fromEpochSeconds(floorSeconds(epochMs), true);
  if (!t) return "";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t->year, t->month, t->day);
  return buffer;
}

// Takes seconds, unlike the functions above that take milliseconds.
std::string localIsoDate(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return out;
}

}  // namespace orp::format
