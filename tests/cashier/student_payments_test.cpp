/*
 * Exercises the student payments page at two levels and checks the HTML, stored payments and print
 * effects that come out. The first tests feed a JSON catalog and its PaymentIndex straight to
 * buildPaymentPage or renderStudentPayments, with no event loop. The later ones drive
 * StudentPaymentsScreen through a FakeContext: enter the screen, send an action, run the loop,
 * then look at what was recorded. What an action yields at once lands in the effects vector passed
 * to onAction, and what finishes later lands in the context's emitted list, so the tests tell the
 * two moments apart. PaymentScreenTest works on a fixed local catalog, while ServerReceiptTest
 * signs in to a school server process and loads its catalog.
 */
#include "cashier/student_payments_screen.hpp"

#include "cashier/receipt.hpp"
#include "core/json_fields.hpp"
#include "session/session_store.hpp"
#include "shell/boot.hpp"
#include "store/catalog_store.hpp"
#include "store/outbox.hpp"
#include "store/store_fixture.hpp"
#include "support/school_server_process.hpp"
#include "support/time_zone.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <cstdlib>
#include <map>

namespace orp::cashier {
namespace {

// Returns an object by value, so each test owns a catalog it may change. Malformed text makes
// json::parse throw, which fails the test that called it.
json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

// The figures the expectations below are computed from. Student 57 owes 100000 FC and 400 USD, and
// has paid 60000 + 40000 FC and 50 USD. Payment 3 has no "devise" and must count as FC, otherwise
// the FC total would stop at 60000. Student 58 is in a class that has no fee configuration, and
// has a social case while the school setting for them is off.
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
  // The filters narrow the history and the sums paid, but not what is due: with MINERVAL alone the
  // USD payment drops out, so the rest goes from 350 back to the full 400 USD. The expected
  // percentage is the lowest of the currencies: unfiltered, FC stands at 100 % and USD at 50/400 =
  // 12.5 %, rounded to 13. "Mars" keeps payments 1 and 2 although they are a year apart, so the
  // month is matched without its year. "  ana " finds the agent "Ana", so spaces around the search
  // and letter case do not count.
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
    // The fee cards stay two whatever the filters are. The assertion is fatal because a wrong
    // count would make the remaining figures meaningless.
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.history.size(), c.rows);
    EXPECT_EQ(page.paid.text("FC"), c.paid);
    EXPECT_EQ(page.rest.text("FC"), c.rest);
    EXPECT_EQ(page.percentage, c.percentage);
    EXPECT_EQ(page.chipText, c.chip);
  }
  // Default filters select everything, like the explicit kAllFees and kAllMonths. Each card has
  // its own status: MINERVAL is settled at 100 while TRANSPORT is at 13, even though the chip of
  // the whole page says "En retard".
  const auto page = buildPaymentPage(catalog, student, {}, index);
  EXPECT_EQ(page.rows[0].status, "Soldé");
  EXPECT_EQ(page.rows[0].progress, 100);
  EXPECT_EQ(page.rows[1].status, "En cours");
  EXPECT_EQ(page.rows[1].progress, 13);
}

// The month filter takes a payment on the day the history shows it: at 23:30 UTC on 31 March it
// was listed under "Mars" beside its date, 1 April, in Kinshasa.
TEST(StudentPayments, TheMonthFilterReadsTheDayTheHistoryShows) {
  // POSIX zone strings count westward, so "UTC-1" is one hour ahead of UTC, as in Kinshasa.
  const testing::TimeZone kinshasa("UTC-1");
  // In that zone the first payment falls at 00:30 on 1 April, so it belongs to "Avril". The third
  // is 22:10 UTC, hence 23:10 on 31 March, although its text says April. A bare day has no time to
  // shift and stays in March. The last one is not a date at all, yet is still listed under "Mars"
  // for its "-03-".
  const auto catalog = parse(R"({"students":[{"id":57,"nom":"Kasongo","classe":"6e A"}],
    "payments":[
      {"id":1,"eleve_id":57,"montant":10,"reference":"UTC","date":"2026-03-31T23:30:00Z"},
      {"id":2,"eleve_id":57,"montant":10,"reference":"DAY","date":"2026-03-31"},
      {"id":3,"eleve_id":57,"montant":10,"reference":"OFFSET","date":"2026-04-01T00:10:00+02:00"},
      {"id":4,"eleve_id":57,"montant":10,"reference":"TEXT","date":"fin -03- 2026"}]})");
  const PaymentIndex index(catalog);
  const auto& student = catalog.at("students").as_array()[0].as_object();
  const auto references = [&](const char* month) {
    std::string listed;
    // The loop runs over a data member of a temporary page, and that binding keeps the whole page
    // alive until the loop ends. Returning history from a function call on the temporary instead
    // would leave the loop reading a destroyed page.
    for (const auto* p :
         buildPaymentPage(catalog, student, {"", std::string(kAllFees), month}, index).history)
      listed += fields::text(p->if_contains("reference")) + " ";
    return listed;
  };
  EXPECT_EQ(references("Mars"), "DAY OFFSET TEXT ");
  EXPECT_EQ(references("Avril"), "UTC ");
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

  // Removes the TRANSPORT configuration, the only amount due in USD. With FC alone left, 100000
  // paid of 100000 gives 100 % and "Soldé", where the same MINERVAL filter gave 0 % while 400 USD
  // were still due.
  catalog["fee_configs"].as_array().pop_back();
  // A new index is built after the change, so the page and its index describe the same catalog.
  const PaymentIndex fcOnly(catalog);
  const auto& student = catalog.at("students").as_array()[0].as_object();
  const auto single =
      buildPaymentPage(catalog, student, {"", "MINERVAL", std::string(kAllMonths)}, fcOnly);
  EXPECT_EQ(single.paid.text("FC"), "100\u202f000 FC");
  EXPECT_EQ(single.percentage, 100);
  EXPECT_EQ(single.chipText, "Soldé");
}

// The social-case card words each constraint as the student form and the social cases list do.
TEST(StudentPayments, SocialCaseCardUsesTheConstraintLabels) {
  auto catalog = parse(kSchool);
  // Covers the three wordings and both ways to name a fee: by frais_id, shown with the fee's
  // title, or by the scope "all", shown as "Tous les frais". The mode "autre" is not a known one
  // and must read as an exemption. The percentage takes a decimal comma, and the fixed amount
  // carries no currency.
  catalog["social_cases"] = json::parse(R"([{"id":5,"cas":"Orphelin","constraints":[
    {"frais_id":1,"mode":"percent","percent":33.5},
    {"frais_scope":"all","mode":"fixed","amount":10000},
    {"frais_id":2,"mode":"autre"}]}])");
  const PaymentIndex index(catalog);
  const auto cashier =
      parse(R"({"user":{"name":"Caisse","permissions":["paiements.gerer"]},"school":{}})");
  // PageInputs takes the addresses of the catalog, session and index, so these locals have to
  // outlive it. The student id is text here although the catalog stores a number.
  PageInputs in{&catalog, &cashier, &index, "58"};
  const auto html = renderStudentPayments(in, {}, {}, {}).str();
  for (const char* pill :
       {R"(<span class="orp-pay-pill is-percent">MINERVAL · paie 33,5 %</span>)",
        "<span class=\"orp-pay-pill is-fixed\">Tous les frais · paie 10\u202f000</span>",
        R"(<span class="orp-pay-pill is-exempt">TRANSPORT · exempté</span>)"})
    EXPECT_NE(html.find(pill), std::string::npos) << pill;
}

TEST(StudentPayments, PageShowsFormHistoryOrNotFound) {
  const auto catalog = parse(kSchool);
  const PaymentIndex index(catalog);
  const auto cashier =
      parse(R"({"user":{"name":"Caisse","permissions":["paiements.gerer"]},"school":{}})");
  const auto viewer =
      parse(R"({"user":{"name":"Vue","permissions":["paiements.voir"]},"school":{}})");
  // The permission decides on the form alone: a user with only "paiements.voir" keeps the history
  // but gets no "pay-form". An id that no student has gives the message and neither form nor
  // history, which is why the hidden text there is the shorter prefix "pay-history".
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
// replaces a local payment's id; the receipt is a modal dialog over the page that Escape closes.
TEST(StudentPayments, RowsCarryAStableKeyAndTheReceiptPanelClosesWithEscape) {
  auto catalog = parse(kSchool);
  // Only the first payment gets a uuid, so one page shows both kinds of key: "9b2c-local" for row
  // 1 and the id for row 2. The row's HTML id and data-arg-id go on using the payment id in both
  // cases.
  catalog["payments"].as_array()[0].as_object()["uuid"] = "9b2c-local";
  const PaymentIndex index(catalog);
  const auto cashier =
      parse(R"({"user":{"name":"Caisse","permissions":["paiements.gerer"]},"school":{}})");
  PageInputs in{&catalog, &cashier, &index, "57"};
  ReceiptPanel receipt;
  // Setting the payment is enough for the panel to be drawn, so no screen or action is needed
  // here.
  receipt.payment = catalog.at("payments").as_array()[0].as_object();
  const auto html = renderStudentPayments(in, {}, {}, receipt).str();
  for (
      const char* expected : {
          R"(<tr id="pay-row-1" data-key="9b2c-local">)",
          R"(data-action="pay-receipt" data-arg-id="1" data-arg-key="9b2c-local" data-key="9b2c-local")",
          R"(data-action="pay-print" data-arg-id="1" data-arg-key="9b2c-local" data-key="9b2c-local")",
          R"(<tr id="pay-row-2" data-key="2">)",  // no uuid: the id is the key
          R"(data-action="pay-print" data-arg-id="2" data-arg-key="2" data-key="2")",
          R"(id="pay-receipt-panel" role="dialog" aria-modal="true" aria-labelledby="pay-receipt-title")",
          R"(aria-label="Fermer" id="pay-receipt-close" data-escape data-action="pay-receipt-close")",
      })
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
}

// Stands in for the shell: it does nothing with what the screen asks for, and keeps the redirects,
// effects and notices in public lists for the tests to read. It is offline unless a test sets
// onlineNow. It holds the services by reference, so they must outlive it.
class FakeContext : public shell::ScreenContext {
 public:
  FakeContext(Executor executor, shell::Services& services, std::string studentId = "57",
              std::string paymentId = {})
      : executor_(std::move(executor)), services_(services), params_{{"id", std::move(studentId)}} {
    // The "paiement" parameter is absent, not empty, when no receipt is asked for, as on the plain
    // payments route.
    if (!paymentId.empty()) params_["paiement"] = std::move(paymentId);
  }
  Executor executor() const override { return executor_; }
  shell::Services& services() const override { return services_; }
  bool online() const override { return onlineNow; }
  const shell::RouteParams& params() const override { return params_; }
  // Ignored because the tests call render themselves when they want the current page.
  void requestRerender() override {}
  void redirect(std::string path) override { redirects.push_back(std::move(path)); }
  void emit(web::Effect effect) override { emitted.push_back(std::move(effect)); }
  void notify(std::string text) override { notices.push_back(std::move(text)); }

  bool onlineNow = false;
  std::vector<web::Effect> emitted;
  std::vector<std::string> notices;
  std::vector<std::string> redirects;

 private:
  Executor executor_;
  shell::Services& services_;
  shell::RouteParams params_;
};

// A cashier who may collect fees is signed in.
class PaymentScreenTest : public store::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A fatal assertion inside signIn only returns from signIn. This wrapper makes the failure
    // stop SetUp too, before the session store is used below.
    ASSERT_NO_FATAL_FAILURE(signIn({"paiements.voir", "paiements.gerer"}));
    auto* sessions = services.sessions.get();
    // The catalog reads the session through this callback at the time it needs it, so a later
    // signIn with other permissions is seen without building the catalog again.
    services.catalog = std::make_unique<store::CatalogStore>(
        io.get_executor(), db, [sessions] { return sessions->session(); });
    ASSERT_TRUE(run(services.catalog->hydrateCatalog()));
    ASSERT_TRUE(run(services.catalog->setCatalog(parse(kSchool))));
  }

  void signIn(json::array permissions) {
    session["user"].as_object()["permissions"] = std::move(permissions);
    // The store is created once and then reused. SetUp hands its raw pointer to the catalog's
    // callback, which would dangle if a second signIn replaced the store.
    if (!services.sessions)
      services.sessions = std::make_unique<session::SessionStore>(*db, services.credentials);
    ASSERT_TRUE(run(services.sessions->setSession(session)));
  }

  // Declared in the derived class, so it is destroyed before the fixture's own io and db, which
  // its stores were built on.
  shell::Services services;
};

// The form is drawn only for a user who may collect fees; a save sent all the same by one who
// may only see the payments records nothing.
TEST_F(PaymentScreenTest, ASaveFromAUserWhoMayOnlySeePaymentsRecordsNothing) {
  ASSERT_NO_FATAL_FAILURE(signIn({"paiements.voir"}));
  FakeContext ctx(io.get_executor(), services);
  StudentPaymentsScreen screen;
  screen.entered(ctx);
  // Counts are compared with this starting value, so the test does not depend on what SetUp may
  // have queued.
  const auto before = run(store::Outbox(db).countWaiting()).value();
  web::PageEvent submit;
  submit.kind = web::PageEvent::Kind::Action;
  submit.action = kPaySaveAction;
  submit.fields = parse(R"({"revision":"1","fee":"TRANSPORT","amount":"25","payAll":false})");
  std::vector<web::Effect> effects;
  screen.onAction(submit, ctx, effects);
  // Gives a save that was wrongly started the time to reach the outbox; checking straight away
  // would pass even if work were still pending.
  io.run_for(std::chrono::milliseconds(300));
  // An io_context that has run out of work stays stopped, and runs nothing more until it is
  // restarted.
  io.restart();
  EXPECT_EQ(run(store::Outbox(db).countWaiting()).value(), before);
  EXPECT_EQ(services.catalog->catalog().at("payments").as_array().size(), 3u);
  EXPECT_EQ(screen.render(ctx).str().find("pay-form"), std::string::npos);
}

TEST_F(PaymentScreenTest, ASecondSubmitOfTheSameFormRecordsNothing) {
  FakeContext ctx(io.get_executor(), services);
  StudentPaymentsScreen screen;
  screen.entered(ctx);
  auto waiting = [&] { return run(store::Outbox(db).countWaiting()).value(); };
  const auto before = waiting();

  web::PageEvent submit;
  submit.kind = web::PageEvent::Kind::Action;
  submit.action = kPaySaveAction;
  // The revision names the form this submit comes from. Sending the same one twice is what makes
  // the second submit a repeat, whatever its fields hold.
  submit.fields = parse(R"({"revision":"1","fee":"TRANSPORT","amount":"25","payAll":false})");
  std::vector<web::Effect> effects;
  // Both submits are sent before the loop runs, so the second arrives while the first save is
  // still unfinished. Both return true, as a repeat is handled too, but only one may record.
  EXPECT_TRUE(screen.onAction(submit, ctx, effects));
  EXPECT_TRUE(screen.onAction(submit, ctx, effects));  // the double click
  io.run_for(std::chrono::milliseconds(500));
  io.restart();
  EXPECT_EQ(waiting(), before + 1);
  // Three payments come from kSchool and the new one is put in front, at index 0. Its amount is a
  // number although the form sent text, and its currency and frais_ecole_id come from
  // configuration 11, TRANSPORT for the class "6e A".
  const auto& payments = services.catalog->catalog().at("payments").as_array();
  ASSERT_EQ(payments.size(), 4u);
  EXPECT_EQ(payments[0].at("montant"), 25);
  EXPECT_EQ(payments[0].at("devise"), "USD");
  EXPECT_EQ(payments[0].at("frais_ecole_id"), 11);
  // Said once, without blocking, and the new row is brought into view.
  EXPECT_EQ(ctx.notices, std::vector<std::string>{"Paiement de 25 USD enregistré."});
  ASSERT_EQ(ctx.emitted.size(), 1u);
  EXPECT_EQ(ctx.emitted[0].value.at("type"), "reveal");
  EXPECT_EQ(ctx.emitted[0].value.at("id"),
            json::value("pay-row-" + std::to_string(payments[0].at("id").as_int64())));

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
  // The same vector went through all three submits, so a size of 1 also shows that saving puts
  // nothing in it. The loop has not run since the print was asked for, so this receipt was built
  // within onAction.
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].value.at("paper"), "72mm");
  const auto html = std::string(effects[0].value.at("html").as_string());
  // The receipt spells the amount in words, 25 USD as "Vingt-cinq dollars", and carries its image
  // inline as a data URI.
  EXPECT_NE(html.find("Vingt-cinq dollars"), std::string::npos);
  EXPECT_NE(html.find("data:image/svg+xml;base64,"), std::string::npos);
}

// The cashier's screen against the reference school server, signed in as the demo cashier with
// the server's catalog: receipts of payments the server holds come from it.
// "/eleves/57/paiements/recu/2" opens the page on that payment's receipt; a payment of another
// student, or none, opens the page alone.
TEST_F(PaymentScreenTest, TheReceiptRouteOpensThePageOnThatReceipt) {
  // Payment 2 belongs to student 57. The second case therefore asks for a real payment under the
  // wrong student, and the third for an id that no payment has.
  const struct {
    const char* student;
    const char* payment;
    const char* receipt;  // "" when no receipt shows
  } cases[] = {{"57", "2", "R-2"}, {"58", "2", ""}, {"57", "404", ""}};
  for (const auto& c : cases) {
    FakeContext ctx(io.get_executor(), services, c.student, c.payment);
    StudentPaymentsScreen screen;
    screen.entered(ctx);
    const auto html = screen.render(ctx).str();
    const auto panel = html.find("id=\"pay-receipt-panel\"");
    // Compares two booleans: whether the panel is on the page, and whether the expected text is
    // non-empty.
    EXPECT_EQ(panel != std::string::npos, *c.receipt != 0) << c.student << "/" << c.payment;
    // The search starts at the panel because the history table also lists "R-2", and would satisfy
    // a search of the whole page.
    if (panel != std::string::npos) EXPECT_NE(html.find(c.receipt, panel), std::string::npos);
  }
}

// Signs in to a real server process, stores its session and catalog locally, and picks a student
// with at least two payments for the tests to print or show. The order in SetUp matters: the
// server's address has to be known before the services, the token before the catalog request, and
// the session before the catalog store, which reads it through its callback.
class ServerReceiptTest : public store::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    server = std::make_unique<orp::testing::SchoolServerProcess>(
        std::vector<std::string>{"--seed", "7", "--students", "30", "--payments", "60"});
    // Set before Services is built, so that its API client finds the address whenever it reads it.
    // This is why services is a pointer here and not a plain member.
    setenv("ORP_API_BASE_URL", server->baseUrl().c_str(), 1);
    services = std::make_unique<shell::Services>();
    services->sessions = std::make_unique<session::SessionStore>(*db, services->credentials);
    services->catalog = std::make_unique<store::CatalogStore>(
        io.get_executor(), db, [this] { return services->sessions->session(); });
    auto signedIn = run(services->api.login(
        {"caisse@orp-tamuri.test", server->demoPassword(), "device-receipt-test"}));
    ASSERT_TRUE(signedIn) << signedIn.error().message;
    // The record is put together from the login answer, with a fixed year and the same device name
    // that the login sent.
    json::object record{{"token", signedIn->token},
                        {"user", signedIn->user},
                        {"school", signedIn->school},
                        {"year", json::object{{"id", 2}, {"annee", "2025-2026"}}},
                        {"years", signedIn->years},
                        {"deviceUuid", "device-receipt-test"},
                        {"authenticatedAt", services->sessions->nowIso()}};
    ASSERT_TRUE(run(services->sessions->setSession(std::move(record))));
    ASSERT_FALSE(services->sessions->token().empty());
    ASSERT_TRUE(run(services->catalog->hydrateCatalog()));
    auto school = run(services->api.bootstrap(std::string(services->sessions->token()), 2));
    ASSERT_TRUE(school) << school.error().message;
    ASSERT_TRUE(run(services->catalog->setCatalog(school->body.at("catalog").as_object())));
    // A student with two payments the server holds.
    std::map<std::string, std::vector<std::string>> byStudent;
    for (const auto& v : services->catalog->catalog().at("payments").as_array())
      byStudent[fields::text(v.as_object(), "eleve_id")].push_back(
          fields::text(v.as_object(), "id"));
    // Each match overwrites the one before, so the last student in the map's order is kept. The
    // keys are text, so "9" sorts after "10". The commas make the three assignments one statement
    // under the if.
    for (const auto& [student, ids] : byStudent)
      if (ids.size() >= 2) studentId = student, first = ids[0], second = ids[1];
    ASSERT_FALSE(studentId.empty());
  }

  // The environment belongs to the whole process, so the address must not stay for the tests that
  // follow. GoogleTest calls this even when SetUp failed half way.
  void TearDown() override { unsetenv("ORP_API_BASE_URL"); }

  static web::PageEvent action(const char* name, const std::string& paymentId = {}) {
    web::PageEvent event;
    event.kind = web::PageEvent::Kind::Action;
    event.action = name;
    // Closing the panel concerns no payment, so that action carries no "id" argument at all.
    if (!paymentId.empty()) event.args = {{"id", paymentId}};
    return event;
  }

  // Runs the loop until the requests in flight have had their answers.
  void settle(std::chrono::milliseconds time = std::chrono::milliseconds(1500)) {
    // Restarts first, because an earlier run may have left the loop stopped. run_for then returns
    // when no work is left or when the time is up, so the time must exceed the longest delay a
    // test sets, 400 ms below.
    io.restart();
    io.run_for(time);
  }

  std::string referenceOf(const std::string& paymentId) const {
    for (const auto& v : services->catalog->catalog().at("payments").as_array())
      if (fields::text(v.as_object(), "id") == paymentId)
        return fields::text(v.as_object(), "reference");
    return {};
  }

  // The receipt panel's part of the page ("" when it is closed).
  std::string panelOf(StudentPaymentsScreen& screen, shell::ScreenContext& ctx) {
    const auto html = screen.render(ctx).str();
    const auto at = html.find("id=\"pay-receipt-panel\"");
    // Cuts off all that precedes the panel, the rest of the page included, so that a reference
    // found in the result does not come from a history row above it.
    return at == std::string::npos ? std::string() : html.substr(at);
  }

  std::unique_ptr<orp::testing::SchoolServerProcess> server;
  std::unique_ptr<shell::Services> services;
  std::string studentId, first, second;
};

// One pattern for every payment's receipt, since the ids depend on the student SetUp picked.
constexpr const char* kReceiptPath = "/api/desktop/documents/paiements/*";

// "Imprimer" on a history row prints with one click once the receipt arrived: the server's,
// or the local one when the server cannot give it; the print is sent once.
TEST_F(ServerReceiptTest, PrintOnAHistoryRowPrintsWhenTheReceiptArrives) {
  // The two receipts are told apart by their spelling: the server's has "ÉLÈVE :" and the one
  // built locally "ÉLEVE :". Changing either template's heading breaks these checks.
  const struct {
    const char* name;
    int status;  // of the server's answer; 0 = its receipt
    const char* printed;
  } cases[] = {
      {"server's receipt", 0, "ÉLÈVE :"},
      {"local receipt when the server fails", 500, "ÉLEVE :"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults live in the server process, which outlasts a single case, so each case starts by
    // clearing those of the one before.
    ASSERT_TRUE(server->resetFaults());
    if (c.status) ASSERT_TRUE(server->setFault({.path = kReceiptPath, .status = c.status}));
    // The context stays offline, yet the first case expects the server's receipt: the online flag
    // does not hold back the request.
    FakeContext ctx(io.get_executor(), *services, studentId);
    StudentPaymentsScreen screen;
    screen.entered(ctx);
    std::vector<web::Effect> effects;
    EXPECT_TRUE(screen.onAction(action(kPayPrintAction, first), ctx, effects));
    EXPECT_TRUE(effects.empty());  // the receipt is still on its way
    settle();
    ASSERT_EQ(ctx.emitted.size(), 1u);
    EXPECT_EQ(ctx.emitted[0].value.at("paper"), "72mm");
    const auto html = std::string(ctx.emitted[0].value.at("html").as_string());
    EXPECT_NE(html.find(c.printed), std::string::npos);
    EXPECT_NE(html.find(referenceOf(first)), std::string::npos);
    // Runs the loop a little longer to catch a second print that would come after the first.
    settle(std::chrono::milliseconds(100));
    EXPECT_EQ(ctx.emitted.size(), 1u);
  }
}

// A session restored without its token (the keyring lost it) still prints a synchronised
// payment's receipt, the local one, online as well: the page was sent to the sign-in instead.
TEST_F(ServerReceiptTest, WithoutATokenTheLocalReceiptPrints) {
  // Works on a copy of the stored session, as only setSession may replace it. Everything but the
  // token is kept, so the user still has the permissions.
  auto record = *services->sessions->session();
  record.erase("token");
  ASSERT_TRUE(run(services->sessions->setSession(std::move(record))));
  ASSERT_TRUE(services->sessions->needsSignIn());
  FakeContext ctx(io.get_executor(), *services, studentId);
  ctx.onlineNow = true;
  StudentPaymentsScreen screen;
  screen.entered(ctx);
  std::vector<web::Effect> effects;
  EXPECT_TRUE(screen.onAction(action(kPayPrintAction, first), ctx, effects));
  EXPECT_TRUE(ctx.redirects.empty());
  // Unlike the prints above, this one is in effects without the loop having run: with no token
  // there is no request to wait for, so onAction builds the local receipt itself.
  ASSERT_EQ(effects.size(), 1u);
  const auto html = std::string(effects[0].value.at("html").as_string());
  EXPECT_NE(html.find("ÉLEVE :"), std::string::npos);  // the receipt built here
  EXPECT_NE(html.find(referenceOf(first)), std::string::npos);
}

// A receipt answer that arrives once another payment is selected, or after the panel was closed,
// is dropped: it never shows, and never prints.
TEST_F(ServerReceiptTest, ALateReceiptAnswerIsDropped) {
  // Each case overtakes the first request in another way: by selecting a second payment, by
  // closing the panel that waits for it, or by closing it while a print is pending. Only the first
  // leaves a panel open, and it must be the second payment's.
  const struct {
    const char* name;
    const char* firstAction;
    bool thenSecond;  // else the panel is closed
    bool panelShown;
  } cases[] = {
      {"another payment selected", kPayReceiptAction, true, true},
      {"panel closed", kPayReceiptAction, false, false},
      {"printing, then panel closed", kPayPrintAction, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server->resetFaults());
    // Only the first request waits: the first payment's answer comes last.
    ASSERT_TRUE(
        server->setFault({.path = kReceiptPath, .delayMs = 400, .mode = "delay", .times = 1}));
    FakeContext ctx(io.get_executor(), *services, studentId);
    StudentPaymentsScreen screen;
    screen.entered(ctx);
    std::vector<web::Effect> effects;
    screen.onAction(action(c.firstAction, first), ctx, effects);
    if (c.thenSecond)
      screen.onAction(action(kPayReceiptAction, second), ctx, effects);
    else
      screen.onAction(action(kPayReceiptCloseAction), ctx, effects);
    // The second payment's answer comes first and the first one's about 400 ms after its request,
    // well within the 1500 ms. The checks below thus run after the late answer has had its chance
    // to replace the panel.
    settle();
    const auto panel = panelOf(screen, ctx);
    EXPECT_EQ(!panel.empty(), c.panelShown);
    if (c.panelShown) {
      EXPECT_NE(panel.find("ÉLÈVE :"), std::string::npos);
      EXPECT_NE(panel.find("#" + referenceOf(second)), std::string::npos);
      EXPECT_EQ(panel.find("#" + referenceOf(first)), std::string::npos);
    }
    // Neither way of printing may have been used. This matters most in the last case, where the
    // dropped answer would otherwise have printed.
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(ctx.emitted.empty());
  }
}

}  // namespace
}  // namespace orp::cashier
