#pragma once
// The route table of the application and the two guards in front of the signed-in screens:
// the session guard (signed in, usable offline, year chosen) and the access guard (module and
// permission).
#include "session/identity.hpp"
#include "session/permissions.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orp::shell {

enum class Screen {
  Login,
  Year,
  Home,
  Students,
  StudentNew,
  StudentEdit,
  StudentPayments,
  SocialCases,
  SchoolPath,
  Dossier,
  Collections,
  Reports,
  Expenses,
  Inventory,
  ReportCards,
  Results,
};

struct RouteSpec {
  std::string_view pattern;
  Screen screen;
  std::string_view title;  // what a screen not built yet shows as its heading
  bool guarded = true;     // behind the session guard
  std::string_view permission;
  session::Keys anyPermissions;
  bool bulletinAccess = false;
  std::string_view module;
};

const std::vector<RouteSpec>& routeSpecs();

struct ResolvedRoute {
  const RouteSpec* spec = nullptr;
  std::map<std::string, std::string, std::less<>> params;
};

// The route of a path; nothing when no route matches (the caller then sends the user to /login).
std::optional<ResolvedRoute> resolveRoute(std::string_view path);

// What the session guard looks at, taken at the moment the screen is displayed.
struct SessionView {
  bool hydrating = true;
  bool hasSession = false;
  bool online = true;
  bool offlineAuthAllowed = false;  // canUseOfflineAuth
  bool hasYear = false;
};

// A session is usable when present and either online or still inside the offline window.
bool sessionUsable(const SessionView& view);

enum class GuardOutcome { Loading, Show, ToLogin, ToYear, ToHome };

// Guarded screens: loading text while hydrating, /login without a usable session, the year
// selection without a year, else the screen.
GuardOutcome sessionGuard(const SessionView& view);

// The sign-in route: a usable session goes on to /home or the year selection.
GuardOutcome loginGuard(const SessionView& view);

// The year route: nothing while hydrating, /login without any session.
GuardOutcome yearGuard(const SessionView& view);

// Module first, then the permission, the list of permissions or report-card access.
bool accessAllowed(const RouteSpec& spec, const session::SessionRecord* session);

// The whole decision for a path: the screen to show or where to go instead.
struct RouteDecision {
  GuardOutcome outcome = GuardOutcome::ToLogin;
  std::optional<ResolvedRoute> route;  // set when outcome is Show
};

RouteDecision decideRoute(std::string_view path, const SessionView& view,
                          const session::SessionRecord* session);

// The path a redirect goes to, for the three redirecting outcomes.
std::string_view redirectTarget(GuardOutcome outcome);

}  // namespace orp::shell
