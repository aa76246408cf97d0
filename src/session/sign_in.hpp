#pragma once
// The session record a successful sign-in builds from the server's answer.
#include "core/result.hpp"
#include "session/identity.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string_view>

namespace orp::session {

inline constexpr const char* kLoginUnusableMessage =
    "Connexion impossible. Vérifiez le serveur Laravel.";

// An answer without a `device` object, or whose members cannot be read, is refused with the
// "Connexion impossible" sentence. The branding is the answer's, else the one fetched before
// signing in, else the default.
Result<SessionRecord> sessionFromLogin(const boost::json::object& answer,
                                       const std::optional<boost::json::object>& fetched,
                                       std::string_view localDeviceUuid, std::string_view nowIso);

}  // namespace orp::session
