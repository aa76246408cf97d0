#pragma once
// What a user may see and do, decided on the device from the session the server returned:
// permission keys, administrator flags, the school's modules and the navigation menu.
#include "session/identity.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::session {

using Keys = std::vector<std::string_view>;

// No key and no list: no requirement. A non-empty list: any of its keys suffices (the single
// key is then ignored). Otherwise the single key must be held. Exact text comparison.
bool hasPermission(const boost::json::object* user, std::string_view key, const Keys& anyOf = {});

// Full or school administrators, or any of eleves.bulletin, resultats.voir, resultats.gerer.
bool hasReportCardAccess(const boost::json::object* user);

// `modules` is the school's module list (absent, not a list or empty: every module is on);
// pedagogique and deliberation stand for each other.
bool isModuleEnabled(const boost::json::value* modules, std::string_view key);

enum class MenuAction { None, OpenWeb, Refresh };

struct MenuEntry {
  std::string_view path;  // route; empty for an action entry
  std::string_view title;
  std::string_view icon;
  std::string_view permission;  // empty: none
  Keys anyPermissions;
  bool bulletinAccess = false;
  std::string_view module;  // empty: none
  MenuAction action = MenuAction::None;
};

struct MenuGroup {
  std::string_view label;
  std::string_view icon;
  std::vector<MenuEntry> items;
};

// The whole navigation menu in display order.
const std::vector<MenuGroup>& navigationMenu();

bool canSeeMenuEntry(const boost::json::object* user, const boost::json::value* modules,
                     const MenuEntry& entry);

// The menu with only the entries the session's user may see; empty groups dropped.
std::vector<MenuGroup> visibleMenu(const SessionRecord* session);

// Whether the user may open the screen of that menu route, by the menu's rules: a link to it is
// shown only then (a refused route would send the user home without a word). False for a path
// that is no menu entry.
bool mayOpenMenuRoute(const SessionRecord* session, std::string_view path);

// The same rules read from the current session (or none).
const boost::json::object* sessionUser(const SessionRecord* session);
const boost::json::value* sessionModules(const SessionRecord* session);
bool hasAnyPermission(const SessionRecord* session, const Keys& anyOf);
bool hasModule(const SessionRecord* session, std::string_view module);
// Recording payments: any of paiements.gerer, paiements.creer, eleves.gerer.
bool mayCollectFees(const SessionRecord* session);

struct SectionScope {
  std::optional<std::string> lockedSectionId;   // the section a section head is locked to
  std::optional<boost::json::array> classeIds;  // the classes the user is limited to
};

SectionScope sectionScope(const SessionRecord* session);

}  // namespace orp::session
