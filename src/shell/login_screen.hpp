#pragma once
// The sign-in screen: the form, its state, and the session record built from the server's answer.
#include "core/result.hpp"
#include "session/identity.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace orp::shell {

inline constexpr const char* kLoginOfflineMessage =
    "Internet est obligatoire pour la première connexion Desktop.";
inline constexpr const char* kLoginUnusableMessage =
    "Connexion impossible. Vérifiez le serveur Laravel.";
inline constexpr const char* kDeviceName = "ORP Tamuri Desktop";
inline constexpr const char* kDiscoverPath = "/decouverte-orp-tamuri";

// Lives while the screen is shown.
struct LoginState {
  std::optional<boost::json::object> branding;  // fetched when the screen opened
  bool brandingRequested = false;
  std::string identifier;
  std::string password;
  bool remember = true;
  std::optional<std::string> error;
  bool busy = false;
};

// Copies the form's fields (email, password, remember) into the state.
void readLoginFields(LoginState& state, const boost::json::object& fields);

// The body of the sign-in request.
boost::json::object loginRequestBody(const LoginState& state, std::string_view deviceUuid);

// The session record of a successful sign-in; an answer without a `device` object, or whose
// members cannot be read, is refused with the "Connexion impossible" sentence.
Result<session::SessionRecord> sessionFromLogin(const boost::json::object& answer,
                                                const std::optional<boost::json::object>& fetched,
                                                std::string_view localDeviceUuid,
                                                std::string_view nowIso);

web::Html renderLoginScreen(const LoginState& state);

inline constexpr const char* kLoginSubmitAction = "login-submit";
inline constexpr const char* kLoginFieldAction = "login-field";
inline constexpr const char* kDiscoverAction = "login-discover";

}  // namespace orp::shell
