#pragma once
// Small identity helpers every screen shares: ids, times, initials and the school's branding.
#include "core/result.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/ids.hpp"

namespace orp::store {
class Preferences;
}

namespace orp::session {

// The session record as the server sent it (plus our own members); see SessionStore.
using SessionRecord = boost::json::object;

// The store gives records their ids and times; sessions use the same clock and UUIDs.
using store::Clock;
using store::newUuid;
using store::systemNowMs;

// Served by the page server from the embedded files.
inline constexpr std::string_view kBuiltInLogoUrl = "/assets/logo.png";
inline constexpr std::string_view kDefaultAppName = "ORP Tamuri";
inline constexpr std::string_view kDefaultSlogan = "Gestion scolaire professionnelle";

// This installation's device id, created once and kept in the preferences file under
// orp.desktop.device_uuid; it never changes afterwards, whoever signs in. Fails only when a new id
// cannot be stored.
Result<std::string> deviceId(store::Preferences& preferences);

// Reads an ISO 8601 date or date-time ("2024-05-01", "2024-05-01T10:30:00.123Z",
// "...+01:00"; a space may replace the T). A date alone is UTC midnight; a date-time without
// offset is local time. Nothing for text that is not such a date.
std::optional<std::int64_t> parseIsoMillis(std::string_view text);

// ISO 8601 UTC with milliseconds and a Z suffix, as stored in authenticatedAt.
inline std::string formatIsoUtc(std::int64_t epochMs) {
  return store::isoUtc(epochMs);
}

// "dd/mm/yyyy hh:mm" in local time, or "Jamais" for an empty or unreadable value.
std::string formatDateTime(std::string_view isoText);

// Avatar letters: "OT" without a name, else the upper-cased first letter of the first two words.
std::string initials(std::string_view name);

struct Branding {
  std::string appName;
  std::string slogan;
  std::string logoUrl;        // the application's logo, the school's as second choice
  std::string schoolLogoUrl;  // the school's logo, the application's as second choice
};

// Evaluated from the current session (or none); empty texts count as absent.
Branding brandingOf(const SessionRecord* session);

// The branding object a stored record receives when it carries none.
boost::json::object defaultBrandingFor(const SessionRecord& record);

// The member of a server answer (sign-in, download) that may replace the session's of that name:
// `user`, `school` and `branding` when they are objects, `year` when an object with an id,
// `years` when a list. nullptr otherwise: absent, null, or another shape ("year": 2, PHP's empty
// [] for an object), which would take the session's year or user away.
const boost::json::value* sessionNews(const boost::json::object& answer, std::string_view key);

}  // namespace orp::session
