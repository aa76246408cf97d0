/*
 * Resolves a path against the route table and decides, from a snapshot of the session's condition,
 * whether to show its screen or go elsewhere. decideRoute() picks the guard by the route's kind,
 * and signed-in routes then pass the access check too. The functions keep no state of their own;
 * the table is fixed when the Router is built.
 */
#include "shell/routes.hpp"

#include <utility>

namespace orp::shell {

Router::Router(std::vector<RouteSpec> specs) : specs_(std::move(specs)) {
  for (const auto& spec : specs_) matcher_.add(std::string(spec.pattern));
}

std::optional<ResolvedRoute> Router::resolve(std::string_view path) const {
  auto match = matcher_.match(path);
  if (!match) return std::nullopt;
  // If two specs share a pattern, the first in the table wins. The result points into specs_, so
  // it must not outlive this Router.
  for (const auto& spec : specs_) {
    if (spec.pattern == match->pattern) return ResolvedRoute{&spec, std::move(match->params)};
  }
  return std::nullopt;
}

bool sessionUsable(const SessionView& view) {
  return view.hasSession && (view.online || view.offlineAuthAllowed);
}

GuardOutcome sessionGuard(const SessionView& view) {
  if (view.hydrating) return GuardOutcome::Loading;
  if (!sessionUsable(view)) return GuardOutcome::ToLogin;
  if (!view.hasYear) return GuardOutcome::ToYear;
  return GuardOutcome::Show;
}

GuardOutcome loginGuard(const SessionView& view) {
  if (view.hydrating) return GuardOutcome::Loading;
  if (!sessionUsable(view) || view.signInAsked) return GuardOutcome::Show;
  return view.hasYear ? GuardOutcome::ToHome : GuardOutcome::ToYear;
}

GuardOutcome yearGuard(const SessionView& view) {
  if (view.hydrating) return GuardOutcome::Loading;
  // A session is enough here: unlike sessionGuard(), this does not look at the offline window.
  return view.hasSession ? GuardOutcome::Show : GuardOutcome::ToLogin;
}

bool accessAllowed(const RouteSpec& spec, const session::SessionRecord* session) {
  if (!session::isModuleEnabled(session::sessionModules(session), spec.module)) return false;
  const auto* user = session::sessionUser(session);
  // Report-card access replaces the permission check: permission and anyPermissions are not read
  // for such a route.
  if (spec.bulletinAccess) return session::hasReportCardAccess(user);
  return session::hasPermission(user, spec.permission, spec.anyPermissions);
}

RouteDecision decideRoute(const Router& router, std::string_view path, const SessionView& view,
                          const session::SessionRecord* session) {
  auto route = router.resolve(path);
  if (!route) return {GuardOutcome::ToLogin, std::nullopt};
  GuardOutcome outcome = GuardOutcome::Show;
  switch (route->spec->kind) {
    case RouteKind::Login:
      outcome = loginGuard(view);
      break;
    case RouteKind::Year:
      outcome = yearGuard(view);
      break;
    case RouteKind::SignedIn:
      outcome = sessionGuard(view);
      // Access is judged after the session guard, so a user without a year goes to the year
      // selection before permissions matter.
      if (outcome == GuardOutcome::Show && !accessAllowed(*route->spec, session))
        outcome = GuardOutcome::ToHome;
      break;
  }
  if (outcome != GuardOutcome::Show) return {outcome, std::nullopt};
  return {outcome, std::move(route)};
}

std::string_view redirectTarget(GuardOutcome outcome) {
  switch (outcome) {
    case GuardOutcome::ToYear:
      return "/annee-scolaire";
    case GuardOutcome::ToHome:
      return "/home";
    default:
      return "/login";
  }
}

}  // namespace orp::shell
