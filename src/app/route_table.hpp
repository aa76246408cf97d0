#pragma once
// The application's routes: each pattern with its guard, its access rules and its screen.
#include "shell/routes.hpp"

namespace orp::app {

const shell::Router& appRouter();

}  // namespace orp::app
