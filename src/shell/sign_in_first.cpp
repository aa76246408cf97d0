/*
 * Asks for a new sign-in before redirecting to the login page, and leaves a usable session
 * untouched.
 */
#include "shell/sign_in_first.hpp"

#include "session/session_store.hpp"
#include "shell/boot.hpp"

namespace orp::shell {

bool signInFirst(ScreenContext& ctx) {
  auto& sessions = *ctx.services().sessions;
  if (!sessions.needsSignIn()) return false;
  sessions.askForSignIn();
  ctx.redirect("/login");
  return true;
}

}  // namespace orp::shell
