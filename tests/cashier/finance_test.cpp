/*
 * Checks expense entry, rights and totals, the inventory that sets entries against expenses, and
 * the payments report for one fee. Most tests run a table of cases through one function, and
 * several flatten the result into a short string, so that a mismatch shows the values and their
 * order together. Amounts in those strings are cut to whole numbers. Rendered pages are only
 * searched for text that must or must not appear. Tests that need currency records share one small
 * list.
 */
#include "cashier/collections_screen.hpp"
#include "cashier/expense_ledger.hpp"
#include "cashier/expenses_screen.hpp"
#include "cashier/inventory_screen.hpp"
#include "cashier/payments_report_screen.hpp"
#include "format/dates.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace orp::cashier {
namespace {

json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

// The ids matter as much as the codes: francs are record 1 and dollars record 2, and expected keys
// such as "2 Dollar" below refer to them.
const char* kCurrencies = R"([{"id":1,"devise":"FC","label":"Franc"},
                              {"id":2,"devise":"USD","label":"Dollar"}])";

// The form holds text throughout, while the record must hold trimmed strings, a numeric amount and
// a numeric `devise_id`, with the currency code looked up from that id. The signed-in name is
// passed separately and ends up in `user`.
TEST(Expenses, ValidationAndRecordWritten) {
  auto catalog = parse(R"({"users":[{"id":7,"name":"Mme Ilunga"}]})");
  catalog["devises"] = json::parse(kCurrencies);
  const ExpenseForm base{.motif = "  Craies ",
                         .type = "depense",
                         .montant = "2500",
                         .deviseId = "2",
                         .beneficiaireNom = " Papeterie ",
                         .date = "2026-03-10"};
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas can capture nothing. Each one alters a fresh copy
    // of the base form, and no case sees another's changes.
    void (*change)(ExpenseForm&);
    const char* error;   // empty: accepted
    const char* record;  // the record written, when accepted
  } cases[] = {
      {"typed beneficiary", [](ExpenseForm&) {}, "",
       R"({"motif":"Craies","type":"depense","montant":2500,"beneficiaire":"Papeterie",
           "devise":"USD","devise_id":2,"date":"2026-03-10","user":"Caissier","preuve_url":null})"},
      {"staff user chosen",
       [](ExpenseForm& f) {
         // The chosen id 7 is turned into that user's name, Mme Ilunga, for `beneficiaire`. The
         // typed name is cleared so that it cannot supply the value.
         f.beneficiaireUser = "7";
         f.beneficiaireNom.clear();
         f.type = "avance_salaire";
         f.preuveUrl = "data:image/jpeg;base64,AAAA";
       },
       "",
       R"({"motif":"Craies","type":"avance_salaire","montant":2500,"beneficiaire":"Mme Ilunga",
           "devise":"USD","devise_id":2,"date":"2026-03-10","user":"Caissier",
           "preuve_url":"data:image/jpeg;base64,AAAA"})"},
      {"zero amount", [](ExpenseForm& f) { f.montant = "0"; },
       "Motif, montant et devise sont obligatoires.", ""},
      {"empty amount", [](ExpenseForm& f) { f.montant.clear(); },
       "Motif, montant et devise sont obligatoires.", ""},
      {"spaces-only reason", [](ExpenseForm& f) { f.motif = "   "; },
       "Motif, montant et devise sont obligatoires.", ""},
      {"no currency", [](ExpenseForm& f) { f.deviseId.clear(); },
       "Motif, montant et devise sont obligatoires.", ""},
      {"no beneficiary", [](ExpenseForm& f) { f.beneficiaireNom = "  "; },
       "Choisissez un bénéficiaire ou saisissez son nom.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = base;
    c.change(form);
    const auto record = buildExpense(catalog, form, "Caissier");
    // Tests the first character: an empty string means the form must be accepted, anything else is
    // the message expected.
    if (*c.error) {
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(record);
    // Boost.JSON compares objects whatever the order of their keys, but an integer does not equal
    // a double, so the amount must be written as the integer 2500.
    EXPECT_EQ(*record, parse(c.record)) << json::serialize(*record);
  }
}

// The expected date comes from localIsoDate with the same argument, not from a literal, because
// the local date depends on the machine's time zone.
TEST(Expenses, FreshFormCarriesTodaysLocalDate) {
  const auto form = freshExpenseForm(0);
  EXPECT_EQ(form.date, format::localIsoDate(0));
  EXPECT_EQ(form.date.size(), 10u);
  EXPECT_TRUE(form.motif.empty());
  EXPECT_EQ(form.type, "depense");
}

// Expense 4 has only the code FC, which leads to currency record 1, so its 7000 joins the 50000 of
// expense 2 to give 57000. Advances are the part of the total whose type is `avance_salaire`: 20
// of the 120 dollars. Dollars come first because expense 1 is in dollars; filtering on advances
// starts at expense 2 and turns the order round.
TEST(Expenses, TotalsPerCurrencyInFirstAppearanceOrder) {
  auto catalog = parse(R"({"expenses":[
    {"id":1,"motif":"Craies","montant":100,"devise":"USD","devise_id":2,"type":"depense"},
    {"id":2,"motif":"Avance","montant":50000,"devise":"FC","devise_id":1,"type":"avance_salaire"},
    {"id":3,"motif":"Encre","montant":20,"devise":"USD","devise_id":2,"type":"avance_salaire"},
    {"id":4,"motif":"Sans id","beneficiaire":"Kabila Désiré","montant":7000,"devise":"FC"}]})");
  catalog["devises"] = json::parse(kCurrencies);
  const struct {
    const char* name;
    // The currency filter looks at the stored `devise_id` alone, unlike the totals. "1" therefore
    // leaves out expense 4, which has no id, while "FC" finds that expense only, and its total
    // still goes under key 1.
    ExpenseFilters filters;
    const char* totals;  // "key label total advances;"
    std::size_t rows;
  } cases[] = {
      {"everything, by code or by id alike", {}, "2 Dollar 120 20;1 Franc 57000 50000;", 4},
      {"currency filter compares ids", {.deviseId = "1"}, "1 Franc 50000 50000;", 1},
      {"an absent id never matches the code's record", {.deviseId = "FC"}, "1 Franc 7000 0;", 1},
      {"search reason or beneficiary", {.search = " KAB "}, "1 Franc 7000 0;", 1},
      {"accented search in another case", {.search = "DÉSIRÉ"}, "1 Franc 7000 0;", 1},
      {"type", {.type = "avance_salaire"}, "1 Franc 50000 50000;2 Dollar 20 20;", 2},
      {"nothing", {.search = "zzz"}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The totals are computed from the filtered rows, so each case checks both functions in
    // sequence.
    const auto rows = filterExpenses(catalog, c.filters);
    EXPECT_EQ(rows.size(), c.rows);
    std::string got;
    for (const auto& t : expenseTotals(catalog, rows))
      got += t.key + " " + t.label + " " + std::to_string(static_cast<long long>(t.total)) + " " +
             std::to_string(static_cast<long long>(t.advances)) + ";";
    EXPECT_EQ(got, c.totals);
  }
  // Two currencies give four cards, in the order first met.
  const ExpenseFilters ordinary{.search = "e"};
  // The search "e" keeps at least Craies in dollars and Avance in francs, so both currencies have
  // cards. Without the manager flag, neither the delete buttons nor the form may be rendered.
  const auto page =
      renderExpenses({.catalog = &catalog, .manager = false, .filters = &ordinary}).str();
  const auto usd = page.find("Total Dollar"), fc = page.find("Total Franc");
  // Both must be found before their positions are compared: npos is the largest value of its type,
  // so a page without the franc card would otherwise pass the "less than" check.
  ASSERT_NE(usd, std::string::npos);
  ASSERT_NE(fc, std::string::npos);
  EXPECT_LT(usd, fc);
  EXPECT_EQ(page.find("expense-delete-"), std::string::npos);
  EXPECT_EQ(page.find("expense-form"), std::string::npos);

  // A manager's form previews the held proof and offers to drop it.
  ExpenseForm withProof{.preuveUrl = "data:image/jpeg;base64,AAAA"};
  const auto form =
      renderExpenses(
          {.catalog = &catalog, .manager = true, .form = &withProof, .filters = &ordinary})
          .str();
  EXPECT_NE(form.find("expense-proof-preview"), std::string::npos);
  EXPECT_NE(form.find("expense-proof-remove"), std::string::npos);
  EXPECT_NE(form.find("expense-delete-"), std::string::npos);
}

// The key is settled in steps: a `devise_id` that matches a record, as number or text, then the
// `devise` code, then francs when nothing is named. An expense with id 9 and code FC gets key 1,
// since no record has id 9. A code without a record, such as XAF, serves as its own key.
TEST(Expenses, OneCurrencyKeyForEveryScreen) {
  const auto currencies = json::parse(kCurrencies).as_array();
  // An empty currency list, where even francs have no record to give an id, so the key falls back
  // to the code FC.
  const json::array none;
  const struct {
    const char* expense;
    const json::array* currencies;
    const char* key;
    const char* code;  // what the lists that total by code (journal, spreadsheet) read
  } cases[] = {
      {R"({"devise_id":2,"devise":"USD"})", &currencies, "2", "USD"},
      {R"({"devise_id":"2"})", &currencies, "2", "USD"},
      {R"({"devise":"USD"})", &currencies, "2", "USD"},
      {R"({"devise_id":9,"devise":"FC"})", &currencies, "1", "FC"},
      {R"({})", &currencies, "1", "FC"},
      {R"({"devise":"XAF"})", &currencies, "XAF", "XAF"},
      {R"({"devise_id":9})", &none, "FC", "FC"},
  };
  for (const auto& c : cases) {
    const auto expense = parse(c.expense);
    const catalog::Records<catalog::Currency> records(c.currencies);
    // The raw expression is printed on failure, as these cases have no name of their own.
    EXPECT_EQ(expenseCurrencyKey(catalog::Expense(expense), records), c.key) << c.expense;
    EXPECT_EQ(expenseCurrencyCode(catalog::Expense(expense), records), c.code) << c.expense;
  }
  // The spreadsheet puts an expense named by its currency record alone in that currency's column.
  const auto catalog = parse(std::string(R"({"devises":)") + kCurrencies + "}");
  const auto dollars = parse(R"({"motif":"Carburant","montant":60,"devise_id":2})");
  // The sheets take the rows as pointers, so `dollars` has to stay alive during the call.
  const auto sheets = expensesSheets(catalog, {&dollars});
  ASSERT_FALSE(sheets.empty());
  std::vector<std::string> headers;
  for (const auto& column : sheets.front().columns) headers.push_back(column.title);
  // The dollar column must exist and the franc one must not: a column appears only for a currency
  // among the rows, and falling back to francs here would show up as the wrong title.
  EXPECT_NE(std::find(headers.begin(), headers.end(), "Montant (USD)"), headers.end());
  EXPECT_EQ(std::find(headers.begin(), headers.end(), "Montant (FC)"), headers.end());
}

// Only one beneficiary is set, whatever order the page's posts come in. Enter in the name field
// posts its change and the submit together, so the submit still carries the user the change
// cleared: the expense was saved under that user and the typed name was lost.
TEST(Expenses, TheBeneficiaryTheUserSetLastIsTheOneKept) {
  using Post = std::pair<const char*, const char*>;  // (changed key or "" for the submit, fields)
  // The second and third cases end with the very same submit, user 70 and name Jean, yet differ in
  // outcome. In the second, Jean first appears in the submit, so the name is the newer choice and
  // wins. In the third, an earlier post had already carried Jean and the user was changed
  // afterwards, so the user stays. The fields of the last post alone therefore cannot decide.
  const struct {
    const char* name;
    std::vector<Post> posts;
    const char* user;
    const char* nom;
  } cases[] = {
      {"user, then a name and Enter",
       {{"beneficiaire_user", R"({"beneficiaire_user":"70","beneficiaire_nom":""})"},
        {"beneficiaire_nom", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"},
        {"", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"}},
       "",
       "Jean"},
      {"user, then a name and a click with no change seen",
       {{"beneficiaire_user", R"({"beneficiaire_user":"70","beneficiaire_nom":""})"},
        {"", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"}},
       "",
       "Jean"},
      {"a name, then a user and a quick click",
       {{"beneficiaire_nom", R"({"beneficiaire_user":"","beneficiaire_nom":"Jean"})"},
        {"beneficiaire_user", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"},
        {"", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"}},
       "70",
       ""},
      {"user, a name, then the user again",
       {{"beneficiaire_user", R"({"beneficiaire_user":"70","beneficiaire_nom":""})"},
        {"beneficiaire_nom", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"},
        {"beneficiaire_user", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"},
        {"", R"({"beneficiaire_user":"70","beneficiaire_nom":"Jean"})"}},
       "70",
       ""},
      {"the external choice keeps the name",
       {{"beneficiaire_nom", R"({"beneficiaire_user":"","beneficiaire_nom":"Jean"})"},
        {"beneficiaire_user", R"({"beneficiaire_user":"","beneficiaire_nom":"Jean"})"},
        {"", R"({"beneficiaire_user":"","beneficiaire_nom":"Jean"})"}},
       "",
       "Jean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = freshExpenseForm(0);
    // All posts go into the same form in order, since each is judged against what the earlier ones
    // left. The key names the field that changed and is empty for a submit.
    for (const auto& [key, posted] : c.posts) takeExpenseFields(form, parse(posted), key);
    EXPECT_EQ(form.beneficiaireUser, c.user);
    EXPECT_EQ(form.beneficiaireNom, c.nom);
  }
}

// Either `depenses.gerer` or `depenses.creer` is enough, and a school administrator needs no
// permission listed. The `is_full_admin` flag grants nothing by itself: with only `depenses.voir`
// the answer is no.
TEST(Expenses, WhoMayRecordAndDelete) {
  const struct {
    const char* user;
    bool manager;
  } cases[] = {
      {R"({"permissions":["depenses.voir"]})", false},
      {R"({"permissions":["depenses.voir","depenses.gerer"]})", true},
      {R"({"permissions":["depenses.creer"]})", true},
      {R"({"is_admin_ecole":true,"permissions":[]})", true},
      {R"({"is_full_admin":true,"permissions":["depenses.voir"]})", false},
  };
  for (const auto& c : cases) {
    json::object session{{"user", json::parse(c.user)}};
    EXPECT_EQ(mayManageExpenses(&session), c.manager) << c.user;
  }
  // With no session at all the answer is a refusal, and the null pointer must not be read.
  EXPECT_FALSE(mayManageExpenses(nullptr));
}

// Makes a catalog of any size with payments dated 2026 and expenses dated 2025, so every payment
// is more recent than every expense.
json::object inventoryCatalog(int payments, int expenses) {
  auto c = parse(R"({"payments":[],"expenses":[]})");
  c["devises"] = json::parse(kCurrencies);
  for (int i = 0; i < payments; ++i) {
    char date[32];
    // Month and day cycle separately, and stopping at day 28 keeps each date valid in February
    // too. For i = 30 the month is 1 + 6 = 7 and the day 1 + 2 = 3, giving 2026-07-03T10:00:00.
    std::snprintf(date, sizeof date, "2026-%02d-%02dT10:00:00", 1 + i % 12, 1 + i % 28);
    c["payments"].as_array().push_back(parse(R"({"eleve":"Jean","montant":1000,"devise":"FC"})"));
    // The JSON value copies the characters, so the buffer can go out of scope at the end of each
    // turn.
    c["payments"].as_array().back().as_object()["date"] = date;
  }
  for (int i = 0; i < expenses; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + i % 12, 1 + i % 28);
    c["expenses"].as_array().push_back(
        parse(R"({"motif":"Craies","montant":10,"devise":"FC","devise_id":1})"));
    c["expenses"].as_array().back().as_object()["date"] = date;
  }
  return c;
}

// Covers the cards per currency, the summaries, the cap on rows and their order. In the first
// catalog one payment has no currency, another is in EUR and an expense is in XAF, neither of
// which has a record, and that expense has no date.
TEST(Inventory, CardsFiltersAndRows) {
  auto mixed = parse(R"({
    "payments":[{"eleve":"Jean","montant":500000,"devise":"FC","date":"2026-03-02T09:00:00"},
                {"eleve":"Paul","montant":30,"devise":"EUR","date":"2025-03-20"},
                {"eleve":"Awa","montant":5,"date":"2026-04-01"},
                {"montant":40,"devise_id":2,"devise":"USD","date":"2026-03-05"}],
    "expenses":[{"motif":"Encre","montant":120000,"devise":"FC","date":"2026-03-04","type":"depense"},
                {"motif":"Sans date","montant":9,"devise":"XAF"}]})");
  mixed["devises"] = json::parse(kCurrencies);
  const struct {
    const char* name;
    // An unset currency list and an empty one differ. Unset ticks the currencies on record, so
    // EUR, XAF and the payment without a currency drop out; empty applies no currency filter and
    // brings them back.
    InventoryFilters filters;
    // Cards follow first appearance, payments before expenses. From 3 to 31 March 2026 the franc
    // payment of the 2nd is out, so Dollar (40 on the 5th) leads and Franc has only its expense: 0
    // - 120000 = -120000. The month filter ignores the year, which is why the EUR payment of March
    // 2025 stays.
    const char* cards;  // "label entries expenses profit;"
    const char* currencies;
  } cases[] = {
      {"every currency ticked",
       {},
       "Franc 500000 120000 380000;Dollar 40 0 40;",
       "Devises : FC / USD"},
      {"none ticked counts everything, unknown codes under their code or na",
       {.currencies = std::vector<std::string>{}},
       "Franc 500000 120000 380000;EUR 30 0 30;na 5 0 5;Dollar 40 0 40;XAF 0 9 -9;",
       "Devises : Toutes"},
      {"March of any year drops undated operations",
       {.month = 3, .currencies = std::vector<std::string>{}},
       "Franc 500000 120000 380000;EUR 30 0 30;Dollar 40 0 40;",
       "Devises : Toutes"},
      {"date range",
       {.start = "2026-03-03", .end = "2026-03-31"},
       "Dollar 40 0 40;Franc 0 120000 -120000;",
       "Devises : FC / USD"},
      {"one currency",
       {.currencies = std::vector<std::string>{"2"}},
       "Dollar 40 0 40;",
       "Devises : USD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inv = buildInventory(mixed, c.filters);
    std::string got;
    for (const auto& card : inv.cards)
      got += card.label + " " + std::to_string(static_cast<long long>(card.entries)) + " " +
             std::to_string(static_cast<long long>(card.expenses)) + " " +
             std::to_string(static_cast<long long>(card.profit())) + ";";
    EXPECT_EQ(got, c.cards);
    EXPECT_EQ(inv.currencySummary, c.currencies);
  }
  EXPECT_EQ(buildInventory(mixed, {.month = 3}).monthSummary, "Mois : Mars");
  const auto both = buildInventory(mixed, {});
  EXPECT_EQ(both.profitText, "380\u202f000 Franc · 40 Dollar");
  // A range that matches nothing gives a plain "0", with no currency to name.
  EXPECT_EQ(buildInventory(mixed, {.start = "2030-01-01"}).entriesText, "0");

  // The counts cover all 75 operations, whereas the rows stop at 60. The first row is an entry
  // because the payments are the more recent ones.
  const auto many = inventoryCatalog(45, 30);
  const auto inv = buildInventory(many, {});
  EXPECT_EQ(inv.paymentCount, 45u);
  EXPECT_EQ(inv.expenseCount, 30u);
  ASSERT_EQ(inv.rows.size(), 60u);
  EXPECT_EQ(inv.rows.front().type, "Entrée");
  // Starts at 1 because each row is compared with the one before it. Equal keys are allowed, as
  // several operations may share a date.
  for (std::size_t i = 1; i < inv.rows.size(); ++i)
    EXPECT_GE(inv.rows[i - 1].sortKey, inv.rows[i].sortKey);

  // On the same date payments come before expenses, each in catalog order; a date-time sorts
  // after the bare date of its day; dates are compared as text to their last character (F and G
  // differ in their seconds only), a date stored as a number as its text.
  const auto ties = parse(R"({
    "payments":[{"eleve":"A","date":"2026-03-04"},{"eleve":"B","date":"2026-03-04"},
                {"eleve":"C","date":"2026-03-04T08:00:00"},{"eleve":"G","date":"2026-03-04T08:00:07"},
                {"eleve":"F","date":"2026-03-04T08:00:59"},{"eleve":"H","date":20260306}],
    "expenses":[{"motif":"D","date":"2026-03-04"},{"motif":"E","date":"2026-03-05"}]})");
  // One letter stands for each row: a payment's label ends with its student, an expense's begins
  // with its reason.
  std::string order;
  for (const auto& row : buildInventory(ties, {}).rows)
    order += row.type == "Entrée" ? row.label.back() : row.label.front();
  // Latest first. H leads because its text "20260306" has a 0 where the others have a hyphen, and
  // 0 sorts higher. E, of the 5th, is next, then F, G and C by time on the 4th, and last the bare
  // dates A, B and D.
  EXPECT_EQ(order, "HEFGCABD");
}

// Kasongo's three payments of 20000 make 60000, leaving 40000 of the 100000 due. Mwamba's social
// case exempts her from this fee, so 0 is expected and her 10000 leaves 0 remaining, not a
// negative amount. The payment of student 99, who is not on the list, counts in neither rows nor
// total.
TEST(PaymentsReport, RowsFiguresAndSocialCases) {
  const auto catalog = parse(R"({
    "sections":[{"id":1,"section":"Primaire"},{"id":2,"section":"Secondaire"}],
    "classes":[{"id":61,"classe":"6e A","section_id":1}],
    "fees":[{"id":1,"intitule":"MINERVAL"}],
    "fee_configs":[
      {"id":10,"frais_id":1,"intitule":"MINERVAL","classe":"6e A","classe_id":61,"montant":100000,"devise":"FC"},
      {"id":11,"frais_id":1,"intitule":"ANCIEN","montant":5,"is_active":false}],
    "social_cases":[{"id":5,"cas":"Orphelin","constraints":[{"frais_id":1,"mode":"exempt"}]}],
    "school_settings":{"social_cases_enabled":true},
    "students":[
      {"id":57,"nom":"Kasongo","prenom":"Jean","section_id":1,"classe_id":61,"classe":"6e A"},
      {"id":58,"nom":"Mwamba","prenom":"Awa","section_id":1,"classe_id":61,"classe":"6e A","cas_id":5},
      {"id":59,"nom":"Ilunga","prenom":"Paul","section_id":1,"classe_id":61,"classe":"6e A"}],
    "payments":[
      {"eleve_id":57,"frais_id":1,"frais":"MINERVAL","montant":20000},
      {"eleve_id":57,"frais_id":1,"frais":"MINERVAL","montant":20000},
      {"eleve_id":57,"frais_id":1,"frais":"MINERVAL","montant":20000},
      {"eleve_id":58,"frais_id":1,"frais":"MINERVAL","montant":10000},
      {"eleve_id":59,"frais_id":1,"frais":"MINERVAL","montant":30000},
      {"eleve_id":99,"frais_id":1,"frais":"MINERVAL","montant":1}]})");
  const struct {
    const char* name;
    // Without a configuration the report stays empty. `socialCase` "0" keeps the students without
    // a social case and "1" those with one.
    ReportFilters filters;
    const char* rows;  // "id count total expected remaining social;"
    double total;
    // Per student listed, not per payment, and whole: 100000 over 3 students gives 33333, where
    // the 5 payments would have given 20000. With no rows it is 0.
    std::int64_t average;
  } cases[] = {
      {"no configuration chosen", {}, "", 0, 0},
      {"every student",
       {.config = "10"},
       "57 3 60000 100000 40000 ;58 1 10000 0 0 Orphelin;59 1 30000 100000 70000 ;",
       100000,
       33333},
      {"social case Non",
       {.config = "10", .socialCase = "0"},
       "57 3 60000 100000 40000 ;59 1 30000 100000 70000 ;",
       90000,
       45000},
      {"social case Oui",
       {.config = "10", .socialCase = "1"},
       "58 1 10000 0 0 Orphelin;",
       10000,
       10000},
      {"other section", {.section = "2", .config = "10"}, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = buildPaymentsReport(catalog, c.filters);
    std::string got;
    // The social case is optional and prints as nothing when absent, which is why most expected
    // rows end in a space before the semicolon.
    for (const auto& row : r.rows)
      got += row.eleveId + " " + std::to_string(row.count) + " " +
             std::to_string(static_cast<long long>(row.total)) + " " +
             std::to_string(static_cast<long long>(row.expected)) + " " +
             std::to_string(static_cast<long long>(row.remaining)) + " " +
             row.socialCase.value_or("") + ";";
    EXPECT_EQ(got, c.rows);
    EXPECT_EQ(r.total, c.total);
    EXPECT_EQ(r.average, c.average);
  }
  // Configuration 11 is switched off by `is_active`; configuration 10 lacks that field and counts
  // as active.
  EXPECT_EQ(activeFeeConfigs(catalog).size(), 1u);
  const ReportIndex index(catalog);
  const CollectionsIndex payments(catalog);
  // Until a fee is chosen the page asks for one in place of the report, and the inactive ANCIEN
  // must not appear anywhere on it.
  const auto empty = renderPaymentsReport(catalog, payments, index, {}).str();
  EXPECT_NE(empty.find("Veuillez sélectionner un type de frais pour afficher le rapport."),
            std::string::npos);
  EXPECT_EQ(empty.find("ANCIEN"), std::string::npos);
  // Once configuration 10 is chosen, Kasongo's row states how many payments make up the sum.
  EXPECT_NE(
      renderPaymentsReport(catalog, payments, index, {.config = "10"}).str().find("3 paiement(s)"),
      std::string::npos);
}

}  // namespace
}  // namespace orp::cashier
