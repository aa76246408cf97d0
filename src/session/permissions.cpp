/*
 * Answers what a user may see or open from the session record's JSON alone, with no server call.
 * The session-level functions first reach the user and module list through sessionUser and
 * sessionModules, which turn a missing or misshapen parent into null. The two nulls mean opposite
 * things further on: no user holds no permission, while no module list leaves every module on.
 * Menu filtering and the route check both end in canSeeMenuEntry, so a hidden entry and a refused
 * route follow from one rule.
 */
#include "session/permissions.hpp"

#include "core/json_fields.hpp"

#include <algorithm>

namespace orp::session {

namespace json = boost::json;

namespace {

// A null user has no flag set, so callers need no check of their own first.
bool flag(const json::object* user, std::string_view key) {
  return user && fields::isTruthy(user->if_contains(key));
}

// An empty key is never held, even if the list contains an empty string. Elements that are not
// strings are skipped rather than treated as an error.
bool holds(const json::array* held, std::string_view key) {
  if (!held || key.empty()) return false;
  return std::any_of(held->begin(), held->end(),
                     [&](const json::value& v) { return v.is_string() && v.get_string() == key; });
}

// The pointer leads into the user object and is valid only while that object is unchanged. A
// `permissions` member that is not an array counts as no permissions.
const json::array* heldKeys(const json::object* user) {
  if (!user) return nullptr;
  const auto* permissions = user->if_contains("permissions");
  return permissions && permissions->is_array() ? &permissions->get_array() : nullptr;
}

bool listContains(const json::array& list, std::string_view key) {
  return std::any_of(list.begin(), list.end(),
                     [&](const json::value& v) { return v.is_string() && v.get_string() == key; });
}

}  // namespace

// With no requirement the answer is true even for a null user, which is how entries such as /home
// pass. A list replaces the single key: with only "a" held, key "a" and list {"b"} give false.
bool hasPermission(const json::object* user, std::string_view key, const Keys& anyOf) {
  if (key.empty() && anyOf.empty()) return true;
  const auto* held = heldKeys(user);
  if (!anyOf.empty())
    return std::any_of(anyOf.begin(), anyOf.end(),
                       [&](std::string_view k) { return holds(held, k); });
  return holds(held, key);
}

bool hasReportCardAccess(const json::object* user) {
  if (!user) return false;
  // hasPermission does not look at these two flags, so they must be tested before the keys; an
  // administrator without any of the three keys would otherwise be refused.
  if (flag(user, "is_full_admin") || flag(user, "is_admin_ecole")) return true;
  return hasPermission(user, {}, {"eleves.bulletin", "resultats.voir", "resultats.gerer"});
}

bool isModuleEnabled(const json::value* modules, std::string_view key) {
  if (key.empty()) return true;
  if (!modules || !modules->is_array() || modules->get_array().empty()) return true;
  const auto& list = modules->get_array();
  // Either name in the list satisfies either key: ["deliberation"] enables "pedagogique", while
  // ["paiements"] enables neither.
  if (key == "pedagogique" || key == "deliberation")
    return listContains(list, "pedagogique") || listContains(list, "deliberation");
  return listContains(list, key);
}

// Built on the first call and shared by reference afterwards. Its string views point at literals,
// so copied entries stay valid. Action entries have no path and are recognised by `action`.
const std::vector<MenuGroup>& navigationMenu() {
  static const std::vector<MenuGroup> menu = {
      {"Pilotage",
       "dashboard-tiles",
       {
           {.path = "/home", .title = "Tableau de bord", .icon = "dashboard-tiles"},
           {.path = "/eleves",
            .title = "Dossiers élèves",
            .icon = "graduation-cap",
            .permission = "eleves.voir",
            .module = "pedagogique"},
           {.path = "/eleves/cas-sociaux",
            .title = "Cas sociaux",
            .icon = "heart-handshake",
            .permission = "eleves.voir",
            .module = "paiements"},
       }},
      {"Pédagogique",
       "book-open",
       {
           {.path = "/bulletins",
            .title = "Bulletins",
            .icon = "document",
            .bulletinAccess = true,
            .module = "pedagogique"},
           {.path = "/resultats",
            .title = "Résultats",
            .icon = "chart-bar-line",
            .permission = "resultats.voir",
            .module = "deliberation"},
       }},
      {"Caisse",
       "wallet",
       {
           {.path = "/paiements",
            .title = "Encaissements",
            .icon = "credit-card",
            .permission = "paiements.voir",
            .module = "paiements"},
           {.path = "/caisse/journal",
            .title = "Journal de caisse",
            .icon = "receipt",
            .permission = "paiements.voir",
            .module = "paiements"},
           {.path = "/rapports",
            .title = "Rapports financiers",
            .icon = "chart-column",
            .permission = "rapports.voir",
            .module = "paiements"},
           {.path = "/depenses",
            .title = "Depenses",
            .icon = "wallet-cards",
            .anyPermissions = {"depenses.voir", "depenses.gerer"},
            .module = "gestion_depenses"},
           {.path = "/inventaire-depenses",
            .title = "Inventaire",
            .icon = "chart-pie",
            .permission = "inventaire.voir",
            .module = "gestion_depenses"},
       }},
      {"Application",
       "globe",
       {
           {.title = "Voir la version WEB", .icon = "globe", .action = MenuAction::OpenWeb},
           {.title = "Actualiser", .icon = "arrows-circular", .action = MenuAction::Refresh},
           // Every signed-in user may see what waits on this device and what the server refused.
           {.path = "/synchronisation", .title = "Modifications locales", .icon = "database"},
       }},
  };
  return menu;
}

// The module test comes first, so a module that is off hides its entries from administrators too.
// With bulletinAccess set, the entry's own permission fields are not consulted.
bool canSeeMenuEntry(const json::object* user, const json::value* modules, const MenuEntry& entry) {
  if (!isModuleEnabled(modules, entry.module)) return false;
  if (entry.bulletinAccess) return hasReportCardAccess(user);
  return hasPermission(user, entry.permission, entry.anyPermissions);
}

// Points into the session record; do not keep it across a change of the session.
const json::object* sessionUser(const SessionRecord* session) {
  if (!session) return nullptr;
  const auto* user = session->if_contains("user");
  return user && user->is_object() ? &user->get_object() : nullptr;
}

// The value may be of any JSON type, since isModuleEnabled handles one that is not a list. A null
// result, as without a school, means that no module is switched off.
const json::value* sessionModules(const SessionRecord* session) {
  if (!session) return nullptr;
  const auto* school = session->if_contains("school");
  if (!school || !school->is_object()) return nullptr;
  return school->get_object().if_contains("modules");
}

// Copies entries out of the constant menu in its order. Even a null session keeps two groups:
// Pilotage with /home, and Application, whose entries require nothing.
std::vector<MenuGroup> visibleMenu(const SessionRecord* session) {
  const auto* user = sessionUser(session);
  const auto* modules = sessionModules(session);
  std::vector<MenuGroup> visible;
  for (const auto& group : navigationMenu()) {
    MenuGroup kept{group.label, group.icon, {}};
    for (const auto& entry : group.items)
      if (canSeeMenuEntry(user, modules, entry)) kept.items.push_back(entry);
    if (!kept.items.empty()) visible.push_back(std::move(kept));
  }
  return visible;
}

// Paths are compared whole, so "/eleves/12" does not match "/eleves". Action entries are skipped
// because their empty path would otherwise match an empty argument.
bool mayOpenMenuRoute(const SessionRecord* session, std::string_view path) {
  for (const auto& group : navigationMenu())
    for (const auto& entry : group.items)
      if (entry.action == MenuAction::None && entry.path == path)
        return canSeeMenuEntry(sessionUser(session), sessionModules(session), entry);
  return false;
}

// An empty list states no requirement and therefore gives true, even without a session.
bool hasAnyPermission(const SessionRecord* session, const Keys& anyOf) {
  return hasPermission(sessionUser(session), {}, anyOf);
}

bool hasModule(const SessionRecord* session, std::string_view module) {
  return isModuleEnabled(sessionModules(session), module);
}

bool mayCollectFees(const SessionRecord* session) {
  return hasAnyPermission(session, {"paiements.gerer", "paiements.creer", "eleves.gerer"});
}

// An unset member means no such limit, so callers must tell an unset classeIds from a list that is
// present but empty.
SectionScope sectionScope(const SessionRecord* session) {
  SectionScope scope;
  const auto* user = sessionUser(session);
  if (!user) return scope;
  const auto* section = user->if_contains("section_id");
  // The lock needs both the flag and a section; a section id alone does not restrict the user. The
  // class list below applies whatever this flag says.
  if (flag(user, "is_chef_section") && !fields::isAbsentOrZero(section))
    scope.lockedSectionId = fields::text(section);
  const auto* classes = user->if_contains("classe_ids");
  if (classes && classes->is_array()) scope.classeIds = classes->get_array();
  return scope;
}

}  // namespace orp::session
