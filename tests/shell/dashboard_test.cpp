/*
 * Checks the home screen's figures, shortcuts and money format, first through the plain functions
 * and then through a rendered screen. The session decides which cards and shortcuts appear, and
 * the catalog supplies the amounts. Sums are kept per currency and written with a narrow no-break
 * space between thousands and a comma for decimals. The screen test uses one screen object
 * throughout, because the sums it keeps between renders are what is being tested.
 */
#include "shell/dashboard.hpp"

#include "store/outbox.hpp"
#include "support/screen_fixture.hpp"
#include "sync/sync_state.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::shell {
namespace {

// Both arguments are pasted in as raw JSON, so they must be complete arrays such as [] and not
// bare names.
session::SessionRecord sessionWith(const char* permissions, const char* modules) {
  return boost::json::parse(std::string(R"({"user":{"name":"A","permissions":)") + permissions +
                            R"(},"school":{"modules":)" + modules +
                            R"(},"year":{"id":1,"annee":"2025-2026"}})")
      .as_object();
}

TEST(Dashboard, FiguresFollowPermissionsAndModules) {
  const auto catalog = boost::json::parse(R"({"students":[{},{},{}],
      "payments":[{"montant":"1500.50","devise":"USD"},{"montant":1000}],
      "expenses":[{"montant":4000}],"devises":[{"devise":"FC"}]})")
                           .as_object();
  const struct {
    const char* permissions;
    const char* modules;
    std::vector<std::string> labels;
  } cases[] = {
      {"[]", "[]", {}},
      {R"(["eleves.voir","paiements.voir","depenses.voir"])",
       "[]",
       {"Élèves", "Encaissements", "Dépenses", "Bénéfice"}},
      {R"(["eleves.voir","paiements.gerer"])", "[]", {"Élèves", "Encaissements"}},
      {R"(["eleves.voir","paiements.voir"])", R"(["paiements"])", {"Encaissements"}},
      {R"(["inventaire.voir"])", R"(["gestion_depenses"])", {"Dépenses"}},
      {R"(["depenses.gerer","paiements.voir"])", R"(["paiements"])", {"Encaissements"}},
  };
  // The figures accept more keys than the menu does: paiements.gerer alone shows Encaissements,
  // and inventaire.voir shows Dépenses. Bénéfice appears only in the row where both of these are
  // visible.
  for (const auto& c : cases) {
    const auto session = sessionWith(c.permissions, c.modules);
    std::vector<std::string> labels;
    for (const auto& card : dashboardFigures(&session, catalog)) labels.push_back(card.label);
    EXPECT_EQ(labels, c.labels) << c.permissions << ' ' << c.modules;
  }
  const auto all = sessionWith(R"(["eleves.voir","paiements.voir","depenses.voir"])", "[]");
  const auto cards = dashboardFigures(&all, catalog);
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].value, "3");
  EXPECT_EQ(cards[0].hint, "2025-2026");
  // The amount "1500.50" is a text and the second payment names no currency, yet both are added:
  // 1500.5 + 1000 = 2500.5 USD.
  EXPECT_EQ(cards[1].value, "2\u202f500,5 USD");
  EXPECT_EQ(cards[1].hint, "2 paiement(s)");
  EXPECT_EQ(cards[2].value, "4\u202f000 USD");
  // 2500.5 received less 4000 spent gives -1499.5.
  EXPECT_EQ(cards[3].value, "-1\u202f499,5 USD");

  // Two currencies are never added together: one total per currency, in the order first met.
  const auto mixed = boost::json::parse(R"({
      "payments":[{"montant":45855785,"devise":"FC"},{"montant":350,"devise":"USD"}],
      "expenses":[{"montant":100,"devise":"USD"},{"montant":5785,"devise":"FC"}]})")
                         .as_object();
  const auto split = dashboardFigures(&all, mixed);
  ASSERT_EQ(split.size(), 4u);
  // The payments meet FC first and the expenses USD first, hence the opposite orders of these two
  // cards.
  EXPECT_EQ(split[1].value, "45\u202f855\u202f785 FC · 350 USD");
  EXPECT_EQ(split[2].value, "100 USD · 5\u202f785 FC");
  // Subtracted per currency, in the order of the payments: 45,855,785 - 5,785 = 45,850,000 FC and
  // 350 - 100 = 250 USD.
  EXPECT_EQ(split[3].value, "45\u202f850\u202f000 FC · 250 USD");

  const auto empty = dashboardFigures(&all, boost::json::object{});
  EXPECT_EQ(empty[1].value, "0 FC");
  EXPECT_EQ(empty[1].hint, "0 paiement(s)");
}

TEST(Dashboard, ShortcutsAndMoney) {
  // With only the paiements module on, Dossiers élèves is hidden despite eleves.voir, while Cas
  // sociaux needs the same key but belongs to paiements and stays.
  const auto session = sessionWith(R"(["eleves.voir","paiements.voir"])", R"(["paiements"])");
  std::vector<std::string> shown;
  for (const auto& s : dashboardShortcuts(&session))
    shown.push_back(std::string(s.title) + "/" + std::string(s.subtitle));
  EXPECT_EQ(shown, (std::vector<std::string>{"Cas sociaux/Pédagogie", "Encaissements/Caisse",
                                             "Journal de caisse/Caisse"}));

  const struct {
    double amount;
    const char* expected;
  } money[] = {{0, "0 FC"},
               {1500, "1\u202f500 FC"},
               {1500.5, "1\u202f500,5 FC"},
               {0.0005, "0,001 FC"},
               {1234567.125, "1\u202f234\u202f567,125 FC"},
               {-25000, "-25\u202f000 FC"},
               {999.9999, "1\u202f000 FC"}};
  // At most three decimals are written, without trailing zeros. Rounding happens before grouping,
  // so 999.9999 becomes 1000 and gains a separator. No currency is passed here, which gives FC.
  for (const auto& m : money) EXPECT_EQ(formatMoney(m.amount), m.expected) << m.amount;
}

// Home keeps its sums between renders (it is drawn again on every sync step) and adds them up
// again once the catalog changed.
class DashboardScreenTest : public testing::ScreenFixture {};

TEST_F(DashboardScreenTest, FiguresFollowTheCatalogAfterAChange) {
  auto cashier = session;
  cashier["user"].as_object()["permissions"] = boost::json::array{"paiements.voir"};
  openStores(
      cashier,
      boost::json::parse(R"({"payments":[{"id":1,"montant":1000,"devise":"FC"}]})").as_object());
  services.prefs.emplace(*store::Preferences::load(dir.path() / "preferences.json"));
  services.outbox = std::make_unique<store::Outbox>(db);
  auto* outbox = services.outbox.get();
  // The callback holds a plain pointer to the outbox, so the outbox must exist first and must not
  // be replaced while the sync state can still call it.
  services.syncState = std::make_unique<sync::SyncState>(
      *services.prefs, [outbox] { return outbox->countWaiting(); }, false);

  DashboardScreen home;
  const auto shows = [&](const char* text) {
    return home.render(ctx).str().find(text) != std::string::npos;
  };
  // The first render computes the sums and the second can reuse them, so the change below meets a
  // screen that already holds old figures.
  EXPECT_TRUE(shows("1 paiement(s)"));
  EXPECT_TRUE(shows("1\u202f000 FC"));
  ASSERT_TRUE(run(services.catalog->addPayment(
      boost::json::parse(R"({"montant":500,"devise":"FC"})").as_object())));
  // Sums kept too long would still show one payment and 1000 FC here.
  EXPECT_TRUE(shows("2 paiement(s)"));
  EXPECT_TRUE(shows("1\u202f500 FC"));
}

}  // namespace
}  // namespace orp::shell
