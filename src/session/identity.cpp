/*
 * Turns stored text and session JSON into the values screens show: a device id, times, initials
 * and branding. Times pass through two stages: parseFields reads and checks the text strictly,
 * then parseIsoMillis turns the fields into epoch milliseconds, which formatDateTime prints in
 * local time. Branding is read through null-tolerant lookups, so a missing session, object or text
 * ends in a built-in default. No state is kept here; the device id lives in the preferences.
 */
#include "session/identity.hpp"

#include "core/json_fields.hpp"
#include "core/text.hpp"

#include "store/preferences.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace orp::session {

namespace json = boost::json;

// An empty stored value counts as no id. The new id is returned only after it has been written, so
// a caller never holds one that the next start would not find.
Result<std::string> deviceId(store::Preferences& preferences) {
  if (auto stored = preferences.get(store::kPrefDeviceUuid); stored && !stored->empty())
    return *stored;
  auto created = newUuid();
  if (auto written = preferences.set(store::kPrefDeviceUuid, created); !written)
    return written.error();
  return created;
}

namespace {

// Reads exactly `count` digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // pos moves only when the whole group has been read; on failure it stays where it was.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// month must already be 1 to 12, since it indexes the table. The century rule makes 2000 a leap
// year and 1900 an ordinary one.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Expects a date that parseFields has accepted. 1970-01-01 gives 0, the day after gives 1, and
// earlier dates are negative.
std::int64_t utcDaysSinceEpoch(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                      std::chrono::day{static_cast<unsigned>(day)}};
  return days.time_since_epoch().count();
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  bool hasTime = false;
  std::optional<int> offsetMinutes;  // nothing: local time
};

// Walks the text once from left to right with a shared position. Seconds, fraction and offset are
// optional, but a separator that is present must be followed by its digits.
std::optional<Fields> parseFields(std::string_view text) {
  Fields f;
  std::size_t pos = 0;
  auto year = digits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  auto month = digits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  auto day = digits(text, pos, 2);
  if (!day) return std::nullopt;
  f.year = *year, f.month = *month, f.day = *day;
  // The month is tested first, so daysInMonth is never called with one outside its table.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month))
    return std::nullopt;
  if (pos == text.size()) {
    f.offsetMinutes = 0;  // a bare date is midnight UTC
    return f;
  }
  if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
  ++pos;
  auto hour = digits(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  auto minute = digits(text, pos, 2);
  if (!minute) return std::nullopt;
  f.hour = *hour, f.minute = *minute, f.hasTime = true;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    auto second = digits(text, pos, 2);
    if (!second) return std::nullopt;
    f.second = *second;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      const std::size_t start = pos;
      // The first digit is worth 100 ms, so ".5" gives 500. After three digits the scale reaches 0
      // and further ones are read but add nothing: ".1239" gives 123.
      int scale = 100;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        f.millis += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      if (pos == start) return std::nullopt;
    }
  }
  // 24:00 is accepted only as the exact end of a day. The later arithmetic carries it over, so
  // 2024-05-01T24:00Z equals 2024-05-02T00:00Z.
  const bool midnightEnd = f.hour == 24 && f.minute == 0 && f.second == 0 && f.millis == 0;
  if ((f.hour > 23 && !midnightEnd) || f.minute > 59 || f.second > 59) return std::nullopt;
  if (pos == text.size()) return f;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    f.offsetMinutes = 0;
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    auto oh = digits(text, pos, 2);
    if (!oh) return std::nullopt;
    // "+01" is ISO 8601 as much as "+01:00" and "+0100".
    std::optional<int> om = 0;
    if (pos < text.size()) {
      if (text[pos] == ':') ++pos;
      om = digits(text, pos, 2);
    }
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // The sign covers the minutes too: "-03:30" gives -210.
    f.offsetMinutes = sign * (*oh * 60 + *om);
  }
  // Anything left after the offset refuses the whole text.
  if (pos != text.size()) return std::nullopt;
  return f;
}

}  // namespace

std::optional<std::int64_t> parseIsoMillis(std::string_view text) {
  const auto f = parseFields(text);
  if (!f) return std::nullopt;
  if (f->offsetMinutes) {
    // The offset is subtracted to reach UTC: 10:30+01:00 becomes 09:30. The day count is 64-bit,
    // which keeps the multiplication from overflowing.
    const std::int64_t seconds = utcDaysSinceEpoch(f->year, f->month, f->day) * 86400 +
                                 f->hour * 3600 + f->minute * 60 + f->second -
                                 *f->offsetMinutes * 60;
    return seconds * 1000 + f->millis;
  }
  std::tm local{};
  local.tm_year = f->year - 1900;
  local.tm_mon = f->month - 1;
  local.tm_mday = f->day;
  local.tm_hour = f->hour;
  local.tm_min = f->minute;
  local.tm_sec = f->second;
  local.tm_isdst = -1;  // let the zone rules decide summer time
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1) && f->year != 1969) return std::nullopt;
  return static_cast<std::int64_t>(seconds) * 1000 + f->millis;
}

std::string formatDateTime(std::string_view isoText) {
  const auto ms = parseIsoMillis(isoText);
  if (!ms) return "Jamais";
  // Division truncates towards zero, so a negative time with a remainder needs one second less:
  // -1500 ms gives -1, corrected to -2.
  const std::time_t seconds = static_cast<std::time_t>(*ms / 1000 - (*ms % 1000 < 0 ? 1 : 0));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "Jamais";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  return buffer;
}

namespace {

// Absent, non-text and empty values all come back as an empty view. A non-empty view points into
// the object, so it must be copied before the object changes.
std::string_view nonEmptyText(const json::object* object, std::string_view key) {
  if (!object) return {};
  const auto* value = object->if_contains(key);
  if (!value || !value->is_string()) return {};
  return value->get_string();
}

const json::object* member(const json::object* object, std::string_view key) {
  if (!object) return nullptr;
  const auto* value = object->if_contains(key);
  return value && value->is_object() ? &value->get_object() : nullptr;
}

// Returns an owned copy, which frees the result from the JSON the views point into.
std::string firstOf(std::initializer_list<std::string_view> choices) {
  for (auto choice : choices)
    if (!choice.empty()) return std::string(choice);
  return {};
}

}  // namespace

std::string initials(std::string_view name) {
  if (name.empty()) return "OT";
  std::string result;
  int taken = 0;
  std::size_t start = 0;
  while (taken < 2 && start <= name.size()) {
    std::size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    const auto word = name.substr(start, end - start);
    // Repeated spaces produce empty words, which are skipped without counting: "marie  claire
    // dupont" gives "MC".
    if (!word.empty()) {
      std::size_t length = 0;
      text::appendUtf8(result, text::upperCodePoint(text::decodeFirst(word, length)));
      ++taken;
    }
    start = end + 1;
  }
  return result;
}

Branding brandingOf(const SessionRecord* session) {
  const auto* branding = member(session, "branding");
  const auto* school = member(session, "school");
  const auto brandLogo = nonEmptyText(branding, "logo_url");
  const auto schoolLogo = nonEmptyText(school, "logo_url");
  Branding result;
  result.appName = firstOf(
      {nonEmptyText(branding, "app_name"), nonEmptyText(school, "designation"), kDefaultAppName});
  result.slogan = firstOf({nonEmptyText(branding, "slogan"), kDefaultSlogan});
  // The two logos differ only in which source comes first; with just one logo set, both fields
  // receive it.
  result.logoUrl = firstOf({brandLogo, schoolLogo, kBuiltInLogoUrl});
  result.schoolLogoUrl = firstOf({schoolLogo, brandLogo, kBuiltInLogoUrl});
  return result;
}

const json::value* sessionNews(const json::object& answer, std::string_view key) {
  const auto* v = answer.if_contains(key);
  if (!v) return nullptr;
  // An empty list is still accepted as an answer.
  if (key == "years") return v->is_array() ? v : nullptr;
  if (!v->is_object()) return nullptr;
  // An id of 0 is treated as no year at all.
  if (key == "year" && orp::fields::integerOr0(v->get_object(), "id") == 0) return nullptr;
  return v;
}

json::object defaultBrandingFor(const SessionRecord& record) {
  const auto* school = member(&record, "school");
  json::object branding;
  branding["app_name"] = firstOf({nonEmptyText(school, "designation"), kDefaultAppName});
  branding["slogan"] = kDefaultSlogan;
  // Left empty when the school has no logo; brandingOf then moves on to its next choice.
  branding["logo_url"] = std::string(nonEmptyText(school, "logo_url"));
  return branding;
}

}  // namespace orp::session
