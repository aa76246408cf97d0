#include "cashier/student_fees.hpp"

#include "cashier/outstanding.hpp"
#include "cashier/student_payments_screen.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::cashier {
namespace {

json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

// Pupil 57 (6e A, Primaire): MINERVAL paid four times over (once against the section's amount,
// which the class's amount replaces), BULLETIN partly paid, TRANSPORT and CONNEXES unpaid,
// UNIFORME configured but inactive, EXAMEN configured for another class only.
const char* kSchool = R"({
  "fees":[{"id":1,"intitule":"MINERVAL"},{"id":2,"intitule":"TRANSPORT"},
          {"id":3,"intitule":"UNIFORME"},{"id":4,"intitule":"EXAMEN"},
          {"id":5,"intitule":"BULLETIN"},{"id":6,"intitule":"CONNEXES"}],
  "fee_configs":[
    {"id":10,"frais_id":1,"intitule":"MINERVAL","section":"Primaire","classe":"6e A","montant":240000,"devise":"FC"},
    {"id":15,"frais_id":1,"intitule":"MINERVAL","section":"Primaire","classe":"","montant":200000,"devise":"FC"},
    {"id":11,"frais_id":2,"intitule":"TRANSPORT","section":"","classe":"","montant":30000,"devise":"FC"},
    {"id":12,"frais_id":3,"intitule":"UNIFORME","section":"","classe":"","montant":45000,"devise":"FC","is_active":false},
    {"id":13,"frais_id":4,"intitule":"EXAMEN","section":"","classe":"8e B","montant":50000,"devise":"FC"},
    {"id":14,"frais_id":5,"intitule":"BULLETIN","section":"Primaire","classe":"","montant":10000,"devise":"FC"},
    {"id":16,"frais_id":6,"intitule":"CONNEXES","section":"","classe":"6e A","montant":50000}],
  "students":[
    {"id":57,"nom":"Kasongo","prenom":"Jean","code":"EL-57","classe":"6e A","section":"Primaire"}],
  "payments":[
    {"id":1,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":10,"montant":480000,"devise":"FC","date":"2026-03-02T08:00:00Z","reference":"R-1"},
    {"id":2,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":15,"montant":480000,"devise":"FC","date":"2026-04-02T08:00:00Z","reference":"R-2"},
    {"id":3,"eleve_id":57,"frais":"BULLETIN","frais_ecole_id":14,"montant":1500,"devise":"FC","date":"2026-04-10T08:00:00Z","reference":"R-3"}],
  "school_settings":{"social_cases_enabled":false}})";

const json::object& studentOf(const json::object& catalog) {
  return catalog.at("students").as_array()[0].as_object();
}

// The header's chip says "Soldé" only when nothing is left: 99 600 of 100 000 rounded to 100 %
// made it green beside "400 FC" left, and a class charged nothing was "En retard".
TEST(StudentFees, TheChipIsSettledOnlyWhenNothingIsLeft) {
  const struct {
    double configured, paid;
    int percentage;
    const char* rest;
    const char* chip;
  } cases[] = {
      {100000, 99600, 99, "400 FC", "En cours"},
      {100000, 100000, 100, "0 FC", "Soldé"},
      {100000, 49990, 50, "50\u202f010 FC", "En cours"},
      {0, 0, 0, "0 FC", "Soldé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paid);
    auto catalog = parse(R"({"fees":[{"id":1,"intitule":"MINERVAL"}],
      "students":[{"id":57,"nom":"Kasongo","classe":"6e A"}],
      "fee_configs":[{"id":10,"frais_id":1,"intitule":"MINERVAL","classe":"6e A","devise":"FC"}],
      "payments":[{"id":1,"eleve_id":57,"frais":"MINERVAL","devise":"FC","date":"2026-03-02"}]})");
    catalog["fee_configs"].as_array()[0].as_object()["montant"] = c.configured;
    catalog["payments"].as_array()[0].as_object()["montant"] = c.paid;
    const PaymentIndex index(catalog);
    const auto page = buildPaymentPage(catalog, studentOf(catalog), {}, index);
    EXPECT_EQ(page.percentage, c.percentage);
    EXPECT_EQ(page.rest.text("FC"), c.rest);
    EXPECT_EQ(page.chipText, c.chip);
  }
}

// A payment made for the fee of a class the student has left still pays that fee: the class was
// corrected from 6e A to 6e B and the MINERVAL already paid showed unpaid, on the page, in its
// form and in "Qui doit encore ?", so the cashier took it again. A payment naming another of the
// student's own configurations still pays that one alone, and one of a configuration in another
// currency counts only when it says it is in the fee's.
TEST(StudentFees, APaymentOfTheClassLeftStillPaysItsFee) {
  const auto catalog =
      parse(R"({"fees":[{"id":1,"intitule":"MINERVAL"},{"id":2,"intitule":"TRANSPORT"}],
    "students":[{"id":57,"nom":"Kasongo","code":"EL-57","classe":"6e B"}],
    "fee_configs":[
      {"id":9,"frais_id":1,"intitule":"MINERVAL","classe":"6e A","montant":100000,"devise":"FC"},
      {"id":10,"frais_id":1,"intitule":"MINERVAL","classe":"6e B","montant":120000,"devise":"FC"},
      {"id":11,"frais_id":2,"intitule":"TRANSPORT","classe":"6e B","montant":30000,"devise":"FC"},
      {"id":8,"frais_id":1,"intitule":"MINERVAL","classe":"5e","montant":100,"devise":"USD"}],
    "payments":[
      {"id":1,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":9,"frais_id":1,"montant":100000,"devise":"FC"},
      {"id":2,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":11,"montant":5000,"devise":"FC"},
      {"id":3,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":8,"montant":100}]})");
  const PaymentIndex index(catalog);
  const auto page = buildPaymentPage(catalog, studentOf(catalog), {}, index);
  ASSERT_EQ(page.rows.size(), 2u);
  EXPECT_EQ(page.rows[0].label, "MINERVAL");
  EXPECT_DOUBLE_EQ(page.rows[0].paid, 100000);
  EXPECT_DOUBLE_EQ(page.rows[0].remaining, 20000);
  EXPECT_EQ(page.rows[0].status, "En cours");
  EXPECT_DOUBLE_EQ(page.rows[1].paid, 5000);  // TRANSPORT, named by its configuration

  const auto owed = buildOwedList(catalog, index, OwedIndex(catalog), {.config = "10"});
  ASSERT_EQ(owed.rows.size(), 1u);
  EXPECT_DOUBLE_EQ(owed.rows[0].paid, 100000);
  EXPECT_DOUBLE_EQ(owed.rows[0].remaining, 20000);
}

// A label configured in two currencies for the class (the section's in USD first, the class's in
// FC): the fee is the section's, in USD, and a payment stored in FC never counts toward it (it
// made the card "Soldé" with 149 900 "USD" overpaid). A payment without a currency counts, unless
// it names the FC configuration.
TEST(StudentFees, APaymentInAnotherCurrencyNeverPaysTheFee) {
  const auto catalog = parse(R"({
    "fees":[{"id":1,"intitule":"MINERVAL"}],
    "fee_configs":[
      {"id":15,"frais_id":1,"intitule":"MINERVAL","section":"Primaire","classe":"","montant":100,"devise":"USD"},
      {"id":10,"frais_id":1,"intitule":"MINERVAL","section":"Primaire","classe":"6e A","montant":200000,"devise":"FC"}],
    "students":[{"id":57,"nom":"Kasongo","classe":"6e A","section":"Primaire"}],
    "payments":[
      {"id":1,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":10,"montant":150000,"devise":"FC"},
      {"id":2,"eleve_id":57,"frais":"MINERVAL","montant":1000,"devise":"FC"},
      {"id":3,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":15,"montant":40,"devise":"USD"},
      {"id":4,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":15,"montant":10},
      {"id":5,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":10,"montant":7}],
    "school_settings":{"social_cases_enabled":false}})");
  const PaymentIndex index(catalog);
  const auto fees = studentFees(catalog, studentOf(catalog), index);
  ASSERT_EQ(fees.size(), 1u);
  EXPECT_EQ(fees[0].currency, "USD");
  EXPECT_EQ(fees[0].expected, 100);
  EXPECT_EQ(fees[0].paid, 50);
  EXPECT_EQ(fees[0].remaining, 50);
  EXPECT_EQ(fees[0].overpaid, 0);
  EXPECT_EQ(fees[0].status, "En cours");
}

// One card per fee: an overpaid fee is settled and shows what was paid beyond its due, an
// inactive configuration charges nothing, a configuration of another class makes no card.
TEST(StudentFees, OneLinePerFee) {
  const auto catalog = parse(kSchool);
  const PaymentIndex index(catalog);
  const auto fees = studentFees(catalog, studentOf(catalog), index);
  const struct {
    const char* label;
    const char* status;
    double expected, paid, remaining, overpaid;
  } expected[] = {
      {"MINERVAL", "Soldé", 240000, 960000, 0, 720000},
      {"TRANSPORT", "Impayé", 30000, 0, 30000, 0},
      {"UNIFORME", "Inactif", 0, 0, 0, 0},
      {"BULLETIN", "En cours", 10000, 1500, 8500, 0},
      {"CONNEXES", "Impayé", 50000, 0, 50000, 0},
  };
  ASSERT_EQ(fees.size(), std::size(expected));
  for (std::size_t i = 0; i < fees.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(fees[i].label, expected[i].label);
    EXPECT_EQ(fees[i].status, expected[i].status);
    EXPECT_DOUBLE_EQ(fees[i].expected, expected[i].expected);
    EXPECT_DOUBLE_EQ(fees[i].paid, expected[i].paid);
    EXPECT_DOUBLE_EQ(fees[i].remaining, expected[i].remaining);
    EXPECT_DOUBLE_EQ(fees[i].overpaid, expected[i].overpaid);
    EXPECT_EQ(fees[i].currency, "FC");
  }
  // The class's amount decides MINERVAL: the one the payment form records against.
  EXPECT_EQ(fees[0].config->at("id"), 10);

  std::vector<std::string> offered;
  for (const auto* f : payableFees(catalog, fees)) offered.push_back(f->label);
  EXPECT_EQ(offered, (std::vector<std::string>{"MINERVAL", "TRANSPORT", "BULLETIN", "CONNEXES"}));
}

// The header's rest adds each fee's own remaining over the payments the history lists: the
// 720 000 FC paid beyond MINERVAL never make up for the other fees.
TEST(StudentFees, HeaderRestIsTheSumOfEachFeesRemaining) {
  const auto catalog = parse(kSchool);
  const PaymentIndex index(catalog);
  const struct {
    HistoryFilters filters;
    const char* paid;
    const char* rest;
    int percentage;
    const char* chip;
  } cases[] = {
      {{}, "961\u202f500 FC", "88\u202f500 FC", 73, "En cours"},
      {{"", std::string(kAllFees), "Mars"}, "480\u202f000 FC", "90\u202f000 FC", 73, "En cours"},
      {{"", "BULLETIN", std::string(kAllMonths)},
       "1\u202f500 FC",
       "328\u202f500 FC",
       0,
       "En retard"},
      {{"r-2", std::string(kAllFees), std::string(kAllMonths)},
       "480\u202f000 FC",
       "90\u202f000 FC",
       73,
       "En cours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filters.search + "/" + c.filters.fee + "/" + c.filters.month);
    const auto page = buildPaymentPage(catalog, studentOf(catalog), c.filters, index);
    EXPECT_EQ(page.paid.text("FC"), c.paid);
    EXPECT_EQ(page.rest.text("FC"), c.rest);
    EXPECT_EQ(page.percentage, c.percentage);
    EXPECT_EQ(page.chipText, c.chip);
    EXPECT_EQ(page.due.text("FC"), "330\u202f000 FC");  // the inactive UNIFORME is not due
  }
}

// The payment form agrees with the cards: a fee the class is not charged is refused as such,
// never as "already settled", and no choice offers it.
TEST(StudentFees, PaymentEntryFollowsTheCards) {
  const auto catalog = parse(kSchool);
  const struct {
    PaymentEntry entry;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{"UNIFORME", false, "100"}, "Ce type de frais n’est pas exigé pour la classe de cet élève."},
      {{"EXAMEN", false, "100"}, "Ce type de frais n’est pas exigé pour la classe de cet élève."},
      {{"MINERVAL", false, "100"}, "Ce type de frais est déjà soldé pour cet étudiant."},
      {{"BULLETIN", false, "8501"}, "Le montant ne peut pas dépasser le reste (8\u202f500 FC)."},
      {{"BULLETIN", true, ""}, nullptr},
      {{"CONNEXES", false, "50000"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.label);
    const auto built = buildPayment(catalog, studentOf(catalog), c.entry, 1'765'432'109'876);
    if (c.error) {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().message, c.error);
    } else {
      ASSERT_TRUE(built) << built.error().message;
    }
  }
  const auto paid = buildPayment(catalog, studentOf(catalog), {"BULLETIN", true, ""}, 1);
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->at("montant"), 8500);
  EXPECT_EQ(paid->at("frais_ecole_id"), 14);
  EXPECT_EQ(paid->at("devise"), "FC");  // absent on CONNEXES' configuration too: francs
}

// What the page shows: "Trop-perçu" on the overpaid card, "Inactif" on the inactive one, and a
// fee choice without the fees the class is not charged.
TEST(StudentFees, PageShowsOverpaidInactiveAndOnlyChargedFees) {
  const auto catalog = parse(kSchool);
  const PaymentIndex index(catalog);
  const auto cashier =
      parse(R"({"user":{"name":"Caisse","permissions":["paiements.gerer"]},"school":{}})");
  PageInputs in{&catalog, &cashier, &index, "57"};
  const auto html = renderStudentPayments(in, {}, {}, {}).str();
  for (const char* shown : {"Trop-perçu 720\u202f000 FC", ">Inactif<", "88\u202f500 FC reste"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown;
  const auto from = html.find("id=\"pay-fee\"");
  ASSERT_NE(from, std::string::npos);
  const auto choice = html.substr(from, html.find("</select>", from) - from);
  EXPECT_NE(choice.find(R"(<option value="TRANSPORT">TRANSPORT — 30)"), std::string::npos);
  for (const char* hidden : {R"(<option value="UNIFORME")", R"(<option value="EXAMEN")"})
    EXPECT_EQ(choice.find(hidden), std::string::npos) << hidden;

  // A class charged nothing at all: no fee choice that could only be refused.
  auto bare = catalog;
  bare["fee_configs"] = json::array();
  const PaymentIndex bareIndex(bare);
  PageInputs bareIn{&bare, &cashier, &bareIndex, "57"};
  const auto bareHtml = renderStudentPayments(bareIn, {}, {}, {}).str();
  EXPECT_NE(bareHtml.find(kNoPayableFeeText), std::string::npos);
  EXPECT_EQ(bareHtml.find("id=\"pay-fee\""), std::string::npos);
}

}  // namespace
}  // namespace orp::cashier
