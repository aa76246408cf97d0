/*
 * Checks how a session record decides what its user may see: permission keys, report cards, school
 * modules, the menu, links to menu screens and the section or class limits. Tables of JSON texts
 * go through one function at a time, and the answers are compared with expected values. The record
 * helper turns a text into an object, and menuTitles flattens a filtered menu into strings. Some
 * functions take the user object or the module list alone, others the whole session that wraps
 * them, so the JSON differs in depth between tests. Null pointers cover the case where nothing is
 * given.
 */
#include "session/permissions.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace orp::session {
namespace {

namespace json = boost::json;

// Text that is not valid JSON makes parse throw, so a typo in a test table fails that test instead
// of passing as an empty record.
json::object record(const char* text) {
  return json::parse(text).as_object();
}

// Titles of the visible menu, one string per group: "Group: A, B".
std::vector<std::string> menuTitles(const SessionRecord& session) {
  // The strings are copies, so the result stays valid after the session it was built from is gone.
  std::vector<std::string> out;
  // A group that visibleMenu returned without entries would still add a line such as "Caisse:", so
  // the expected lists also prove that empty groups are dropped.
  for (const auto& group : visibleMenu(&session)) {
    std::string line(group.label);
    line += ":";
    // Each title gets a comma after it, the last one too, which is why the expected lines end in
    // one.
    for (const auto& entry : group.items) line += " " + std::string(entry.title) + ",";
    out.push_back(line);
  }
  return out;
}

// The key and the list are alternatives: with an empty list the key decides, otherwise one match
// in the list is enough. A user with eleves.voir is refused when the list holds only
// depenses.voir, and one without depenses.voir passes because paiements.gerer is in the list.
TEST(Permissions, HasPermission) {
  const auto user = record(R"({"permissions":["eleves.voir","paiements.gerer"]})");
  // A user object with no permissions member must be refused like a missing user, not cause an
  // error.
  const auto noList = record(R"({"name":"x"})");
  const struct {
    const json::object* user;
    std::string_view key;
    Keys anyOf;
    bool expected;
  } cases[] = {
      {nullptr, "", {}, true},  // no requirement at all
      {nullptr, "eleves.voir", {}, false},
      {&noList, "eleves.voir", {}, false},
      {&user, "eleves.voir", {}, true},
      {&user, "Eleves.voir", {}, false},                 // exact text
      {&user, "eleves.voir", {"depenses.voir"}, false},  // the list wins over the key
      {&user, "depenses.voir", {"depenses.voir", "paiements.gerer"}, true},
      {&user, "eleves.creer", {}, false},
  };
  // The key is printed on failure because the loop reports the same source line for every row.
  for (const auto& c : cases) EXPECT_EQ(hasPermission(c.user, c.key, c.anyOf), c.expected) << c.key;
}

// Either administrator flag opens the report cards, as a boolean or as the number 1, even with an
// empty permission list. Without a flag, eleves.bulletin or resultats.gerer is needed; the other
// eleves keys do not count.
TEST(Permissions, ReportCardAccess) {
  const struct {
    const char* user;
    bool expected;
  } cases[] = {
      {R"({"is_full_admin":true,"permissions":[]})", true},
      {R"({"is_admin_ecole":1})", true},
      {R"({"is_full_admin":false,"is_admin_ecole":0})", false},
      {R"({"permissions":["eleves.bulletin"]})", true},
      {R"({"permissions":["resultats.gerer"]})", true},
      {R"({"permissions":["eleves.voir","eleves.gerer"]})", false},
  };
  for (const auto& c : cases) {
    // The parsed user needs a name of its own because the function takes its address.
    const auto user = record(c.user);
    EXPECT_EQ(hasReportCardAccess(&user), c.expected) << c.user;
  }
  EXPECT_FALSE(hasReportCardAccess(nullptr));
}

// An absent list and an empty one both mean that no module is switched off, and an empty key asks
// for no module. Once the list has entries, the key must be in it with the same letter case,
// except that pedagogique and deliberation each stand for the other.
TEST(Permissions, Modules) {
  const struct {
    const char* modules;  // nullptr: absent
    std::string_view key;
    bool expected;
  } cases[] = {
      {nullptr, "paiements", true},
      {"[]", "gestion_depenses", true},
      {R"(["paiements"])", "", true},
      {R"(["paiements"])", "gestion_depenses", false},
      {R"(["deliberation"])", "pedagogique", true},
      {R"(["pedagogique"])", "deliberation", true},
      {R"(["deliberation"])", "paiements", false},
      {R"(["Paiements"])", "paiements", false},
  };
  for (const auto& c : cases) {
    // With no text this holds a JSON null, but the next statement then passes a null pointer, so
    // the row tests a missing list and not a null value.
    const json::value modules = c.modules ? json::parse(c.modules) : json::value();
    EXPECT_EQ(isModuleEnabled(c.modules ? &modules : nullptr, c.key), c.expected)
        << (c.modules ? c.modules : "absent") << " " << c.key;
  }
}

// Pins the whole menu table as text, so adding, removing, renaming or moving an entry means
// changing the expected rows as well.
TEST(Permissions, MenuTableIsComplete) {
  const auto& menu = navigationMenu();
  // Must stop the test on failure, since menu[0] to menu[3] are indexed further down.
  ASSERT_EQ(menu.size(), 4u);
  std::vector<std::string> rows;
  for (const auto& g : menu)
    for (const auto& e : g.items) {
      // Each key is followed by a space, so the "Depenses" row contains "depenses.voir
      // depenses.gerer " with a trailing one.
      std::string any;
      for (auto k : e.anyPermissions) any += std::string(k) + " ";
      // The fields are group, title, path, single permission, permission list, B for report card
      // access, module and icon. An empty field leaves two bars side by side, as in
      // "/depenses||depenses.voir", where the entry has a list but no single key.
      rows.push_back(std::string(g.label) + "|" + std::string(e.title) + "|" + std::string(e.path) +
                     "|" + std::string(e.permission) + "|" + any + "|" +
                     (e.bulletinAccess ? "B" : "") + "|" + std::string(e.module) + "|" +
                     std::string(e.icon));
    }
  const std::vector<std::string> expected = {
      "Pilotage|Tableau de bord|/home|||||dashboard-tiles",
      "Pilotage|Dossiers élèves|/eleves|eleves.voir|||pedagogique|graduation-cap",
      "Pilotage|Cas sociaux|/eleves/cas-sociaux|eleves.voir|||paiements|heart-handshake",
      "Pédagogique|Bulletins|/bulletins|||B|pedagogique|document",
      "Pédagogique|Résultats|/resultats|resultats.voir|||deliberation|chart-bar-line",
      "Caisse|Encaissements|/paiements|paiements.voir|||paiements|credit-card",
      "Caisse|Journal de caisse|/caisse/journal|paiements.voir|||paiements|receipt",
      "Caisse|Rapports financiers|/rapports|rapports.voir|||paiements|chart-column",
      "Caisse|Depenses|/depenses||depenses.voir depenses.gerer ||gestion_depenses|wallet-cards",
      "Caisse|Inventaire|/inventaire-depenses|inventaire.voir|||gestion_depenses|chart-pie",
      "Application|Voir la version WEB||||||globe",
      "Application|Actualiser||||||arrows-circular",
      "Application|Modifications locales|/synchronisation|||||database",
  };
  EXPECT_EQ(rows, expected);
  // The action is not part of the row text, so it is checked apart for the two entries that have
  // neither a path nor a condition.
  EXPECT_EQ(menu[3].items[0].action, MenuAction::OpenWeb);
  EXPECT_EQ(menu[3].items[1].action, MenuAction::Refresh);
  const std::vector<std::string> groupIcons = {std::string(menu[0].icon), std::string(menu[1].icon),
                                               std::string(menu[2].icon),
                                               std::string(menu[3].icon)};
  EXPECT_EQ(groupIcons,
            (std::vector<std::string>{"dashboard-tiles", "book-open", "wallet", "globe"}));
}

// An entry needs both its permission and its module. In the first case the administrator flag
// opens Bulletins through the report card rule, yet Dossiers élèves stays hidden because the flag
// does not replace the eleves.voir key. The last two sessions have no school, which leaves all
// modules on.
TEST(Permissions, VisibleMenu) {
  const struct {
    const char* session;
    std::vector<std::string> expected;
  } cases[] = {
      // Every module on, a full administrator without permission keys.
      {R"({"user":{"is_full_admin":true,"permissions":[]},
           "school":{"modules":["pedagogique","deliberation","paiements","gestion_depenses"]}})",
       {"Pilotage: Tableau de bord,", "Pédagogique: Bulletins,",
        "Application: Voir la version WEB, Actualiser, Modifications locales,"}},
      // depenses.gerer alone is enough for "Depenses"; without its module it is hidden.
      {R"({"user":{"permissions":["depenses.gerer"]},"school":{"modules":[]}})",
       {"Pilotage: Tableau de bord,", "Caisse: Depenses,",
        "Application: Voir la version WEB, Actualiser, Modifications locales,"}},
      {R"({"user":{"permissions":["depenses.gerer"]},"school":{"modules":["paiements"]}})",
       {"Pilotage: Tableau de bord,",
        "Application: Voir la version WEB, Actualiser, Modifications locales,"}},
      // Only deliberation: pedagogique entries stay, payment entries go, the Caisse group too.
      {R"({"user":{"permissions":["eleves.voir","eleves.bulletin","paiements.voir","resultats.voir"]},
           "school":{"modules":["deliberation"]}})",
       {"Pilotage: Tableau de bord, Dossiers élèves,", "Pédagogique: Bulletins, Résultats,",
        "Application: Voir la version WEB, Actualiser, Modifications locales,"}},
      // eleves.gerer does not open the student list in the menu.
      {R"({"user":{"permissions":["eleves.gerer","paiements.gerer"]}})",
       {"Pilotage: Tableau de bord,",
        "Application: Voir la version WEB, Actualiser, Modifications locales,"}},
      {R"({"user":{"permissions":["paiements.voir","rapports.voir","inventaire.voir","eleves.voir"]}})",
       {"Pilotage: Tableau de bord, Dossiers élèves, Cas sociaux,",
        "Caisse: Encaissements, Journal de caisse, Rapports financiers, Inventaire,",
        "Application: Voir la version WEB, Actualiser, Modifications locales,"}},
  };
  // The temporary record lives until the end of the full expression, long enough for menuTitles to
  // read it through its pointer.
  for (const auto& c : cases) EXPECT_EQ(menuTitles(record(c.session)), c.expected) << c.session;
}

// These functions take the whole session and find the user and the school in it. Without a session
// they differ: a permission is refused, but a module counts as enabled.
TEST(Permissions, CurrentSessionTests) {
  const auto session =
      record(R"({"user":{"permissions":["eleves.gerer"]},"school":{"modules":["paiements"]}})");
  EXPECT_TRUE(hasAnyPermission(&session, {"eleves.creer", "eleves.gerer"}));
  EXPECT_FALSE(hasAnyPermission(&session, {"eleves.creer"}));
  EXPECT_FALSE(hasAnyPermission(nullptr, {"eleves.creer"}));
  EXPECT_TRUE(hasModule(&session, "paiements"));
  EXPECT_FALSE(hasModule(&session, "pedagogique"));
  EXPECT_TRUE(hasModule(nullptr, "pedagogique"));
}

// A link to another screen follows the menu's rules: the cashier (payments only) sees none to
// the student files or the reports, a module switched off hides it too.
TEST(Permissions, MayOpenMenuRoute) {
  const struct {
    const char* session;
    const char* path;
    bool allowed;
  } cases[] = {
      {R"({"user":{"permissions":["paiements.voir","paiements.gerer"]},"school":{}})", "/eleves",
       false},
      {R"({"user":{"permissions":["paiements.voir","paiements.gerer"]},"school":{}})", "/rapports",
       false},
      {R"({"user":{"permissions":["paiements.voir"]},"school":{}})", "/paiements", true},
      {R"({"user":{"permissions":["paiements.gerer"]},"school":{}})", "/paiements", false},
      {R"({"user":{"permissions":["eleves.voir","rapports.voir"]},"school":{}})", "/eleves", true},
      {R"({"user":{"permissions":["eleves.voir"]},"school":{"modules":["paiements"]}})", "/eleves",
       false},
      {R"({"user":{"permissions":["rapports.voir"]},"school":{}})", "/rapports", true},
      {R"({"user":{"permissions":["eleves.voir"]},"school":{}})", "/eleves/3/paiements", false},
  };
  // The path has to be that of a menu entry, not merely start with one: /eleves/3/paiements is
  // refused to a user who may open /eleves. An empty school object switches no module off, so
  // those rows depend on the permission alone.
  for (const auto& c : cases) {
    const auto session = record(c.session);
    EXPECT_EQ(mayOpenMenuRoute(&session, c.path), c.allowed) << c.session << " " << c.path;
  }
  EXPECT_FALSE(mayOpenMenuRoute(nullptr, "/eleves"));
}

// A section head is locked to a section only when the id is a real one: 0, "0", an empty text and
// null all give no lock. The id comes back as text, so 7 and 7.0 both give "7". For a user who is
// not a section head, section_id is ignored and the class list is reported.
TEST(Permissions, SectionScope) {
  const struct {
    const char* user;
    std::optional<std::string> locked;
    std::optional<std::string> classes;
  } cases[] = {
      {R"({"is_chef_section":true,"section_id":0})", std::nullopt, std::nullopt},
      {R"({"is_chef_section":true,"section_id":""})", std::nullopt, std::nullopt},
      {R"({"is_chef_section":true,"section_id":null})", std::nullopt, std::nullopt},
      {R"({"is_chef_section":true,"section_id":7})", "7", std::nullopt},
      {R"({"is_chef_section":true,"section_id":7.0})", "7", std::nullopt},
      {R"({"is_chef_section":true,"section_id":"12"})", "12", std::nullopt},
      {R"({"is_chef_section":false,"section_id":7,"classe_ids":[3,4]})", std::nullopt, "[3,4]"},
      {R"({"is_chef_section":1,"section_id":"0"})", std::nullopt, std::nullopt},
      {R"({"classe_ids":"3,4"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    json::object session;
    // The user is placed inside a session object because sectionScope expects the outer record.
    session["user"] = json::parse(c.user);
    const auto scope = sectionScope(&session);
    EXPECT_EQ(scope.lockedSectionId, c.locked) << c.user;
    // Stays empty when no list is reported, which keeps "no list" distinct from an empty list,
    // "[]". The text "3,4" is not an array and counts as no list.
    std::optional<std::string> classes;
    if (scope.classeIds) classes = json::serialize(*scope.classeIds);
    EXPECT_EQ(classes, c.classes) << c.user;
  }
  EXPECT_FALSE(sectionScope(nullptr).lockedSectionId);
}

}  // namespace
}  // namespace orp::session
