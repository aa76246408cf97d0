/*
 * Fills a LoginState from submitted form fields, renders it to HTML and searches that text for
 * what must and must not appear, with no page or server involved.
 */
#include "shell/login_screen.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::shell {
namespace {

// Spaces around the identifier must survive both the state and the value attribute, so a form
// drawn again shows what was typed. The error text is expected with its angle brackets escaped.
TEST(LoginScreen, FormKeepsWhatWasTypedAndShowsBusy) {
  LoginState state;
  readLoginFields(
      state,
      boost::json::parse(R"({"email":" a@b ","password":"p","remember":false})").as_object());
  EXPECT_EQ(state.identifier, " a@b ");  // sent as typed
  const auto body = loginRequestBody(state, "dev");
  EXPECT_EQ(body.at("remember"), false);
  EXPECT_EQ(body.at("device_name"), "ORP Tamuri Desktop");
  state.busy = true;
  state.error = "Identifiant <incorrect>";
  const auto html = renderLoginScreen(state).str();
  EXPECT_NE(html.find("Connexion..."), std::string::npos);
  EXPECT_NE(html.find("Identifiant &lt;incorrect&gt;"), std::string::npos);
  EXPECT_NE(html.find("value=\" a@b \""), std::string::npos);
  EXPECT_EQ(html.find("login-keyring"), std::string::npos);
}

TEST(LoginScreen, SaysOnceWhenTheKeyringCannotKeepTheSignIn) {
  const auto html = renderLoginScreen(LoginState{}, /*keyringUnavailable=*/true).str();
  const std::string message =
      "Le trousseau de clés du système n’est pas disponible : vous devrez vous reconnecter à "
      "chaque démarrage.";
  const auto first = html.find(message);
  // Must stop here on failure: npos + 1 wraps to 0, and the search below would start over from the
  // beginning.
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(html.find(message, first + 1), std::string::npos);
}

}  // namespace
}  // namespace orp::shell
