#pragma once
// The route table of the application and the two guards in front of the signed-in screens:
// the session guard (signed in, usable offline, year chosen) and the access guard (module and
// permission).
#include "session/identity.hpp"
#include "session/permissions.hpp"
#include "shell/screen.hpp"
#include "web/router.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::shell {

// Which guard stands in front of a route.
enum class RouteKind {
  Login,     // the sign-in screen: a usable session goes on
  Year,      // the year selection: needs a session, not a year
  SignedIn,  // inside the main layout, behind the session and access guards
};

struct RouteSpec {
  std::string_view pattern;
  std::string_view title;  // what a screen not built yet shows as its heading
  RouteKind kind = RouteKind::SignedIn;
  std::string_view permission;
  session::Keys anyPermissions;
  bool bulletinAccess = false;
  std::string_view module;
  ScreenFactory make = nullptr;  // none yet: a placeholder with the title
  // Shown before the catalog document is loaded at start (home, from the stored summary); the
  // other signed-in screens show "Chargement…" in the layout until then.
  bool beforeCatalog = false;
  // The catalog list whose record the route's ":id" names ("students"): the screen shown follows
  // that record when a sync gives it another id.
  std::string_view recordList;
};

struct ResolvedRoute {
  const RouteSpec* spec = nullptr;
  RouteParams params;
};

// A route table: the patterns with their guards and screens.
class Router {
 public:
  explicit Router(std::vector<RouteSpec> specs);
  const std::vector<RouteSpec>& specs() const { return specs_; }
  // The route of a path; nothing when no route matches (the caller then sends the user to /login).
  std::optional<ResolvedRoute> resolve(std::string_view path) const;

 private:
  std::vector<RouteSpec> specs_;
  web::RouteMatcher matcher_;
};

// What the session guard looks at, taken at the moment the screen is displayed.
struct SessionView {
  bool hydrating = true;
  bool hasSession = false;
  bool online = true;
  bool offlineAuthAllowed = false;  // canUseOfflineAuth
  bool hasYear = false;
  bool signInAsked = false;  // the session lost its token and the user was sent to sign in
};

// A session is usable when present and either online or still inside the offline window.
bool sessionUsable(const SessionView& view);

enum class GuardOutcome { Loading, Show, ToLogin, ToYear, ToHome };

// Guarded screens: loading text while hydrating, /login without a usable session, the year
// selection without a year, else the screen.
GuardOutcome sessionGuard(const SessionView& view);

// The sign-in route: a usable session goes on to /home or the year selection, unless it lost its
// token and a server call sent the user to sign in again.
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

RouteDecision decideRoute(const Router& router, std::string_view path, const SessionView& view,
                          const session::SessionRecord* session);

// The path a redirect goes to, for the three redirecting outcomes.
std::string_view redirectTarget(GuardOutcome outcome);

}  // namespace orp::shell
