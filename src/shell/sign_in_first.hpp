#pragma once
// A session restored without its token (the keyring lost or refused it) still opens the local
// data, but the server refuses every call made for it: the user signs in again first.
#include "shell/screen.hpp"

namespace orp::shell {

// When the session needs a new sign-in, asks for it and sends the page to "/login"; true then,
// and the caller makes no server call.
bool signInFirst(ScreenContext& ctx);

}  // namespace orp::shell
