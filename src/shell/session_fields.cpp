/*
 * Reads nested members of the session record, answering a null session, a missing key or an
 * unexpected JSON type with nullptr, an empty string or an empty array.
 */
#include "shell/session_fields.hpp"

#include "core/json_fields.hpp"

namespace orp::shell {

const boost::json::object* sessionObject(const session::SessionRecord* session,
                                         std::string_view key) {
  if (!session) return nullptr;
  const auto* value = session->if_contains(key);
  return value ? value->if_object() : nullptr;
}

std::string sessionText(const session::SessionRecord* session, std::string_view object,
                        std::string_view key) {
  const auto* record = sessionObject(session, object);
  return record ? fields::text(*record, key) : std::string();
}

// A year object whose id is zero counts as no selection.
bool hasSelectedYear(const session::SessionRecord* session) {
  const auto* year = sessionObject(session, "year");
  return year && !fields::isAbsentOrZero(*year, "id");
}

const boost::json::array& sessionYears(const session::SessionRecord* session) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const boost::json::array kNone;
  if (!session) return kNone;
  const auto* years = session->if_contains("years");
  return years && years->is_array() ? years->as_array() : kNone;
}

}  // namespace orp::shell
