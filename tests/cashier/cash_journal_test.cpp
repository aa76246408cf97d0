/*
 * Checks which payments and expenses a day's cash journal gathers, how it totals them by currency,
 * and how its index keeps up with edits. Two tests run buildCashJournal on one constant catalog
 * under a fixed clock, and the second passes its journal on to journalSheets for the exported
 * tables. The last test edits its own copy of the catalog through ListEdits, whose callback hands
 * each edit to JournalIndex::apply, then compares that index with one rebuilt from the edited
 * catalog.
 */
#include "cashier/cash_journal_screen.hpp"

#include "store/list_edits.hpp"
#include "support/time_zone.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace orp::cashier {
namespace {

// Kinshasa's clock (UTC+1), whatever the machine's: a payment at 23:30 UTC is the next day there.
class KinshasaTime : public ::testing::Test {
  // POSIX counts the offset from local time to UTC, so "UTC-1" is a clock one hour ahead of UTC.
  // As a fixture member it is built before each test body and destroyed after it.
  testing::TimeZone zone_{"UTC-1"};
};

// The dollar expense names its currency by its record alone (`devise_id`).
const json::object kCatalog = json::parse(R"({
  "devises": [{"id": 1, "devise": "FC"}, {"id": 2, "devise": "USD"}],
  "students": [{"id": 7, "nom": "Mbuyi", "classe": "6e primaire"}],
  "payments": [
    {"id": 1, "eleve_id": 7, "eleve": "Mbuyi", "montant": 2500.5, "devise": "FC",
     "agent": "Grâce", "date": "2026-12-15T08:10:00.000Z", "local": true, "reference": "LOC1"},
    {"id": 2, "eleve_id": 7, "montant": "1000", "devise": "FC", "agent": "Grâce",
     "date": "2026-12-14T23:30:00.000Z", "classe": "1ère humanités"},
    {"id": 3, "eleve_id": 7, "montant": 40, "devise": "USD", "agent": "Grâce",
     "date": "2026-12-15T07:00:00.000Z"},
    {"id": 4, "eleve_id": 7, "montant": 5000, "agent": "Joseph",
     "date": "2026-12-15T12:00:00.000Z"},
    {"id": 5, "eleve_id": 7, "montant": 9999, "devise": "FC", "agent": "Grâce",
     "date": "2026-12-15T23:30:00.000Z"},
    {"id": 6, "eleve_id": 7, "montant": 9999, "devise": "FC", "agent": "Grâce"},
    {"id": 7, "eleve_id": 7, "montant": 9999, "devise": "FC", "agent": "Grâce",
     "date": "2026-12-13T10:00:00.000Z"}
  ],
  "expenses": [
    {"id": 10, "motif": "Craies", "montant": 1500, "devise": "FC", "user": "Grâce",
     "date": "2026-12-15", "local": true},
    {"id": 11, "motif": "Carburant", "montant": 60, "devise_id": 2, "user": "Joseph",
     "date": "2026-12-15"},
    {"id": 12, "motif": "Hier", "montant": 700, "devise": "FC", "user": "Grâce",
     "date": "2026-12-14"}
  ]
})")
                                  .as_object();

// What one currency's total must hold. The net is not listed, because the test derives it as
// received minus spent.
struct Expected {
  std::string currency;
  // A number of payments, not an amount; `expenses` below is a count too.
  int payments;
  double received;
  int expenses;
  double spent;
};

// For Grâce on the 15th the francs are 2500.5 + 1000 = 3500.5: payment 2 falls at 00:30 local
// time, and its amount counts although it is stored as text. Payment 5 slips to the 16th, payment
// 6 has no date and payment 7 is of the 13th, so none of their 9999 may show up.
TEST_F(KinshasaTime, TotalsPerCurrencyForTheAgentAndTheLocalDay) {
  const struct {
    const char* what;
    // With no agent set, everyone's operations count. Payment 4 names no currency and joins the
    // francs, 2500.5 + 1000 + 5000 = 8500.5, and Joseph's expense brings the dollars to 40 - 60 =
    // -20 net.
    JournalQuery query;
    std::vector<Expected> totals;
    // Payments and expenses marked `local`, taken together: payment 1 and expense 10 make 2.
    int pending;
    std::vector<std::string> times;
  } cases[] = {
      {"one agent, expenses seen",
       {.day = "2026-12-15", .agent = "Grâce", .withExpenses = true},
       {{"FC", 2, 3500.5, 1, 1500}, {"USD", 1, 40, 0, 0}},
       2,
       {"00:30", "08:00", "09:10"}},
      {"every agent: francs and dollars each in their own total",
       {.day = "2026-12-15", .withExpenses = true},
       {{"FC", 3, 8500.5, 1, 1500}, {"USD", 1, 40, 1, 60}},
       2,
       {"00:30", "08:00", "09:10", "13:00"}},
      {"no expenses without the right to see them",
       {.day = "2026-12-15", .agent = "Joseph"},
       {{"FC", 1, 5000, 0, 0}},
       0,
       {"13:00"}},
      {"a day without anything", {.day = "2026-12-01", .withExpenses = true}, {}, 0, {}},
      {"an unreadable day", {.day = "15/12/2026", .withExpenses = true}, {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto journal = buildCashJournal(kCatalog, c.query);
    // The loop below reads both lists by position, so a difference in length has to end the test
    // here.
    ASSERT_EQ(journal.totals.size(), c.totals.size());
    for (std::size_t i = 0; i < c.totals.size(); ++i) {
      const auto& got = journal.totals[i];
      const auto& want = c.totals[i];
      EXPECT_EQ(got.currency, want.currency);
      EXPECT_EQ(got.payments, want.payments);
      EXPECT_DOUBLE_EQ(got.received, want.received);
      EXPECT_EQ(got.expenses, want.expenses);
      EXPECT_DOUBLE_EQ(got.spent, want.spent);
      EXPECT_DOUBLE_EQ(got.net(), want.received - want.spent);
    }
    EXPECT_EQ(journal.pending, c.pending);
    // Local clock times in the order of the rows, earliest first.
    std::vector<std::string> times;
    for (const auto& p : journal.payments) times.push_back(p.time);
    EXPECT_EQ(times, c.times);
  }
}

// Rows follow local time, so payment 2 comes at 0, payment 3 at 1 and payment 1 at 2. The agent
// list still names Joseph although the query keeps Grâce's rows only.
TEST_F(KinshasaTime, RowsCarryTheirClassAndTheDayItsAgents) {
  const auto journal =
      buildCashJournal(kCatalog, {.day = "2026-12-15", .agent = "Grâce", .withExpenses = true});
  ASSERT_EQ(journal.payments.size(), 3u);
  EXPECT_EQ(journal.payments[0].classe, "1ère humanités");  // as the payment says
  EXPECT_EQ(journal.payments[2].classe, "6e primaire");     // from its student
  EXPECT_TRUE(journal.payments[2].pending);
  EXPECT_EQ(journal.agents, (std::vector<std::string>{"Grâce", "Joseph"}));
  ASSERT_EQ(journal.expenses.size(), 1u);
  EXPECT_TRUE(journal.expenses[0].pending);

  const auto sheets = journalSheets(journal, true);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "Paiements");
  // One amount column per currency: a franc amount never stands in the dollar column.
  std::vector<std::string> titles;
  for (const auto& column : sheets[0].columns) titles.push_back(column.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Date et heure", "Référence", "Élève", "Classe", "Frais",
                                      "Agent", "Montant (FC)", "Montant (USD)", "Statut"}));
  // Row 1 is the 40 dollar payment of 08:00, and cells 6 and 7 are its franc and dollar amounts.
  // The franc cell must hold no number at all, not a 0.
  EXPECT_EQ(sheets[0].rows[1][6].numberValue, std::nullopt);
  EXPECT_EQ(sheets[0].rows[1][7].numberValue, 40);
  EXPECT_EQ(sheets[2].rows.size(), 2u);
}

}  // namespace
}  // namespace orp::cashier

namespace orp::cashier {
namespace {

// The index the journal reads follows every edit the store makes, wherever in the list: after
// each one it holds what an index built afresh holds.
TEST(JournalIndex, FollowsEveryEditOfPaymentsAndExpenses) {
  // A copy, since kCatalog is constant and the steps change its lists.
  auto catalog = kCatalog;
  JournalIndex index(catalog);
  // One entry per edit reported, holding what apply answered.
  std::vector<bool> followed;
  store::ListEdits edits(catalog, [&](const store::CatalogEdit& edit) {
    followed.push_back(index.apply(edit, catalog));
  });
  const auto record = [](const char* text) { return json::parse(text); };
  // The steps build on one another, so each position refers to the list as the earlier steps left
  // it. Once 8 is put at 0 and 9 at 3, the payments read 8, 1, 2, 9, 3 and so on: position 2 is
  // then payment 2, and position 4 payment 3. Moving a step changes which record the later ones
  // touch.
  const struct {
    const char* edit;
    std::function<void()> make;
  } steps[] = {
      {"a payment put first",
       [&] { edits.insert("payments", 0, record(R"({"id":8,"date":"2026-12-15T09:00:00Z"})")); }},
      {"a payment put back in the middle",
       [&] { edits.insert("payments", 3, record(R"({"id":9,"date":"2026-12-14T10:00:00Z"})")); }},
      {"a payment given another day",
       [&] { edits.replace("payments", 2, record(R"({"id":1,"date":"2026-12-16T08:00:00Z"})")); }},
      {"a payment that loses its date",
       [&] { edits.replace("payments", 4, record(R"({"id":2})")); }},
      {"a payment taken out of the middle", [&] { edits.erase("payments", 1); }},
      {"an expense taken out", [&] { edits.erase("expenses", 0); }},
      {"an expense put first",
       [&] { edits.insert("expenses", 0, record(R"({"id":13,"date":"2026-12-15"})")); }},
      {"a student changed", [&] { edits.replace("students", 0, record(R"({"id":7})")); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.edit);
    // Emptied before each step, so the check after it asks for exactly one report, accepted by the
    // index. That holds for the student edit too, which touches neither indexed list.
    followed.clear();
    step.make();
    EXPECT_EQ(followed, std::vector<bool>{true});
    const JournalIndex fresh(catalog);
    EXPECT_EQ(index.payments, fresh.payments);
    EXPECT_EQ(index.expenses, fresh.expenses);
  }
}

}  // namespace
}  // namespace orp::cashier
