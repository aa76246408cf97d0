#include "shell/routes.hpp"

#include "web/router.hpp"

namespace orp::shell {

const std::vector<RouteSpec>& routeSpecs() {
  static const std::vector<RouteSpec> specs = {
      {.pattern = "/login", .screen = Screen::Login, .title = "Connexion", .guarded = false},
      {.pattern = "/annee-scolaire",
       .screen = Screen::Year,
       .title = "Choix de session",
       .guarded = false},
      {.pattern = "/home", .screen = Screen::Home, .title = "Tableau de bord"},
      {.pattern = "/eleves",
       .screen = Screen::Students,
       .title = "Dossiers élèves",
       .permission = "eleves.voir",
       .module = "pedagogique"},
      {.pattern = "/eleves/nouveau",
       .screen = Screen::StudentNew,
       .title = "Nouvel élève",
       .anyPermissions = {"eleves.creer", "eleves.gerer"},
       .module = "pedagogique"},
      {.pattern = "/eleves/:id/modifier",
       .screen = Screen::StudentEdit,
       .title = "Modifier l’élève",
       .anyPermissions = {"eleves.modifier", "eleves.gerer"},
       .module = "pedagogique"},
      {.pattern = "/eleves/:id/paiements",
       .screen = Screen::StudentPayments,
       .title = "Paiements de l’élève",
       .anyPermissions = {"paiements.voir", "paiements.gerer"},
       .module = "paiements"},
      {.pattern = "/eleves/cas-sociaux",
       .screen = Screen::SocialCases,
       .title = "Cas sociaux",
       .permission = "eleves.voir",
       .module = "paiements"},
      {.pattern = "/eleves/:id/parcours",
       .screen = Screen::SchoolPath,
       .title = "Parcours scolaire",
       .anyPermissions = {"eleves.voir", "eleves.gerer"},
       .module = "pedagogique"},
      {.pattern = "/eleves/:id/dossier",
       .screen = Screen::Dossier,
       .title = "Dossier de l’élève",
       .anyPermissions = {"eleves.voir", "eleves.gerer"},
       .module = "pedagogique"},
      {.pattern = "/paiements",
       .screen = Screen::Collections,
       .title = "Encaissements",
       .permission = "paiements.voir",
       .module = "paiements"},
      {.pattern = "/rapports",
       .screen = Screen::Reports,
       .title = "Rapports financiers",
       .permission = "rapports.voir",
       .module = "paiements"},
      {.pattern = "/depenses",
       .screen = Screen::Expenses,
       .title = "Depenses",
       .anyPermissions = {"depenses.voir", "depenses.gerer"},
       .module = "gestion_depenses"},
      {.pattern = "/inventaire-depenses",
       .screen = Screen::Inventory,
       .title = "Inventaire",
       .permission = "inventaire.voir",
       .module = "gestion_depenses"},
      {.pattern = "/bulletins",
       .screen = Screen::ReportCards,
       .title = "Bulletins",
       .bulletinAccess = true,
       .module = "pedagogique"},
      {.pattern = "/resultats",
       .screen = Screen::Results,
       .title = "Résultats",
       .permission = "resultats.voir",
       .module = "deliberation"},
  };
  return specs;
}

namespace {

const web::RouteTable& routeTable() {
  static const web::RouteTable table = [] {
    web::RouteTable t;
    for (const auto& spec : routeSpecs()) t.add(std::string(spec.pattern));
    return t;
  }();
  return table;
}

}  // namespace

std::optional<ResolvedRoute> resolveRoute(std::string_view path) {
  auto match = routeTable().match(path);
  if (!match) return std::nullopt;
  for (const auto& spec : routeSpecs()) {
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
  if (!sessionUsable(view)) return GuardOutcome::Show;
  return view.hasYear ? GuardOutcome::ToHome : GuardOutcome::ToYear;
}

GuardOutcome yearGuard(const SessionView& view) {
  if (view.hydrating) return GuardOutcome::Loading;
  return view.hasSession ? GuardOutcome::Show : GuardOutcome::ToLogin;
}

bool accessAllowed(const RouteSpec& spec, const session::SessionRecord* session) {
  if (!session::isModuleEnabled(session::sessionModules(session), spec.module)) return false;
  const auto* user = session::sessionUser(session);
  if (spec.bulletinAccess) return session::hasReportCardAccess(user);
  return session::hasPermission(user, spec.permission, spec.anyPermissions);
}

RouteDecision decideRoute(std::string_view path, const SessionView& view,
                          const session::SessionRecord* session) {
  auto route = resolveRoute(path);
  if (!route) return {GuardOutcome::ToLogin, std::nullopt};
  GuardOutcome outcome = GuardOutcome::Show;
  switch (route->spec->screen) {
    case Screen::Login:
      outcome = loginGuard(view);
      break;
    case Screen::Year:
      outcome = yearGuard(view);
      break;
    default:
      outcome = sessionGuard(view);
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
