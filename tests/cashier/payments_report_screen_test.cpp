// "Qui doit encore ?" as the screen shows it: the list it keeps between renders (turning pages
// does not compute every student's dues again) is the list a screen built afresh shows, after a
// payment, a student changed or another filter.
#include "cashier/payments_report_screen.hpp"
#include "cashier/payment_entry.hpp"
#include "session/permissions.hpp"
#include "support/screen_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <functional>
#include <string>

namespace orp::cashier {
namespace {

json::object school() {
  auto catalog = json::parse(R"({
    "devises":[{"id":1,"devise":"FC","label":"Franc"}],
    "fees":[{"id":1,"intitule":"MINERVAL"}],
    "fee_configs":[
      {"id":10,"frais_id":1,"intitule":"MINERVAL","classe":"6e A","montant":100000,"devise":"FC"}],
    "payments":[]})")
                     .as_object();
  // More students than one page holds, so that the list has a second page.
  json::array students;
  for (int id = 1; id <= 2 * static_cast<int>(kOwedPageSize) + 5; ++id)
    students.push_back(json::object{{"id", id},
                                    {"nom", "Élève " + std::to_string(id)},
                                    {"code", "EL-" + std::to_string(id)},
                                    {"classe", id % 3 ? "6e A" : "6e B"},
                                    {"section", "Primaire"}});
  catalog["students"] = std::move(students);
  return catalog;
}

class OwedScreenTest : public testing::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    openStores(json::parse(R"({"token":"t","deviceUuid":"d",
        "authenticatedAt":"2026-12-01T00:00:00.000Z","school":{"id":3,"modules":[]},
        "year":{"id":2,"annee":"2025-2026"},"years":[],
        "user":{"id":1,"name":"Caisse","permissions":["rapports.voir","paiements.gerer"]}})")
                   .as_object(),
               school());
  }

  void act(PaymentsReportScreen& screen, const char* name, json::object fields = {},
           json::object args = {}) {
    std::vector<web::Effect> effects;
    ASSERT_TRUE(screen.onAction(action(name, std::move(fields), std::move(args)), ctx, effects));
  }
  // The steps that bring a screen to the page the test looks at.
  void showOwed(PaymentsReportScreen& screen, int page) {
    act(screen, kReportFilterAction, {{"config", "10"}}, {{"key", "config"}});
    act(screen, kReportViewAction, {}, {{"view", "owed"}});
    if (page > 1) act(screen, kOwedPageAction, {}, {{"page", page}});
  }
  std::string freshRender(int page) {
    PaymentsReportScreen fresh;
    showOwed(fresh, page);
    return fresh.render(ctx).str();
  }
};

TEST_F(OwedScreenTest, TheKeptListIsTheListAFreshScreenShows) {
  PaymentsReportScreen screen;
  showOwed(screen, 1);
  const auto first = screen.render(ctx).str();
  ASSERT_NE(first.find("owed-row-1\""), std::string::npos);
  act(screen, kOwedPageAction, {}, {{"page", 2}});
  EXPECT_EQ(screen.render(ctx).str(), freshRender(2));
  act(screen, kOwedPageAction, {}, {{"page", 1}});
  EXPECT_EQ(screen.render(ctx).str(), first);

  auto& store = *services.catalog;
  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"a payment",
       [&] {
         ASSERT_TRUE(run(store.addPayment(withPaymentDefaults(
             {{"eleve_id", 1}, {"frais", "MINERVAL"}, {"montant", 40000}, {"devise", "FC"}},
             session::sessionUser(services.sessions->session())))));
       }},
      {"a student moved to another class",
       [&] {
         ASSERT_TRUE(run(store.updateStudent(2, {{"classe", "6e B"}})));
       }},
  };
  auto before = first;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.change);
    change.make();
    const auto after = screen.render(ctx).str();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, freshRender(1));
    before = after;
  }
}

}  // namespace
}  // namespace orp::cashier
