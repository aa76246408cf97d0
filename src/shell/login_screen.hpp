#pragma once
// The sign-in screen: the form, its state, and the session record built from the server's answer.
#include "core/result.hpp"
#include "session/identity.hpp"
#include "session/sign_in.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace orp::shell {

inline constexpr const char* kLoginOfflineMessage =
    "Internet est obligatoire pour la première connexion Desktop.";
using session::kLoginUnusableMessage;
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

// `keyringUnavailable`: the sign-in will not outlive this run, and the screen says so.
web::Html renderLoginScreen(const LoginState& state, bool keyringUnavailable = false);

class LoginScreen : public Screen {
 public:
  // Asks the server for the school's branding while the form is shown.
  void entered(ScreenContext& ctx) override;
  web::Html render(ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  void submit(const boost::json::object& fields, ScreenContext& ctx);

  LoginState state_;
};

inline constexpr const char* kLoginSubmitAction = "login-submit";
inline constexpr const char* kLoginFieldAction = "login-field";
inline constexpr const char* kDiscoverAction = "login-discover";

}  // namespace orp::shell
