/*
 * Checks the fee rules from configuration to recorded payment: which configuration applies to a
 * student, what a social case leaves to pay, what earlier payments cover and whether a new entry
 * is accepted. Most tests start from catalogWith and studentWith, which give a small school and
 * student 57, and change the fields a case needs. Lookups through the payment and social case
 * indexes are held to the same answers as plain reads of the catalog. The final test carries an
 * entry through buildPayment, withPaymentDefaults and addPayment, and counts outbox rows to see
 * what was queued.
 */
#include "cashier/fee_rules.hpp"

#include "session/permissions.hpp"
#include "store/catalog_store.hpp"
#include "store/outbox.hpp"
#include "store/store_fixture.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace orp::cashier {
namespace {

// Throws on malformed text or when the top level is not an object, so a broken literal fails the
// test that uses it.
json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

// One fee configuration (MINERVAL, 100 000, 120 000 for new students) for 6e A, and the social
// case type 5 whose constraints each case sets.
json::object catalogWith(std::string_view constraints, bool socialCases = true) {
  // Configuration 10 has montant_ancien at 0, which reads as no special amount for returning
  // students. Configuration 11 belongs to the section Autre, so it does not fit the base student.
  // student_social_cases is empty: a case must then come from the student's own fields.
  auto c = parse(R"({
    "fees":[{"id":1,"intitule":"MINERVAL"},{"id":2,"intitule":"TRANSPORT"}],
    "fee_configs":[
      {"id":10,"frais_id":1,"intitule":"MINERVAL","section":"","classe":"6e A","classe_id":61,
       "montant":100000,"montant_nouveau":120000,"montant_ancien":0,"devise":"FC"},
      {"id":11,"frais_id":2,"intitule":"TRANSPORT","section":"Autre","classe":"","montant":5}],
    "social_cases":[{"id":5,"cas":"Orphelin"}],
    "student_social_cases":[],
    "payments":[],
    "school_settings":{"social_cases_enabled":true}})");
  c["social_cases"].as_array()[0].as_object()["constraints"] = json::parse(constraints);
  c["school_settings"].as_object()["social_cases_enabled"] = socialCases;
  return c;
}

json::object studentWith(std::string_view extra) {
  auto s = parse(R"({"id":57,"nom":"Kasongo","postnom":"Mbuyi","prenom":"Jean","code":"EL-57",
                     "section":"Primaire","classe":"6e A","classe_id":61})");
  // Fields of extra are added or overwrite the base ones, as an id of 58 does. The parsed
  // temporary lives until the loop ends because parse returns by value.
  for (auto& [k, v] : parse(extra)) s[k] = v;
  return s;
}

TEST(FeeRules, ExpectedAmountsBySeniorityAndSocialCase) {
  struct Case {
    const char* name;
    const char* student;      // fields over the base student
    const char* constraints;  // of social-case type 5
    bool enabled;
    double expected, discount;
    const char* mode;  // "" when none
  };
  // A percent is the share still to pay, not the share taken off: 30 leaves 30000 of 100000 and
  // discounts 70000. It is capped at 100, and a fixed amount is held between 0 and the base, so
  // neither raises the fee. A fitting constraint whose mode is missing or unknown exempts the
  // student entirely. When several fit, the most specific one wins, whatever its place in the
  // list.
  const Case cases[] = {
      {"new student", R"({"anciennete":"nouveau"})", "[]", true, 120000, 0, ""},
      {"returning, no ancien amount", R"({"anciennete":"ancien"})", "[]", true, 100000, 0, ""},
      {"no seniority", "{}", "[]", true, 100000, 0, ""},
      {"percent 30", R"({"cas_id":5})", R"([{"frais_id":1,"mode":"percent","percent":30}])", true,
       30000, 70000, "percent"},
      {"percent absent is 100", R"({"cas_id":5})", R"([{"frais_id":1,"mode":"percent"}])", true,
       100000, 0, "percent"},
      {"percent above 100 capped", R"({"cas_id":5})",
       R"([{"frais_id":1,"mode":"percent","percent":180}])", true, 100000, 0, "percent"},
      {"percent rounds to cents", R"({"cas_id":5})",
       R"([{"frais_id":1,"mode":"percent","percent":33.333}])", true, 33333, 66667, "percent"},
      {"fixed above the base", R"({"cas_id":5})",
       R"([{"frais_id":1,"mode":"fixed","amount":250000}])", true, 100000, 0, "fixed"},
      {"fixed below 0 counts 0", R"({"cas_id":5})",
       R"([{"frais_id":1,"mode":"fixed","amount":-3}])", true, 0, 100000, "fixed"},
      {"exempt", R"({"cas_id":5})", R"([{"frais_id":1,"mode":"exempt"}])", true, 0, 100000,
       "exempt"},
      {"unknown mode is exempt", R"({"cas_id":5})", R"([{"frais_id":1,"mode":"autre"}])", true, 0,
       100000, "exempt"},
      {"absent mode is exempt", R"({"social_case_type_id":"5"})", R"([{"frais_id":1}])", true, 0,
       100000, "exempt"},
      {"other fee's constraint", R"({"cas_id":5})", R"([{"frais_id":2,"mode":"exempt"}])", true,
       100000, 0, ""},
      {"other class", R"({"cas_id":5})",
       R"([{"frais_scope":"all","classe_id":62,"mode":"exempt"}])", true, 100000, 0, ""},
      {"score 6 beats score 0", R"({"cas_id":5})",
       R"([{"frais_scope":"all","mode":"exempt"},
           {"frais_scope":"selected","frais_id":1,"classe_id":61,"mode":"percent","percent":50}])",
       true, 50000, 50000, "percent"},
      {"equal scores keep the first", R"({"cas_id":5})",
       R"([{"frais_id":1,"mode":"percent","percent":10},{"frais_id":1,"mode":"exempt"}])", true,
       10000, 90000, "percent"},
      {"setting off: no reduction", R"({"cas_id":5})", R"([{"frais_id":1,"mode":"exempt"}])", false,
       100000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto catalog = catalogWith(c.constraints, c.enabled);
    const auto student = studentWith(c.student);
    const auto* config = findFeeConfig(catalog, student, "MINERVAL");
    // Stops before config is used: findFeeConfig returns a null pointer when nothing fits.
    ASSERT_NE(config, nullptr);
    const auto e = expectedFee(config, student, FeeContext{.catalog = &catalog});
    EXPECT_DOUBLE_EQ(e.expected, c.expected);
    EXPECT_DOUBLE_EQ(e.discount, c.discount);
    EXPECT_EQ(e.mode.value_or(""), c.mode);
    // The catalog holds no payments, so the whole expected amount is still owed, and feeBalance
    // below must reach the same figure.
    EXPECT_DOUBLE_EQ(e.owed, c.expected);
    const auto b = feeBalance(catalog, student, Fee::label("MINERVAL"));
    EXPECT_DOUBLE_EQ(b.remaining, c.expected);
  }
}

// The score adds 4 when the constraint is tied to a fee, 2 for a class and 1 for a section, so
// class and section together still weigh less than the fee. A missing frais_scope counts as tied
// to a fee: an empty constraint scores 4, and one with a section and a class 4 + 2 + 1 = 7.
TEST(FeeRules, SpecificityScores) {
  const struct {
    const char* constraint;
    int score;
  } cases[] = {
      {R"({"frais_scope":"all"})", 0},
      {R"({})", 4},
      {R"({"frais_scope":"selected","classe_id":3})", 6},
      {R"({"frais_scope":"all","section_id":1})", 1},
      {R"({"section_id":1,"classe_id":2})", 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(constraintSpecificity(parse(c.constraint)), c.score) << c.constraint;
}

TEST(FeeRules, FindingConfigurationsAndMatchingPayments) {
  auto catalog = catalogWith("[]");
  const auto student = studentWith("{}");
  EXPECT_EQ(findFeeConfig(catalog, student, "TRANSPORT"), nullptr);  // another section
  // An empty label sets no condition on the fee, so the first configuration fitting the student is
  // returned.
  EXPECT_EQ(findFeeConfig(catalog, student, "")->at("id"), 10);
  // A local configuration stands first; an inactive one is skipped.
  auto& configs = catalog["fee_configs"].as_array();
  configs.insert(configs.begin(),
                 parse(R"({"id":12,"intitule":"MINERVAL","classe":"6e A","is_active":false})"));
  // Inserted last at the front, 13 comes before 10, which has the same label; its section alone is
  // enough to fit the student. begin() is taken afresh because the previous insert may have moved
  // the elements.
  configs.insert(configs.begin(), parse(R"({"id":13,"intitule":"MINERVAL","section":"Primaire"})"));
  EXPECT_EQ(findFeeConfig(catalog, student, "MINERVAL")->at("id"), 13);
  EXPECT_EQ(feeConfigsOf(catalog, student).size(), 3u);

  // Against a configuration the strongest key present decides: frais_ecole_id first, then
  // frais_id, then the label. The second payment shows the order: its frais_ecole_id 9 rules it
  // out although fee and label agree. Ids compare by value, so the text 10 equals the number and
  // 1.0 equals 1, while labels compare exactly, case included.
  const auto config = parse(R"({"id":10,"frais_id":1,"intitule":"MINERVAL"})");
  const struct {
    const char* payment;
    bool byConfig, byLabel;
  } cases[] = {
      {R"({"frais_ecole_id":"10","frais":"X"})", true, false},
      {R"({"frais_ecole_id":9,"frais_id":1,"frais":"MINERVAL"})", false, true},
      {R"({"frais_id":1.0,"frais":"X"})", true, false},
      {R"({"frais":"MINERVAL"})", true, true},
      {R"({"frais":"minerval"})", false, false},
  };
  for (const auto& c : cases) {
    const auto p = parse(c.payment);
    EXPECT_EQ(paymentMatchesFee(p, Fee::config(config)), c.byConfig) << c.payment;
    EXPECT_EQ(paymentMatchesFee(p, Fee::label("MINERVAL")), c.byLabel) << c.payment;
    EXPECT_TRUE(paymentMatchesFee(p, Fee::any()));
  }
  EXPECT_EQ(paymentDay(parse(R"({"date":"2026-03-04T10:00:00.000Z"})")), "2026-03-04");
  EXPECT_EQ(paymentDay(parse(R"({})")), "");
}

TEST(FeeRules, BalancesFromPaymentsWithAndWithoutIndex) {
  auto catalog = catalogWith("[]");
  catalog["students"] = json::parse(R"([{"id":58},{"id":"57","nom":"Kasongo"}])");
  // For student 57 this makes 30000.5 + 50000 = 80000.5 on MINERVAL: amounts and ids may be text,
  // and the last payment, having no amount, adds nothing.
  catalog["payments"] = json::parse(R"([
    {"eleve_id":57,"frais":"MINERVAL","montant":"30000.5","date":"2026-03-01"},
    {"eleve_id":"57","frais":"MINERVAL","montant":50000},
    {"eleve_id":58,"frais":"MINERVAL","montant":7},
    {"eleve_id":57,"frais":"INSCRIPTION","montant":9},
    {"eleve_id":57,"frais":"MINERVAL"}])");
  const auto student = studentWith("{}");
  const PaymentIndex index(catalog);
  // One student's index: its ids written as text or as numbers, nothing of the others.
  const auto one = PaymentIndex::ofStudent(catalog, "57");
  // Four of the five payments belong to student 57. Student 58 is in the catalog but not in this
  // index, so the lookups below give kNoStudent and a null pointer.
  EXPECT_EQ(one.bySlot().size(), 4u);
  EXPECT_EQ(one.studentSlot("58"), PaymentFacts::kNoStudent);
  EXPECT_EQ(one.student("58"), nullptr);
  ASSERT_NE(one.student("57"), nullptr);
  // Equal pointers: both indexes refer to the same record rather than to copies of their own.
  EXPECT_EQ(one.student("57"), index.student("57"));
  EXPECT_TRUE(PaymentIndex::ofStudent(catalog, "59").bySlot().empty());
  // The null pointer stands for no index. Its cast is needed because the elements of the braced
  // list must share one type.
  for (const PaymentIndex* i : {static_cast<const PaymentIndex*>(nullptr), &index, &one}) {
    const auto b = feeBalance(catalog, student, Fee::label("MINERVAL"), i);
    EXPECT_DOUBLE_EQ(b.paid, 80000.5);
    EXPECT_DOUBLE_EQ(b.remaining, 19999.5);
    EXPECT_EQ(b.currency, "FC");
    // No configuration for the label: settled, whatever was paid.
    const auto none = feeBalance(catalog, student, Fee::label("INSCRIPTION"), i);
    EXPECT_EQ(none.config, nullptr);
    EXPECT_DOUBLE_EQ(none.expected, 0);
    EXPECT_DOUBLE_EQ(none.paid, 9);
    EXPECT_DOUBLE_EQ(none.remaining, 0);
  }
  EXPECT_DOUBLE_EQ(paidForFee(index, &student.at("id"), Fee::any()), 80009.5);
  // A label joins the parts that have a value: the empty section is left out here, and below a
  // montant of 0 is left out and Frais stands in for the missing title.
  EXPECT_EQ(feeConfigLabel(catalog["fee_configs"].as_array()[0].as_object()),
            "MINERVAL · 100\u202f000 FC · 6e A");
  EXPECT_EQ(feeConfigLabel(parse(R"({"montant":0,"section":"Primaire"})")), "Frais · Primaire");
}

TEST(FeeRules, SocialCaseIndexAnswersAsTheList) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "social cases on" : "social cases off");
    auto catalog = catalogWith(R"([{"frais_id":1,"mode":"percent","percent":40}])", enabled);
    // For student 57 the first row is inactive and the second names type 99, which is not in
    // social_cases, so the third is the one in force.
    catalog["student_social_cases"] = json::parse(R"([
      {"id":1,"eleve_id":57,"cas_social_id":5,"is_active":false},
      {"id":2,"eleve_id":"57","cas_social_id":99},
      {"id":3,"eleve_id":57,"cas_social_id":5,"notes":"first active"},
      {"id":4,"eleve_id":57,"cas_social_id":5,"notes":"second"},
      {"id":5,"eleve_id":60,"cas_social_id":5,"is_active":false}])");
    const SocialCaseIndex index(catalog);
    // In order: a student with listed cases (57), one with the case on the record itself, one with
    // none, one whose single row is inactive, one whose type does not exist.
    for (const char* extra : {R"({})", R"({"id":58,"cas_id":5})", R"({"id":59})", R"({"id":60})",
                              R"({"id":61,"social_case_type_id":99})"}) {
      SCOPED_TRACE(extra);
      const auto student = studentWith(extra);
      EXPECT_EQ(index.of(&student), activeSocialCase(catalog, &student));
      const auto* config = findFeeConfig(catalog, student, "MINERVAL");
      EXPECT_DOUBLE_EQ(
          expectedFee(config, student, FeeContext{.catalog = &catalog, .cases = &index}).expected,
          expectedFee(config, student, FeeContext{.catalog = &catalog}).expected);
    }
    const auto listed = studentWith("{}");
    ASSERT_EQ(index.of(&listed).has_value(), enabled);
    if (enabled) EXPECT_EQ(index.of(&listed)->at("notes"), "first active");
  }
}

TEST(FeeRules, PaymentEntryIsCheckedAgainstTheRemaining) {
  auto catalog = catalogWith("[]");
  catalog["payments"] = json::parse(R"([{"eleve_id":57,"frais":"MINERVAL","montant":60000}])");
  const auto student = studentWith("{}");
  // 60000 of 100000 is paid, so 40000 is the highest amount accepted and 40001 is refused. Text
  // may hold spaces and a decimal comma, as 2 500,50; three decimals are refused, so 1.500 is
  // taken neither as 1500 nor as 1.5. With the second field true the typed amount is ignored and
  // the whole remainder is paid.
  const struct {
    PaymentEntry entry;
    const char* error;  // nullptr: accepted
    double amount;
  } cases[] = {
      {{"", false, "10"}, "Sélectionnez un type de frais.", 0},
      // No configuration for the student's class: not charged, rather than "already settled".
      {{"INSCRIPTION", false, "10"},
       "Ce type de frais n’est pas exigé pour la classe de cet élève.",
       0},
      {{"MINERVAL", false, ""}, "Entrez un montant.", 0},
      {{"MINERVAL", false, "abc"}, "Entrez un montant.", 0},
      {{"MINERVAL", false, "-5"}, "Entrez un montant.", 0},
      {{"MINERVAL", false, "40001"},
       "Le montant ne peut pas dépasser le reste (40\u202f000 FC).",
       0},
      {{"MINERVAL", false, "40000.001"}, "Entrez un montant.", 0},  // money has cents at most
      {{"MINERVAL", false, "1.500"}, "Entrez un montant.", 0},
      {{"MINERVAL", false, "2 500,50"}, nullptr, 2500.5},
      {{"MINERVAL", false, "40000"}, nullptr, 40000},
      {{"MINERVAL", false, " 12.5 "}, nullptr, 12.5},
      {{"MINERVAL", true, "999999"}, nullptr, 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.label + "/" + c.entry.amountText);
    // The reference is LOC and the last seven digits of the time in milliseconds: 1765432109876
    // gives LOC2109876.
    const auto built = buildPayment(catalog, student, c.entry, 1'765'432'109'876);
    if (c.error) {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_DOUBLE_EQ(built->at("montant").to_number<double>(), c.amount);
    // montant was checked above and is copied from the payment itself, so this comparison does not
    // depend on its being stored as an integer or a double.
    EXPECT_EQ(json::value(*built),
              json::parse(R"({"eleve_id":57,"eleve":"Kasongo Mbuyi Jean","mode":"especes",
                 "frais":"MINERVAL","frais_id":1,"frais_ecole_id":10,"devise":"FC",
                 "reference":"LOC2109876","montant":)" +
                          json::serialize(built->at("montant")) + "}"));
  }
}

// The cashier's part of every payment: the agent, the currency and the status.
TEST(FeeRules, PaymentDefaults) {
  const auto user = parse(R"({"id":7,"name":"Mme Kavira"})");
  const auto unnamed = parse(R"({"id":8,"name":""})");
  // The agent is the first non-empty one of the given agent, the user's name and La Direction. A
  // missing or empty currency becomes FC. The status is overwritten even when given, so Annulé
  // turns into Payé.
  const struct {
    const char* fields;
    const json::object* user;
    const char* agent;
    const char* devise;
  } cases[] = {
      {R"({"montant":15000,"eleve_id":57})", &user, "Mme Kavira", "FC"},
      {R"({"montant":"20","devise":"USD","agent":"Caissier 2","statut":"Annulé"})", &user,
       "Caissier 2", "USD"},
      {R"({"montant":1,"agent":""})", nullptr, "La Direction", "FC"},
      {R"({"montant":1,"devise":""})", &unnamed, "La Direction", "FC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const auto given = parse(c.fields);
    const auto payment = withPaymentDefaults(given, c.user);
    EXPECT_EQ(payment.at("agent"), c.agent);
    EXPECT_EQ(payment.at("devise"), c.devise);
    EXPECT_EQ(payment.at("statut"), "Payé");
    EXPECT_EQ(payment.at("montant"), given.at("montant"));
    // One key is added for each of the three that was absent, and a present one is replaced, so no
    // other field slips in.
    EXPECT_EQ(payment.size(), given.size() + (given.contains("agent") ? 0 : 1) +
                                  (given.contains("devise") ? 0 : 1) +
                                  (given.contains("statut") ? 0 : 1));
  }
}

class RecordPaymentTest : public store::testing::StoreFixture {};

TEST_F(RecordPaymentTest, OneOutboxRowPerAcceptedPaymentAndNoneForARefusal) {
  store::CatalogStore catalogStore(io.get_executor(), db, [this] { return currentSession(); });
  ASSERT_TRUE(run(catalogStore.hydrateCatalog()));
  ASSERT_TRUE(run(catalogStore.setCatalog(catalogWith("[]"))));
  const auto student = studentWith(R"({"anciennete":"nouveau"})");
  auto waiting = [&] { return run(store::Outbox(db).countWaiting()).value(); };
  // Later counts are compared with this starting value, so rows queued during set-up do not
  // matter.
  const auto before = waiting();

  // Built from the entry, then recorded through the store; a refused entry records nothing.
  const auto record = [&](PaymentEntry entry, std::int64_t nowMs) -> Result<json::object> {
    // The catalog is read from the store at each call, so a later entry sees the payment an
    // earlier one added.
    auto built = buildPayment(catalogStore.catalog(), student, entry, nowMs);
    // Returning before addPayment is what keeps a refused entry out of the outbox.
    if (!built) return built.error();
    return run(catalogStore.addPayment(
        withPaymentDefaults(std::move(*built), session::sessionUser(currentSession()))));
  };
  auto refused = record({"MINERVAL", false, "120001"}, 5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(waiting(), before);

  // The amount text may stay empty when the whole remainder is asked for; a new student owes
  // 120000.
  auto paid = record({"MINERVAL", true, ""}, 5);
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_EQ(paid->at("montant"), 120000);
  EXPECT_EQ(paid->at("agent"), "Mme Kavira");
  EXPECT_EQ(paid->at("statut"), "Payé");
  EXPECT_EQ(paid->at("devise"), "FC");
  EXPECT_EQ(paid->at("local"), true);
  EXPECT_EQ(paid->at("reference"), "LOC5");
  EXPECT_EQ(waiting(), before + 1);
  // The list began empty, so the new payment is at position 0; it must equal what addPayment
  // returned.
  EXPECT_EQ(catalogStore.catalog().at("payments").as_array().at(0), json::value(*paid));
  // Now settled: a second payment is refused.
  auto again = record({"MINERVAL", false, "1"}, 6);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Ce type de frais est déjà soldé pour cet étudiant.");
  EXPECT_EQ(waiting(), before + 1);
}

}  // namespace
}  // namespace orp::cashier
