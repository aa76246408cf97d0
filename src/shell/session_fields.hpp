#pragma once
// Reading the parts of the session record the shell's screens show.
#include "session/identity.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace orp::shell {

// The member object (`user`, `school`, `year`, `branding`), or nullptr.
const boost::json::object* sessionObject(const session::SessionRecord* session,
                                         std::string_view key);

// A member of that object written as text; empty when absent.
std::string sessionText(const session::SessionRecord* session, std::string_view object,
                        std::string_view key);

// The selected year's label, empty without one.
inline std::string yearLabel(const session::SessionRecord* session) {
  return sessionText(session, "year", "annee");
}
// The selected year's id as text, empty without one.
inline std::string yearId(const session::SessionRecord* session) {
  return sessionText(session, "year", "id");
}

bool hasSelectedYear(const session::SessionRecord* session);

// The session's `years` (an absent or malformed list counts as empty).
const boost::json::array& sessionYears(const session::SessionRecord* session);

}  // namespace orp::shell
