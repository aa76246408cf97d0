/*
 * Turns the server's sign-in answer into the record SessionStore keeps. It refuses an unusable
 * answer before building anything, then writes every member with a fallback, so a successful
 * result has the same keys whatever the answer omitted.
 */
#include "session/sign_in.hpp"

#include "core/json_fields.hpp"

namespace orp::session {

namespace json = boost::json;

namespace {

json::value memberOrNull(const json::object& answer, std::string_view key) {
  const auto* v = answer.if_contains(key);
  return v ? *v : json::value(nullptr);
}

json::object defaultBranding() {
  return {{"app_name", kDefaultAppName}, {"slogan", kDefaultSlogan}, {"logo_url", ""}};
}

}  // namespace

Result<SessionRecord> sessionFromLogin(const json::object& answer,
                                       const std::optional<json::object>& fetched,
                                       std::string_view localDeviceUuid, std::string_view nowIso) {
  const auto* device = answer.if_contains("device");
  if (!device || !device->is_object()) return makeError(kLoginUnusableMessage);
  // A missing or null token is accepted and becomes "" below, while a number or an object is
  // refused.
  const auto* token = answer.if_contains("token");
  if (token && !token->is_string() && !token->is_null()) return makeError(kLoginUnusableMessage);

  json::value branding;
  if (const auto* b = answer.if_contains("branding"); b && b->is_object())
    branding = *b;
  else if (fetched)
    branding = *fetched;
  else
    branding = defaultBranding();

  // The uuid in the answer takes precedence; the local id fills in only when that text is empty.
  std::string deviceUuid = fields::text(device->as_object(), "uuid");
  if (deviceUuid.empty()) deviceUuid = std::string(localDeviceUuid);

  const auto* years = answer.if_contains("years");
  SessionRecord record;
  record["token"] = token && token->is_string() ? token->as_string() : json::string();
  record["user"] = memberOrNull(answer, "user");
  record["school"] = memberOrNull(answer, "school");
  record["branding"] = std::move(branding);
  // Signing in selects no year; the year screen sets it later.
  record["year"] = nullptr;
  record["years"] = years && years->is_array() ? *years : json::value(json::array());
  record["deviceUuid"] = deviceUuid;
  record["authenticatedAt"] = nowIso;
  return record;
}

}  // namespace orp::session
