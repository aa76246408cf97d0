// The indexes the screens share follow the store's edits instead of being built again after each
// change (the student form's guardians among them). After every kind of change a screen meets (a
// payment, a student added, changed, given its server id or deleted, an expense added or deleted, a
// change whose write failed and was undone, another document) each screen drawn from the kept
// indexes is the screen drawn from indexes built afresh from the same document.
#include "cashier/cash_journal_screen.hpp"
#include "cashier/collections_screen.hpp"
#include "cashier/inventory_screen.hpp"
#include "cashier/payments_report_screen.hpp"
#include "cashier/student_payments_screen.hpp"
#include "session/permissions.hpp"
#include "store/catalog_cache.hpp"
#include "store/catalog_store.hpp"
#include "store/store_fixture.hpp"
#include "students/quick_find.hpp"
#include "students/student_list_screen.hpp"
#include "students/student_record.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <functional>

namespace orp::cashier {
namespace {

// Runs one catalog store through an ordered table of changes and, after each, compares what the
// kept indexes yield with what indexes newly built from the current catalog yield. The expected
// side is computed rather than written down, so amounts here can change without editing
// expectations. The store and its caches live for the whole test, so each check meets indexes
// already used in the earlier ones. Steps depend on those before them, through the store and
// through the new student's id. The sample data includes uneven records, such as payment 3, whose
// student 99 is not in the list.
const char* kSchool = R"({
  "devises":[{"id":1,"devise":"FC","label":"Franc"},{"id":2,"devise":"USD","label":"Dollar"}],
  "fees":[{"id":1,"intitule":"MINERVAL"},{"id":2,"intitule":"TRANSPORT"}],
  "fee_configs":[
    {"id":10,"frais_id":1,"intitule":"MINERVAL","classe":"6e A","montant":100000,"devise":"FC"},
    {"id":11,"frais_id":2,"intitule":"TRANSPORT","montant":400,"devise":"USD"}],
  "social_cases":[{"id":5,"cas":"Orphelin","constraints":[{"frais_scope":"all","mode":"exempt"}]}],
  "student_social_cases":[{"id":1,"eleve_id":58,"cas_social_id":5,"is_active":true}],
  "school_settings":{"social_cases_enabled":true},
  "students":[
    {"id":57,"nom":"Kasongo","prenom":"Jean","code":"EL-57","classe":"6e A","section":"Primaire",
     "section_id":1,"anciennete":"nouveau"},
    {"id":58,"nom":"Mwamba","code":"EL-58","classe":"3e B","section_id":2,
     "tuteur_nom":"Mwamba","tuteur_telephone":"0990000058"},
    {"id":59,"nom":"Ilunga","code":"EL-59","classe":"6e A","section":"Primaire","section_id":1}],
  "payments":[
    {"id":1,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":10,"montant":60000,"devise":"FC",
     "date":"2026-03-02T08:00:00Z","reference":"R-1","eleve":"Kasongo Jean"},
    {"id":2,"eleve_id":58,"frais":"TRANSPORT","frais_ecole_id":11,"montant":50,"devise":"USD",
     "devise_id":2,"date":"2026-03-02T08:00:00Z","reference":"R-2"},
    {"id":3,"eleve_id":99,"frais":"MINERVAL","montant":7000,"date":"2026-01-05","reference":"R-3"},
    {"id":4,"eleve_id":59,"frais":"MINERVAL","frais_ecole_id":10,"montant":40000,
     "date":"2026-04-01T08:00:00Z","reference":"R-4"}],
  "expenses":[
    {"id":1,"motif":"Craie","montant":12500,"devise":"FC","devise_id":1,"date":"2026-03-02"},
    {"id":2,"motif":"Bancs","montant":20,"devise":"USD","date":"2026-02-10","type":"avance_salaire"},
    {"id":3,"motif":"Eau","montant":3000,"devise":"FC","date":"2026-03-20"}]})";

json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

// Three caches belong to the fixture, while the other indexes are fetched through the store. Both
// kinds must outlive a single check, since an index created anew for each call would never have a
// change to follow.
class SharedIndexesTest : public store::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    store = std::make_unique<store::CatalogStore>(io.get_executor(), db,
                                                  [this] { return currentSession(); });
    ASSERT_TRUE(run(store->hydrateCatalog()));
    ASSERT_TRUE(run(store->setCatalog(parse(kSchool))));
  }

  // The document as a download gives it: the one in memory with `change` made.
  void download(const std::function<void(json::object&)>& change) {
    // The auto makes a copy, so the edit leaves the store's own document alone until setCatalog
    // receives the complete new one.
    auto next = store->catalog();
    change(next);
    ASSERT_TRUE(run(store->setCatalog(std::move(next))));
  }

  // Every screen the shared indexes serve, drawn from them and from indexes built now.
  void expectSameAsFresh() {
    const auto& catalog = store->catalog();
    const PaymentIndex freshPayments(catalog);
    // Its payments member is used again below for the student pages, the owed list and the
    // inventory, so one kept index is checked through several screens.
    const auto& kept = sharedCollectionsIndex(*store);
    for (const auto& filters :
         {CollectionsFilters{}, CollectionsFilters{"TRANSPORT", "", "", "", 1},
          CollectionsFilters{"MINERVAL", "2026-03-01", "", "r-", 1},
          CollectionsFilters{"MINERVAL", "", "", "ilunga", 1}})
      EXPECT_EQ(renderCollections(catalog, kept, filters).str(),
                renderCollections(catalog, CollectionsIndex(catalog), filters).str());
    // 900 is the id the new student receives in the step on server ids. Until then no student has
    // it, and both sides must agree on that case too.
    for (const char* id : {"57", "59", "900"}) {
      const auto& one = studentIndex.of(*store, id);
      const PaymentIndex fresh(catalog, id);
      // The page must come out the same from the index limited to this student and from the index
      // of the whole school.
      for (const auto* index : {&one, &kept.payments}) {
        PageInputs in{&catalog, &session, index, id};
        PageInputs again{&catalog, &session, &fresh, id};
        EXPECT_EQ(renderStudentPayments(in, {}, {}, {}).str(),
                  renderStudentPayments(again, {}, {}, {}).str())
            << id;
      }
    }
    // Built afresh and given to both sides, so a difference between the two reports can only come
    // from the collections index.
    const ReportIndex social(catalog);
    for (const auto* config : {"10", "11"})
      for (const auto* socialCase : {"", "1", "0"}) {
        const ReportFilters filters{.config = config, .socialCase = socialCase};
        EXPECT_EQ(renderPaymentsReport(catalog, kept, social, filters).str(),
                  renderPaymentsReport(catalog, CollectionsIndex(catalog), social, filters).str());
      }
    // The "Qui doit encore ?" view and the quick find, from the indexes their screens keep.
    const OwedIndex freshOwed(catalog);
    for (const auto* config : {"10", "11"}) {
      const ReportFilters filters{.config = config};
      const auto keptList = buildOwedList(catalog, kept.payments, owedIndex.of(*store),
                                          owedFilters(catalog, filters));
      // Named because it is used twice: its payments feed the fresh list, and the report is then
      // drawn from it.
      const CollectionsIndex freshShared(catalog);
      const auto freshList =
          buildOwedList(catalog, freshShared.payments, freshOwed, owedFilters(catalog, filters));
      EXPECT_EQ(renderPaymentsReport(catalog, kept, social, filters,
                                     {.owed = true, .owedList = &keptList})
                    .str(),
                renderPaymentsReport(catalog, freshShared, social, filters,
                                     {.owed = true, .owedList = &freshList})
                    .str());
    }
    const students::QuickFindIndex freshFind(catalog);
    // Some queries match only later data: banza and el-new wait for the added student, and
    // 0810000057 for the new guardian phone of student 57. Before those steps they check that both
    // sides agree without that data.
    for (const auto* query :
         {"el-5", "banza", "kasongo", "R-4", "loc", "0990000058", "0810000057", "el-new"}) {
      const auto hits = findIndex.of(*store).find(query, true);
      const auto again = freshFind.find(query, true);
      // The loop indexes both lists by the size of the first, so the sizes must match before it. A
      // failed ASSERT leaves only this helper: the rest of this check is skipped, but the test
      // goes on to its next step.
      ASSERT_EQ(hits.size(), again.size()) << query;
      // Comparing position by position makes the order of the hits part of the check.
      for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].student, again[i].student) << query;
        EXPECT_EQ(hits[i].payment, again[i].payment) << query;
      }
    }
    // The cash journal of every day a record names, from the index its screen keeps.
    const auto& journalIndex = store::sharedIndex<JournalIndex>(*store);
    // 2026-03-21 has no record at first and gains the expense of 70 USD later; 2026-04-01 holds
    // payment 4 and later receives an expense moved to that day.
    std::vector<std::string> days{"2026-03-02", "2026-04-01", "2026-03-20", "2026-03-21"};
    // Steps record payments without giving a date, so the first record's day is read from the
    // document. The first ten characters of 2026-03-02T08:00:00Z are 2026-03-02. A day already
    // listed is merely checked twice, and the test for empty protects recorded[0].
    if (const auto& recorded = listOf(catalog, "payments"); !recorded.empty())
      days.emplace_back(catalog::Payment(recorded[0].as_object()).storedDate().substr(0, 10));
    for (const auto& day : days) {
      const JournalQuery query{.day = day, .withExpenses = true};
      // Within this loop kept means the journal and hides the collections index of the same name,
      // which the inventory check uses again afterwards.
      const auto kept = buildCashJournal(catalog, journalIndex, query);
      const auto fresh = buildCashJournal(catalog, query);
      ASSERT_EQ(kept.payments.size(), fresh.payments.size()) << day;
      for (std::size_t i = 0; i < kept.payments.size(); ++i)
        EXPECT_EQ(kept.payments[i].record, fresh.payments[i].record) << day;
      ASSERT_EQ(kept.expenses.size(), fresh.expenses.size()) << day;
      for (std::size_t i = 0; i < kept.expenses.size(); ++i)
        EXPECT_EQ(kept.expenses[i].record, fresh.expenses[i].record) << day;
    }
    const auto& inventory = store::sharedIndex<InventoryIndex>(*store);
    // Currency id 2 is USD. Payment 2 carries that id, while expense 2 only says USD, so the
    // filter meets both ways of naming a currency.
    for (const auto& filters : {InventoryFilters{}, InventoryFilters{.month = 3},
                                InventoryFilters{.currencies = std::vector<std::string>{"2"}}})
      EXPECT_EQ(renderInventory(catalog, kept.payments, inventory, filters).str(),
                renderInventory(catalog, freshPayments, InventoryIndex(catalog), filters).str());
    const auto& students = store::sharedIndex<students::StudentIndex>(*store);
    for (const auto* search : {"", "k"}) {
      students::StudentFilters filters;
      filters.search = search;
      // A fixed day keeps the student list independent of the date on which the test runs.
      const students::CalendarDate today{2026, 12, 15};
      EXPECT_EQ(
          students::renderStudentList({&session, catalog, filters, 1, today, 1, &students}).str(),
          students::renderStudentList({&session, catalog, filters, 1, today, 1, nullptr}).str());
    }
    const auto& guardians = store::sharedIndex<students::GuardianIndex>(*store).guardians;
    const auto freshGuardians = students::existingGuardians(catalog);
    ASSERT_EQ(guardians.size(), freshGuardians.size());
    for (std::size_t i = 0; i < guardians.size(); ++i) {
      EXPECT_EQ(guardians[i].phone, freshGuardians[i].phone);
      EXPECT_EQ(guardians[i].label, freshGuardians[i].label);
    }
    // The summary is dereferenced on the next line, so it must be present first.
    ASSERT_TRUE(store->summary());
    EXPECT_EQ(*store->summary(), store::CatalogSummary::of(catalog));
  }

  // Sends neither a currency nor a fee configuration, unlike the dollar payment below, which calls
  // record directly.
  Task<Result<json::object>> pay(int studentId, const char* fee, double amount) {
    return record({{"eleve_id", studentId}, {"frais", fee}, {"montant", amount}});
  }

  // A payment as the cashier records it.
  Task<Result<json::object>> record(json::object fields) {
    // This is a plain function, not a coroutine: the defaults and the user are worked out at the
    // call, and the store's task is handed back for run to complete.
    return store->addPayment(
        withPaymentDefaults(std::move(fields), session::sessionUser(currentSession())));
  }

  // Created in SetUp, once the base fixture is ready. Declared before the caches, it is destroyed
  // after them.
  std::unique_ptr<store::CatalogStore> store;
  store::CatalogCache<PaymentIndex, std::string> studentIndex;
  store::CatalogCache<OwedIndex> owedIndex;
  store::CatalogCache<students::QuickFindIndex> findIndex;
};

TEST_F(SharedIndexesTest, KeptIndexesGiveWhatIndexesBuiltAfreshGive) {
  expectSameAsFresh();  // built once here, then only kept up to date
  // Set by the step that adds a student and read by two later steps through the reference capture,
  // so those steps cannot move ahead of it.
  std::int64_t newStudent = 0;
  // An ASSERT inside a step returns from its lambda only, so the comparison after that step still
  // runs.
  const struct {
    const char* change;
    std::function<void()> make;
  } steps[] = {
      {"a payment", [&] { ASSERT_TRUE(run(pay(57, "MINERVAL", 2500))); }},
      {"a payment in dollars with a currency id",
       [&] {
         ASSERT_TRUE(run(record({{"eleve_id", 58},
                                 {"frais", "TRANSPORT"},
                                 {"montant", 25},
                                 {"devise", "USD"},
                                 {"devise_id", 2}})));
       }},
      {"a payment of a student the catalog lacks",
       [&] { ASSERT_TRUE(run(pay(999, "MINERVAL", 1))); }},
      {"a student with a social case",
       [&] {
         // Case 5 exempts from all fees. The guardian phone is the one student 58 already has, so
         // deleting 58 later leaves a number that another student still uses.
         auto added = run(store->addStudent(
             parse(R"({"nom":"Banza","code":"EL-NEW","classe":"6e A","section":"Primaire",
                       "social_case_type_id":5,"tuteur_nom":"Banza",
                       "tuteur_telephone":"0990000058"})")));
         ASSERT_TRUE(added);
         newStudent = added->at("id").as_int64();
       }},
      {"a payment of the new student",
       [&] { ASSERT_TRUE(run(pay(static_cast<int>(newStudent), "MINERVAL", 30000))); }},
      {"a student moved to another class",
       [&] {
         // Configuration 10 is for 6e A, so this student leaves the class of a fee already partly
         // paid: 60000 of 100000 in the sample data.
         ASSERT_TRUE(run(store->updateStudent(
             57, parse(R"({"classe":"3e B","tuteur_telephone":"0810000057"})"))));
       }},
      {"ids given by the server",
       [&] {
         // The payment recorded for the new student refers to the temporary id, so it has to
         // follow the student to 900. After this step newStudent no longer names anyone.
         store::IdMaps maps;
         maps.add("eleve", static_cast<double>(newStudent), 900);
         maps.add("paiement",
                  store->catalog().at("payments").as_array()[0].at("id").to_number<double>(), 901);
         ASSERT_TRUE(run(store->remapIds(maps)));
       }},
      {"an expense",
       [&] {
         ASSERT_TRUE(run(store->addExpense(
             parse(R"({"motif":"Toit","montant":70,"devise":"USD","date":"2026-03-21"})"))));
       }},
      {"an expense deleted", [&] { ASSERT_TRUE(run(store->deleteExpense(2))); }},
      {"an expense deletion whose write failed",
       [&] {
         store->writePath().faultAfterSave = [] { return Result<void>(makeError("disque plein")); };
         // EXPECT rather than ASSERT, so that the next line runs even on failure. A fault left in
         // place would make the writes of later steps fail as well.
         EXPECT_FALSE(run(store->deleteExpense(3)));
         store->writePath().faultAfterSave = nullptr;
       }},
      {"a student deleted", [&] { ASSERT_TRUE(run(store->deleteStudent(58))); }},
      {"a payment whose write failed",
       [&] {
         // The same fault on an addition: here the undo has to take a record out of the indexes,
         // where the failed deletion had to put one back.
         store->writePath().faultAfterSave = [] { return Result<void>(makeError("disque plein")); };
         EXPECT_FALSE(run(pay(59, "MINERVAL", 10)));
         store->writePath().faultAfterSave = nullptr;
       }},
      {"a download with a payment put last and one taken out of the middle",
       [&] {
         download([](json::object& d) {
           auto& payments = d["payments"].as_array();
           payments.erase(payments.begin() + 2);
           payments.push_back(parse(R"({"id":70,"eleve_id":59,"frais":"MINERVAL",
               "frais_ecole_id":10,"montant":900,"date":"2026-01-02","reference":"R-70"})"));
         });
       }},
      {"a download with a student put in the middle, a payment and an expense changed",
       [&] {
         download([](json::object& d) {
           auto& students = d["students"].as_array();
           students.insert(students.begin() + 1,
                           parse(R"({"id":71,"nom":"Tshala","code":"EL-71","classe":"6e A"})"));
           // The record keeps its id and place but changes student and amount, so its old
           // contribution must leave one student as the new one joins another.
           auto& payment = d["payments"].as_array()[1].as_object();
           payment["eleve_id"] = 71;
           payment["montant"] = 1234;
           // Moves the expense from 2026-03-02 to 2026-04-01, both among the journal days checked.
           d["expenses"].as_array()[0].as_object()["date"] = "2026-04-01";
         });
       }},
      {"a download of over a thousand changed records",
       [&] {
         download([](json::object& d) {
           auto& payments = d["payments"].as_array();
           // The <= adds one record more than kMaxDownloadEdits. Student ids cycle through 57, 58
           // and 59, and as 58 was deleted earlier, about a third of these payments name a student
           // the list lacks.
           for (std::size_t i = 0; i <= store::CatalogStore::kMaxDownloadEdits; ++i)
             payments.push_back(json::object{{"id", 2000 + i},
                                             {"eleve_id", 57 + i % 3},
                                             {"frais", "MINERVAL"},
                                             {"montant", 10},
                                             {"date", "2026-03-02"}});
         });
       }},
      {"another document",
       [&] {
         // Starting again from the sample text drops everything the earlier steps did, and
         // removing the first payment makes the result differ from the initial document too.
         auto next = parse(kSchool);
         next["payments"].as_array().erase(next["payments"].as_array().begin());
         ASSERT_TRUE(run(store->setCatalog(std::move(next))));
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.make();
    // Checking after each step, not just at the end, ties a difference to the one change that
    // caused it, which the trace names.
    expectSameAsFresh();
  }
}

}  // namespace
}  // namespace orp::cashier
