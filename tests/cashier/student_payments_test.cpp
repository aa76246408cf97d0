#include "cashier/student_payments_screen.hpp"

#include "cashier/receipt.hpp"
#include "shell/boot.hpp"
#include "store/catalog_store.hpp"
#include "store/outbox.hpp"
#include "store/store_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::cashier {
namespace {

json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

const char* kSchool = R"({
  "fees":[{"id":1,"intitule":"MINERVAL"},{"id":2,"intitule":"TRANSPORT"}],
  "fee_configs":[
    {"id":10,"frais_id":1,"intitule":"MINERVAL","classe":"6e A","montant":100000,"devise":"FC"},
    {"id":11,"frais_id":2,"intitule":"TRANSPORT","classe":"6e A","montant":400,"devise":"USD"}],
  "students":[
    {"id":57,"nom":"Kasongo","prenom":"Jean","code":"EL-57","classe":"6e A","section":"Primaire"},
    {"id":58,"nom":"Mwamba","classe":"3e B","cas_id":5}],
  "social_cases":[{"id":5,"cas":"Orphelin","constraints":[{"frais_scope":"all","mode":"exempt"}]}],
  "payments":[
    {"id":1,"eleve_id":57,"frais":"MINERVAL","montant":60000,"devise":"FC","date":"2026-03-02T08:00:00Z","reference":"R-1","agent":"Ana"},
    {"id":2,"eleve_id":57,"frais":"TRANSPORT","montant":50,"devise":"USD","date":"2025-03-20T08:00:00Z","reference":"R-2"},
    {"id":3,"eleve_id":57,"frais":"MINERVAL","montant":40000,"date":"2026-04-01T08:00:00Z","reference":"R-3"}],
  "school_settings":{"social_cases_enabled":false}})";

TEST(StudentPayments, SummaryHistoryAndTotalsPerCurrency) {
  const auto catalog = parse(kSchool);
  const PaymentIndex index(catalog);
  const auto& student = catalog.at("students").as_array()[0].as_object();
  const struct {
    HistoryFilters filters;
    std::size_t rows;
    const char* paid;
    const char* rest;
    int percentage;
    const char* chip;
  } cases[] = {
      {{}, 3, "100\u202f000 FC · 50 USD", "0 FC · 350 USD", 13, "En retard"},
      {{"", std::string(kAllFees), "Mars"},
       2,
       "60\u202f000 FC · 50 USD",
       "40\u202f000 FC · 350 USD",
       13,
       "En retard"},
      {{"", "MINERVAL", std::string(kAllMonths)},
       2,
       "100\u202f000 FC",
       "0 FC · 400 USD",
       0,
       "En retard"},
      {{"  ana ", std::string(kAllFees), std::string(kAllMonths)},
       1,
       "60\u202f000 FC",
       "40\u202f000 FC · 400 USD",
       0,
       "En retard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filters.search + "/" + c.filters.fee + "/" + c.filters.month);
    const auto page = buildPaymentPage(catalog, student, c.filters, index);
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.history.size(), c.rows);
    EXPECT_EQ(page.paid.text("FC"), c.paid);
    EXPECT_EQ(page.rest.text("FC"), c.rest);
    EXPECT_EQ(page.percentage, c.percentage);
    EXPECT_EQ(page.chipText, c.chip);
  }
  const auto page = buildPaymentPage(catalog, student, {}, index);
  EXPECT_EQ(page.rows[0].status, "Soldé");
  EXPECT_EQ(page.rows[0].progress, 100);
  EXPECT_EQ(page.rows[1].status, "En cours");
  EXPECT_EQ(page.rows[1].progress, 13);
}

TEST(StudentPayments, SingleCurrencyAndPlaceholderAndTakenInCharge) {
  auto catalog = parse(kSchool);
  const PaymentIndex index(catalog);
  // A class without configuration: one MINERVAL card, exempt; the social case (setting off)
  // still makes the student "Pris en charge".
  const auto& other = catalog.at("students").as_array()[1].as_object();
  const auto page = buildPaymentPage(catalog, other, {}, index);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].label, "MINERVAL");
  EXPECT_EQ(page.rows[0].status, "Exempté");
  EXPECT_TRUE(page.takenInCharge);
  EXPECT_EQ(page.chipText, "Pris en charge");
  EXPECT_EQ(page.paid.text("FC"), "0 FC");

  catalog["fee_configs"].as_array().pop_back();
  const PaymentIndex fcOnly(catalog);
  const auto& student = catalog.at("students").as_array()[0].as_object();
  const auto single =
      buildPaymentPage(catalog, student, {"", "MINERVAL", std::string(kAllMonths)}, fcOnly);
  EXPECT_EQ(single.paid.text("FC"), "100\u202f000 FC");
  EXPECT_EQ(single.percentage, 100);
  EXPECT_EQ(single.chipText, "Soldé");
}

TEST(StudentPayments, PageShowsFormHistoryOrNotFound) {
  const auto catalog = parse(kSchool);
  const PaymentIndex index(catalog);
  const auto cashier =
      parse(R"({"user":{"name":"Caisse","permissions":["paiements.gerer"]},"school":{}})");
  const auto viewer =
      parse(R"({"user":{"name":"Vue","permissions":["paiements.voir"]},"school":{}})");
  const struct {
    const char* id;
    const json::object* session;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {"57", &cashier, {"id=\"pay-form\"", "id=\"pay-history-table\"", "R-1"}, {}},
      {"57", &viewer, {"pay-history-table"}, {"id=\"pay-form\""}},
      {"99", &cashier, {"Élève introuvable."}, {"pay-history"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    PageInputs in{&catalog, c.session, &index, c.id};
    const auto html = renderStudentPayments(in, {}, {}, {}).str();
    for (const auto* s : c.shown) EXPECT_NE(html.find(s), std::string::npos) << s;
    for (const auto* s : c.hidden) EXPECT_EQ(html.find(s), std::string::npos) << s;
  }
}

// The focus is kept on a row's buttons by their data-key, which stays the same when the server
// replaces a local payment's id; the receipt panel is a dialog that Escape closes.
TEST(StudentPayments, RowsCarryAStableKeyAndTheReceiptPanelClosesWithEscape) {
  auto catalog = parse(kSchool);
  catalog["payments"].as_array()[0].as_object()["uuid"] = "9b2c-local";
  const PaymentIndex index(catalog);
  const auto cashier =
      parse(R"({"user":{"name":"Caisse","permissions":["paiements.gerer"]},"school":{}})");
  PageInputs in{&catalog, &cashier, &index, "57"};
  ReceiptPanel receipt;
  receipt.payment = catalog.at("payments").as_array()[0].as_object();
  const auto html = renderStudentPayments(in, {}, {}, receipt).str();
  for (
      const char* expected : {
          R"(<tr id="pay-row-1" data-key="9b2c-local">)",
          R"(data-action="pay-receipt" data-arg-id="1" data-key="9b2c-local")",
          R"(data-action="pay-print" data-arg-id="1" data-key="9b2c-local")",
          R"(<tr id="pay-row-2" data-key="2">)",  // no uuid: the id is the key
          R"(data-action="pay-print" data-arg-id="2" data-key="2")",
          R"(id="pay-receipt-panel" role="dialog" aria-labelledby="pay-receipt-title")",
          R"(aria-label="Fermer" id="pay-receipt-close" data-escape data-action="pay-receipt-close")",
      })
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
}

class FakeContext : public shell::ScreenContext {
 public:
  FakeContext(Executor executor, shell::Services& services)
      : executor_(std::move(executor)), services_(services) {}
  Executor executor() const override { return executor_; }
  shell::Services& services() const override { return services_; }
  bool online() const override { return false; }
  const shell::RouteParams& params() const override { return params_; }
  void requestRerender() override {}
  void redirect(std::string) override {}

 private:
  Executor executor_;
  shell::Services& services_;
  shell::RouteParams params_{{"id", "57"}};
};

class PaymentScreenTest : public store::testing::StoreFixture {};

TEST_F(PaymentScreenTest, ASecondSubmitOfTheSameFormRecordsNothing) {
  shell::Services services;
  services.catalog = std::make_unique<store::CatalogStore>(io.get_executor(), db,
                                                           [this] { return currentSession(); });
  ASSERT_TRUE(run(services.catalog->hydrateCatalog()));
  ASSERT_TRUE(run(services.catalog->setCatalog(parse(kSchool))));
  FakeContext ctx(io.get_executor(), services);
  StudentPaymentsScreen screen;
  screen.entered(ctx);
  auto waiting = [&] { return run(store::Outbox(db).countWaiting()).value(); };
  const auto before = waiting();

  web::PageEvent submit;
  submit.kind = web::PageEvent::Kind::Action;
  submit.action = kPaySaveAction;
  submit.fields = parse(R"({"revision":"1","fee":"TRANSPORT","amount":"25","payAll":false})");
  std::vector<web::Effect> effects;
  EXPECT_TRUE(screen.onAction(submit, ctx, effects));
  EXPECT_TRUE(screen.onAction(submit, ctx, effects));  // the double click
  io.run_for(std::chrono::milliseconds(500));
  io.restart();
  EXPECT_EQ(waiting(), before + 1);
  const auto& payments = services.catalog->catalog().at("payments").as_array();
  ASSERT_EQ(payments.size(), 4u);
  EXPECT_EQ(payments[0].at("montant"), 25);
  EXPECT_EQ(payments[0].at("devise"), "USD");
  EXPECT_EQ(payments[0].at("frais_ecole_id"), 11);

  // The next form (revision 2) records again; the new payment's receipt prints on 72 mm.
  submit.fields["revision"] = "2";
  EXPECT_TRUE(screen.onAction(submit, ctx, effects));
  io.run_for(std::chrono::milliseconds(500));
  EXPECT_EQ(waiting(), before + 2);

  web::PageEvent print;
  print.kind = web::PageEvent::Kind::Action;
  print.action = kPayPrintAction;
  print.args = {{"id", std::to_string(payments[0].at("id").as_int64())}};
  EXPECT_TRUE(screen.onAction(print, ctx, effects));
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].value.at("paper"), "72mm");
  const auto html = std::string(effects[0].value.at("html").as_string());
  EXPECT_NE(html.find("Vingt-cinq dollars"), std::string::npos);
  EXPECT_NE(html.find("data:image/svg+xml;base64,"), std::string::npos);
}

}  // namespace
}  // namespace orp::cashier
