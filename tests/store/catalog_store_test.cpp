/*
 * Exercises the catalog store over a real database: loading the document, replacing it with a
 * download, and making local changes that each update memory, the saved document and the outbox
 * together. Most tests make a change through the store, then compare three views of it: the
 * catalog in memory, the stored document, and the waiting rows. Changes are journaled first, so
 * the stored document is read after a checkpoint has written them back. Later tests cover failed
 * saves, changes that overlap, and a store opened afresh on the same database.
 */
#include "store/catalog_store.hpp"
#include "core/json_fields.hpp"
#include "store/outbox.hpp"
#include "store_fixture.hpp"

#include <functional>
#include <set>

namespace orp::store {
namespace {

namespace json = boost::json;

class CatalogStoreTest : public testing::StoreFixture {
 protected:
  // The base set-up comes first because the store is built on the fixture's db and session. The
  // test's store is hydrated here, so each test starts with a loaded catalog.
  void SetUp() override {
    StoreFixture::SetUp();
    store =
        std::make_unique<CatalogStore>(io.get_executor(), db, [this] { return currentSession(); });
    countChanged = store->writePath().waitingCountChanged().subscribe(
        [this](std::int64_t) { ++countSignals; });
    recorded = store->writePath().changeRecorded().subscribe([this] { ++recordSignals; });
    ASSERT_TRUE(run(store->hydrateCatalog()));
  }
  // Reads the table through a new Outbox, not through the store, so the number is what was really
  // written.
  std::int64_t waiting() { return run(Outbox(db).countWaiting()).value(); }
  std::vector<OutboxRow> waitingRows() { return run(Outbox(db).listWaiting()).value(); }
  const json::array& list(std::string_view name) { return store->catalog().at(name).as_array(); }
  // The saved document once the journaled changes are written back into it.
  json::value storedCatalog() {
    (void)run(store->checkpoint());
    // The base class name is needed: an unqualified call would find this same method and recurse
    // without end.
    return StoreFixture::storedCatalog();
  }
  // Returns a copy, because the document it is taken from is a temporary that ends with the
  // statement.
  json::array storedList(std::string_view name) {
    return storedCatalog().as_object().at(name).as_array();
  }
  json::object student(const char* text) { return json::parse(text).as_object(); }

  std::unique_ptr<CatalogStore> store;
  std::shared_ptr<void> countChanged, recorded;
  int countSignals = 0, recordSignals = 0;
};

TEST_F(CatalogStoreTest, HydrateGivesTheEmptyOrTheCompletedStoredDocument) {
  struct Case {
    const char* payload;  // nullptr: no row
    std::size_t students;
    bool socialCases;
  };
  const Case cases[] = {
      {nullptr, 0, false},
      {"", 0, false},
      {"{not json", 0, false},
      {R"({"students":[{"id":1}],"school_settings":{"social_cases_enabled":true}})", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload ? c.payload : "(no row)");
    ASSERT_TRUE(run(db->execute("DELETE FROM catalog")));
    if (c.payload)
      ASSERT_TRUE(
          run(db->execute("INSERT INTO catalog (key, payload) VALUES ('main', ?)", {c.payload})));
    // A store without a session can still load; hydration does not depend on anyone being signed
    // in.
    CatalogStore fresh(io.get_executor(), db, [] { return nullptr; });
    EXPECT_FALSE(fresh.loaded());
    ASSERT_TRUE(run(fresh.hydrateCatalog()));
    EXPECT_TRUE(fresh.loaded());
    EXPECT_EQ(fresh.catalog().at("students").as_array().size(), c.students);
    // None of the payloads names "devoirs", yet the list is there and empty. Loading fills in
    // absent members, so readers can use at() without checking first.
    EXPECT_EQ(fresh.catalog().at("devoirs"), json::array());
    EXPECT_EQ(fresh.catalog().at("school_settings").at("social_cases_enabled"), c.socialCases);
    // Hydrating saves nothing: an unreadable payload stays as it was.
    auto stored = rows("SELECT payload FROM catalog");
    EXPECT_EQ(stored.size(), c.payload ? 1u : 0u);
    if (c.payload) EXPECT_EQ(stored[0].at("payload"), c.payload);
  }
}

TEST_F(CatalogStoreTest, SetCatalogCompletesStoresAndKeepsServerMembers) {
  // The amount 2800.0 must be stored as 2800, and the unknown member "extra" must survive, with
  // the members in the order given.
  auto given = json::parse(R"({"payments":[{"montant":2800.0,"id":9,"extra":"x"}],
                              "school_settings":{"indices_enabled":false}})")
                   .as_object();
  ASSERT_TRUE(run(store->setCatalog(given)));
  // The setting left out gets its default, and the one given keeps its value; the nested object is
  // completed, not replaced.
  EXPECT_EQ(store->catalog().at("school_settings"),
            json::parse(R"({"social_cases_enabled":false,"indices_enabled":false})"));
  const auto text = rows("SELECT payload FROM catalog")[0].at("payload").as_string();
  EXPECT_NE(text.find(R"({"montant":2800,"id":9,"extra":"x"})"), std::string::npos) << text;
  EXPECT_EQ(fields::jsonText(storedCatalog()), fields::jsonText(store->catalog()));
  // A download comes from the server, so it must not be queued to be sent back.
  EXPECT_EQ(waiting(), 0);
}

// A download that differs by a few records changes them in place, told as edits of their lists so
// that the indexes follow; one that differs by more replaces the document. Either way memory and
// disk hold the download.
TEST_F(CatalogStoreTest, ADownloadOfAFewChangedRecordsIsMadeByEdits) {
  ASSERT_TRUE(run(store->setCatalog(json::parse(R"({"students":[{"id":1,"nom":"A"}],
      "payments":[{"id":2,"montant":100},{"id":1,"montant":50}]})")
                                        .as_object())));
  std::vector<CatalogEdit::Kind> told;
  auto handle = store->edited().subscribe([&](const CatalogEdit& e) { told.push_back(e.kind); });
  using Kind = CatalogEdit::Kind;

  auto download = store->catalog();
  download["payments"].as_array().insert(download["payments"].as_array().begin(),
                                         json::object{{"id", 3}, {"montant", 75}});
  download["students"].as_array()[0].as_object()["nom"] = "B";
  const auto revision = store->revision();
  ASSERT_TRUE(run(store->setCatalog(download)));
  // The edits are told list by list with students first, though the test changed payments first. A
  // listener should follow the order told, not the order in which the download was put together.
  EXPECT_EQ(told, (std::vector<Kind>{Kind::Replace, Kind::Insert}));
  EXPECT_EQ(store->catalog(), download);
  EXPECT_NE(store->revision(), revision);
  // Read without a checkpoint on purpose: setCatalog must have written the document itself, even
  // when it made the change by edits.
  EXPECT_EQ(StoreFixture::storedCatalog(), json::value(download));

  // The same download again changes nothing.
  told.clear();
  ASSERT_TRUE(run(store->setCatalog(download)));
  EXPECT_TRUE(told.empty());

  json::array many;
  // The bound is inclusive, so the list gets one record more than the limit. None of them equals a
  // payment already held, so each takes an edit, and the store must replace the whole document and
  // say so once.
  for (std::size_t i = 0; i <= CatalogStore::kMaxDownloadEdits; ++i)
    many.push_back(json::object{{"id", 10 + i}});
  download["payments"] = many;
  ASSERT_TRUE(run(store->setCatalog(download)));
  EXPECT_EQ(told, (std::vector<Kind>{Kind::Document}));
  EXPECT_EQ(store->catalog(), download);
  EXPECT_EQ(StoreFixture::storedCatalog(), json::value(download));
}

// The store adds a payment's identity only; what a payment says (agent, currency, status) is the
// cashier's (cashier::withPaymentDefaults) and kept as given.
TEST_F(CatalogStoreTest, AddPaymentSetsTheIdentityOverGivenOnesAndKeepsTheRest) {
  struct Case {
    const char* fields;
    bool signedIn;
    const char* agent;  // nullptr: absent
    const char* devise;
  };
  const Case cases[] = {
      {R"({"montant":15000,"eleve_id":57})", true, nullptr, nullptr},
      {R"({"montant":"20","devise":"USD","agent":"Caissier 2","statut":"Annulé",
           "date":"2001-01-01","id":3})",
       true, "Caissier 2", "USD"},
      {R"({"montant":1,"agent":""})", false, "", nullptr},
  };
  // Cases share one store, so the rows expected are counted from the case before.
  std::int64_t rowsBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    signedIn = c.signedIn;
    auto payment = run(store->addPayment(json::parse(c.fields).as_object()));
    ASSERT_TRUE(payment) << payment.error().message;
    const auto given = json::parse(c.fields).as_object();
    // An absent member is read as null, so one comparison covers both "kept as given" and "not
    // added".
    const auto kept = [&](std::string_view key) {
      return payment->contains(key) ? json::value(payment->at(key)) : json::value();
    };
    EXPECT_EQ(kept("agent"), c.agent ? json::value(c.agent) : json::value());
    EXPECT_EQ(kept("devise"), c.devise ? json::value(c.devise) : json::value());
    EXPECT_EQ(kept("statut"), given.contains("statut") ? given.at("statut") : json::value());
    // The id is replaced even when one is given, as with the 3 in the second case. The lower bound
    // has the size of a time in milliseconds, thirteen digits.
    EXPECT_GE(payment->at("id").as_int64(), 1'000'000'000'000);
    EXPECT_EQ(payment->at("local"), true);
    // 24 characters is the length of a full UTC time with milliseconds, such as
    // 2026-01-12T08:30:00.000Z.
    EXPECT_EQ(payment->at("date").as_string().size(), 24u);
    EXPECT_NE(payment->at("date"), "2001-01-01");
    EXPECT_EQ(payment->at("uuid").as_string().size(), 36u);
    // Prepended, in memory and in the stored document.
    EXPECT_EQ(list("payments").at(0), json::value(*payment));
    EXPECT_EQ(storedList("payments").at(0), json::value(*payment));
    // Signed out, the payment is still saved on the device but no row is queued for it.
    EXPECT_EQ(waiting(), rowsBefore + (c.signedIn ? 1 : 0));
    rowsBefore = waiting();
  }
  auto rowsNow = waitingRows();
  ASSERT_EQ(rowsNow.size(), 2u);
  const auto& row = rowsNow[0];
  EXPECT_EQ(row.entityType, "paiement");
  EXPECT_EQ(row.action, "CREATE");
  EXPECT_EQ(row.syncStatus, "pending");
  EXPECT_EQ(row.retryCount, 0);
  EXPECT_EQ(row.deviceId, "device-1");
  EXPECT_EQ(row.userId, 7);
  const auto payload = json::parse(row.payload).as_object();
  EXPECT_EQ(row.entityUuid, payload.at("uuid").as_string());
  EXPECT_EQ(payload.at("montant"), 15000);
  // Neither the year nor the school was in the payment given; the row's payload has them added, so
  // that it can be sent on its own later.
  EXPECT_EQ(payload.at("year_id"), 12);
  EXPECT_EQ(payload.at("ecole_id"), 3);
  // Three payments were added, but the one made signed out raised neither signal, which leaves two
  // of each.
  EXPECT_EQ(countSignals, 2);
  EXPECT_EQ(recordSignals, 2);
}

TEST_F(CatalogStoreTest, SocialCaseLinkageFollowsTheStudentsType) {
  auto created = run(store->addStudent(student(
      R"({"nom":"Mbuyi","social_case_type_id":"4","social_case_personnel_user_id":2,
          "social_case_personnel":"M. Ilunga","social_case_notes":"orphelin"})")));
  ASSERT_TRUE(created);
  const auto id = created->at("id");
  const auto other = run(store->addStudent(student(R"({"nom":"Autre","social_case_type_id":1})")));
  ASSERT_TRUE(other);

  // The cases run in order on the same student: set, cleared by 0, cleared again by an empty text,
  // set once more, then changed by the text "7", which must be stored as the number 7.
  struct Case {
    const char* changes;
    std::int64_t expectedType;  // 0: no assignment
  };
  const Case cases[] = {
      {R"({"social_case_type_id":4})", 4},   {R"({"social_case_type_id":0})", 0},
      {R"({"social_case_type_id":""})", 0},  {R"({"social_case_type_id":4})", 4},
      {R"({"social_case_type_id":"7"})", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changes);
    ASSERT_TRUE(run(store->updateStudent(id, json::parse(c.changes).as_object())));
    std::vector<json::object> mine;
    for (const auto& a : list("student_social_cases"))
      if (fields::sameText(a.as_object().if_contains("eleve_id"), &id))
        mine.push_back(a.as_object());
    // Setting a type twice must not leave two assignments, and clearing it must leave none.
    ASSERT_EQ(mine.size(), c.expectedType ? 1u : 0u);
    if (c.expectedType) {
      EXPECT_EQ(mine[0].at("cas_social_id"), c.expectedType);
      // The changes name just the type, yet staff member and notes are back after the assignment
      // was removed. They must therefore be taken from the student's record, not from the former
      // assignment.
      EXPECT_EQ(mine[0].at("personnel_user_id"), 2);
      EXPECT_EQ(mine[0].at("personnel"), "M. Ilunga");
      EXPECT_EQ(mine[0].at("notes"), "orphelin");
      EXPECT_EQ(mine[0].at("is_active"), true);
      // A rewritten assignment goes to the front of the list, which is why the other student's is
      // found at the back.
      EXPECT_EQ(list("student_social_cases").at(0), json::value(mine[0]));
    }
    // The other student's assignment is never touched.
    EXPECT_EQ(list("student_social_cases").back().at("eleve_id"), other->at("id"));
  }
  // Without a staff member or notes, the assignment leaves those members out.
  const auto& plain = list("student_social_cases").back().as_object();
  for (const auto* key : {"personnel_user_id", "personnel", "notes"})
    EXPECT_FALSE(plain.contains(key)) << key;
  // Assignments travel only inside the student's own rows.
  for (const auto& row : waitingRows()) EXPECT_EQ(row.entityType, "eleve");
  // Two students added and five updates make seven rows; the assignments add none of their own.
  EXPECT_EQ(waiting(), 2 + 5);
  EXPECT_EQ(storedList("student_social_cases"), list("student_social_cases"));
}

// A change naming a record that is not there is refused with its sentence (never reported as
// done) and writes nothing; a key without identity never matches every record that lacks an id.
TEST_F(CatalogStoreTest, ChangesOfARecordThatIsNotThereAreRefused) {
  // Includes records with an absent, a null and an empty id, so that a key just as empty would
  // match them if identity were not checked first.
  ASSERT_TRUE(run(store->setCatalog(json::parse(R"({"students":[{"id":7,"nom":"A"},{"nom":"B"}],
    "expenses":[{"motif":"sans id"},{"id":null,"motif":"id nul"},{"id":"","motif":"vide"},
                {"id":3,"motif":"Craie"}]})")
                                        .as_object())));
  const auto before = store->catalog();
  const auto rowsBefore = waiting();
  const auto changes = student(R"({"nom":"X"})");
  struct Case {
    const char* what;
    // Each change is held as a function so that its task is created and run inside the loop, one
    // case at a time.
    std::function<Task<Result<void>>()> change;
    std::string_view message;
  };
  const Case cases[] = {
      {"update, unknown id", [&] { return store->updateStudent(json::value(424242), changes); },
       kStudentGoneMessage},
      {"update, unknown uuid and id",
       [&] {
         return store->updateStudent(RecordKey{json::value(99), "nope"}, changes);
       },
       kStudentGoneMessage},
      {"update, no id", [&] { return store->updateStudent(RecordKey{}, changes); },
       kNoIdentityMessage},
      {"delete student, unknown id", [&] { return store->deleteStudent(json::value("424242")); },
       kStudentGoneMessage},
      {"delete student, null id", [&] { return store->deleteStudent(json::value(nullptr)); },
       kNoIdentityMessage},
      {"delete expense, unknown id", [&] { return store->deleteExpense(json::value(1)); },
       kExpenseGoneMessage},
      {"delete expense, null id", [&] { return store->deleteExpense(json::value(nullptr)); },
       kNoIdentityMessage},
      {"delete expense, empty id", [&] { return store->deleteExpense(json::value("")); },
       kNoIdentityMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = run(c.change());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
  // The whole document is compared, so a refused change that touched any record, even one not
  // named by the key, would show here.
  EXPECT_EQ(store->catalog(), before);
  EXPECT_EQ(waiting(), rowsBefore);
}

// A click made before a sync gave the record its server id still reaches it: by its uuid, or
// by the id it had, which the store remembers for the run.
TEST_F(CatalogStoreTest, AChangeFindsItsRecordAfterTheServerRenumberedIt) {
  auto created = run(store->addStudent(student(R"({"nom":"Mbuyi"})")));
  auto expense = run(store->addExpense(json::object{{"motif", "Craie"}}));
  ASSERT_TRUE(created && expense);
  const auto localId = fields::numberOr0(*created, "id");
  const auto localExpense = fields::numberOr0(*expense, "id");
  // The map pairs a local id with the server's for each entity type, which is how the same number
  // can mean different records in different lists.
  IdMaps maps;
  maps.add("eleve", localId, 501);
  maps.add("depense", localExpense, 77);
  ASSERT_TRUE(run(store->remapIds(maps)));
  ASSERT_EQ(list("students").at(0).at("id"), 501);

  // The page still holds the old id, as text; the store must translate it to 501 before looking
  // for the student.
  ASSERT_TRUE(run(store->updateStudent(json::value(fields::text(*created, "id")),
                                       student(R"({"prenom":"Joie"})"))));
  const auto uuid = std::string(created->at("uuid").as_string());
  // The id 1 belongs to nobody here, so just the uuid can lead to the record.
  ASSERT_TRUE(run(
      store->updateStudent(RecordKey{json::value(1), uuid}, student(R"({"postnom":"Kabila"})"))));
  // Still one student: an update that missed its record must not have added another.
  ASSERT_EQ(list("students").size(), 1u);
  EXPECT_EQ(studentFullName(list("students").at(0).as_object()), "Mbuyi Kabila Joie");
  EXPECT_EQ(list("students").at(0).at("id"), 501);
  ASSERT_TRUE(run(store->deleteExpense(json::value(localExpense))));
  EXPECT_TRUE(list("expenses").empty());

  // A payment or presence saved from a page that still showed the local id (the rewrite was
  // waiting before it) names the student by the server's id.
  auto paid = run(store->addPayment(json::object{{"eleve_id", localId}, {"montant", 5}}));
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->at("eleve_id"), 501);
  EXPECT_EQ(list("payments").at(0).at("eleve_id"), 501);
  // The old id is accepted as text too, and the presence saved must hold the number 501.
  auto present = run(store->addPresence(json::value(fields::text(*created, "id")), "present"));
  ASSERT_TRUE(present);
  EXPECT_EQ(list("presences").at(0).at("eleve_id"), 501);
}

// An update finds its students by a table of positions: it must follow every move of the list
// and reach each record with the id.
TEST_F(CatalogStoreTest, UpdateFindsItsStudentsAfterTheListMoved) {
  // Two students share id 1, so a table keeping one position for each id would update A and miss
  // A2.
  ASSERT_TRUE(run(store->setCatalog(json::parse(R"({"students":[
    {"id":1,"nom":"A"},{"id":2,"nom":"B"},{"id":1,"nom":"A2"}]})")
                                        .as_object())));
  const auto prenomsOf = [&](std::int64_t id) {
    std::vector<std::string> found;
    for (const auto& s : list("students"))
      if (s.as_object().at("id") == id) found.push_back(fields::text(s.as_object(), "prenom"));
    return found;
  };
  using Names = std::vector<std::string>;
  ASSERT_TRUE(run(store->updateStudent(json::value(1), student(R"({"prenom":"X"})"))));
  EXPECT_EQ(prenomsOf(1), (Names{"X", "X"}));
  ASSERT_TRUE(run(store->addStudent(student(R"({"nom":"C"})"))));
  // The new student went in at the front and pushed B from index 1 to 2. A stale position would
  // now write to another student.
  ASSERT_TRUE(run(store->updateStudent(json::value("2"), student(R"({"prenom":"Y"})"))));
  EXPECT_EQ(prenomsOf(2), Names{"Y"});
  ASSERT_TRUE(run(store->deleteStudent(json::value(1))));
  // Taking a student out ahead of B moves it again, this time towards the front.
  ASSERT_TRUE(run(store->updateStudent(json::value(2), student(R"({"prenom":"Z"})"))));
  EXPECT_EQ(prenomsOf(2), Names{"Z"});
  // The download puts id 2 at index 2, behind two students not seen before, so positions must be
  // rebuilt or corrected after it.
  ASSERT_TRUE(run(store->setCatalog(
      json::parse(R"({"students":[{"id":9},{"id":8},{"id":2,"nom":"B"}]})").as_object())));
  ASSERT_TRUE(run(store->updateStudent(json::value(2), student(R"({"prenom":"W"})"))));
  EXPECT_EQ(prenomsOf(2), Names{"W"});
  EXPECT_EQ(list("students").at(2).at("prenom"), "W");
}

TEST_F(CatalogStoreTest, UpdateOverlaysAndDeleteRecordsTheRemovedStudent) {
  auto created = run(store->addStudent(student(R"({"nom":"Mbuyi","prenom":"Grâce"})")));
  ASSERT_TRUE(created);
  const auto idAsText = json::value(fields::text(*created, "id"));  // route ids come as text
  ASSERT_TRUE(run(store->updateStudent(idAsText, student(R"({"prenom":"Joie","classe_id":3})"))));
  EXPECT_EQ(studentFullName(list("students").at(0).as_object()), "Mbuyi Joie");
  ASSERT_TRUE(run(store->deleteStudent(idAsText)));
  EXPECT_TRUE(list("students").empty());
  EXPECT_TRUE(storedList("students").empty());

  auto all = waitingRows();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].action, "UPDATE");
  EXPECT_EQ(all[2].action, "DELETE");
  // The three rows carry one uuid, which ties the creation, the update and the removal to the same
  // student.
  EXPECT_EQ(all[0].entityUuid, created->at("uuid").as_string());
  EXPECT_EQ(all[2].entityUuid, created->at("uuid").as_string());
  // The delete row holds the student as it stood when removed, with the earlier update applied,
  // not as it was first added.
  const auto removed = json::parse(all[2].payload).as_object();
  EXPECT_EQ(removed.at("prenom"), "Joie");
  EXPECT_EQ(removed.at("classe_id"), 3);
}

TEST_F(CatalogStoreTest, OtherAddsSetTheirOwnFields) {
  auto presence = run(store->addPresence(json::value(57), "absent"));
  ASSERT_TRUE(presence);
  // A presence has exactly six members, with a plain day of ten characters as its date and no
  // uuid.
  EXPECT_EQ(presence->size(), 6u);
  EXPECT_EQ(presence->at("eleve_id"), 57);
  EXPECT_EQ(presence->at("date").as_string().size(), 10u);
  EXPECT_TRUE(presence->at("motif").is_null());
  EXPECT_EQ(presence->at("justifiee"), false);
  EXPECT_FALSE(presence->contains("uuid"));

  // Only a literal false switches the stock item off; the number 0 and an absent member both give
  // true.
  for (const char* given : {R"({"is_active":false})", R"({"is_active":0})", R"({})"}) {
    auto stock = run(store->addStock(student(given)));
    ASSERT_TRUE(stock);
    EXPECT_EQ(stock->at("is_active"), std::string_view(given) != R"({"is_active":false})");
  }
  auto expense = run(store->addExpense(student(R"({"motif":"Craie","montant":"5000"})")));
  ASSERT_TRUE(expense);
  EXPECT_EQ(expense->at("user"), "Mme Kavira");
  EXPECT_EQ(expense->at("uuid").as_string().size(), 36u);  // found by uuid after its push
  ASSERT_TRUE(run(store->addFeeConfig(student("{}"))));
  ASSERT_TRUE(run(store->addTeacher(student("{}"))));
  ASSERT_TRUE(run(store->addHoraire(student("{}"))));
  ASSERT_TRUE(run(store->addStaffPresence(student("{}"))));

  // A multiset keeps repeats, so the three stock rows must all be there, while the order of the
  // rows is left free.
  std::multiset<std::string> types;
  for (const auto& row : waitingRows()) types.insert(row.entityType);
  EXPECT_EQ(types,
            (std::multiset<std::string>{"presence", "stock", "stock", "stock", "depense", "frais",
                                        "enseignant", "horaire", "presence_personnel"}));
  ASSERT_TRUE(run(store->deleteExpense(expense->at("id"))));
  EXPECT_TRUE(list("expenses").empty());
}

TEST_F(CatalogStoreTest, AFailureBetweenSaveAndAppendLeavesNeither) {
  auto kept = run(store->addStudent(student(R"({"nom":"Gardé"})")));
  ASSERT_TRUE(kept);
  const auto storedBefore = storedCatalog();
  const auto memoryBefore = store->catalog();
  int reverted = 0;
  auto handle = store->writePath().reverted().subscribe([&](const Error&) { ++reverted; });

  // The hook returns an error once the document is saved but before the outbox row is appended, so
  // the save has to be undone along with the change in memory.
  store->writePath().faultAfterSave = [] { return Result<void>(makeError("disque plein")); };
  auto failed = run(store->addPayment(student(R"({"montant":100})")));
  ASSERT_FALSE(failed);
  // The engine's own text is said as a change not saved.
  EXPECT_EQ(failed.error().message, std::string(kNotSavedPrefix) + "disque plein");
  EXPECT_EQ(store->catalog(), memoryBefore);
  EXPECT_EQ(storedCatalog(), storedBefore);
  // The one waiting row is that of the student added before the fault was set.
  EXPECT_EQ(waiting(), 1);
  EXPECT_EQ(reverted, 1);

  // A download that fails to save is undone in memory as well, just like a local change.
  auto replaced = run(store->setCatalog(json::object{{"students", json::array{}}}));
  ASSERT_FALSE(replaced);
  EXPECT_EQ(store->catalog(), memoryBefore);

  // Changes made while the failing save runs were made on top of it: they are undone too.
  std::vector<std::future<Result<void>>> pending;
  std::future<Result<json::object>> added;
  run([&]() -> Task<void> {
    pending.push_back(asio::co_spawn(
        io, store->updateStudent(kept->at("id"), student(R"({"nom":"A"})")), asio::use_future));
    // Posting to the loop and waiting gives the spawned update its turn to start, so the next
    // changes are asked for while its save is still under way.
    co_await asio::post(io, asio::use_awaitable);
    pending.push_back(asio::co_spawn(io, store->deleteStudent(kept->at("id")), asio::use_future));
    added = asio::co_spawn(io, store->addStudent(student(R"({"nom":"B","social_case_type_id":2})")),
                           asio::use_future);
    co_await asio::post(io, asio::use_awaitable);
  }());
  for (auto& f : pending) {
    // Waiting on a future does not run the io_context, so the loop runs it in short slices until
    // the result is there.
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      io.restart();
      io.run_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(f.get());
  }
  ASSERT_EQ(added.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(added.get());
  EXPECT_EQ(store->catalog(), memoryBefore);
  EXPECT_EQ(storedCatalog(), storedBefore);

  store->writePath().faultAfterSave = nullptr;
  ASSERT_TRUE(run(store->addPayment(student(R"({"montant":100})"))));
  // The store works again after the failures: one row from before and one for this payment, with
  // none left over from the changes undone.
  EXPECT_EQ(waiting(), 2);
  EXPECT_EQ(storedCatalog(), json::value(store->catalog()));
}

// Changes made one after another without waiting: each shows at once, the saves are gathered,
// every change has its row, and the stored document is the latest.
TEST_F(CatalogStoreTest, QuickSuccessiveChangesAreAllStoredWithTheLatestDocument) {
  constexpr int kChanges = 25;
  std::vector<std::future<Result<json::object>>> results;
  run([&]() -> Task<void> {
    for (int i = 0; i < kChanges; ++i) {
      results.push_back(
          asio::co_spawn(io, store->addPayment(json::object{{"montant", i}}), asio::use_future));
      co_await asio::post(io, asio::use_awaitable);  // the change has started, not finished
      // The change must be visible in memory as soon as it has started, before its save ends:
      // after the first there is 1 payment, after the last 25.
      EXPECT_EQ(list("payments").size(), static_cast<std::size_t>(i + 1));
    }
  }());
  for (auto& r : results)
    while (r.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      io.restart();
      io.run_for(std::chrono::milliseconds(10));
    }
  std::set<std::int64_t> ids;
  for (auto& r : results) {
    auto payment = r.get();
    ASSERT_TRUE(payment);
    ids.insert(payment->at("id").as_int64());
  }
  // Ids must differ even for payments made within the same millisecond.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kChanges));
  EXPECT_EQ(waiting(), kChanges);
  EXPECT_EQ(storedCatalog(), json::value(store->catalog()));
  EXPECT_LT(recordSignals, kChanges);  // gathered into fewer saves
}

}  // namespace
}  // namespace orp::store

namespace orp::store {
namespace {

// What home shows is known at start before the document is read, exactly when nothing was
// changed after the save it was stored with; once loaded, the store keeps it with every change.
TEST_F(CatalogStoreTest, TheStoredSummaryTellsHomeWhatTheDocumentHoldsBeforeItIsRead) {
  // The second payment and the expense name no currency. They take that of the first payment, USD,
  // and not FC from the list of currencies.
  ASSERT_TRUE(run(store->setCatalog(json::parse(R"({
      "devises":[{"id":1,"devise":"FC"}],
      "students":[{"id":1},{"id":2}],
      "payments":[{"id":1,"montant":100,"devise":"USD"},{"id":2,"montant":2500},
                  {"id":3,"montant":400,"devise":"FC"}],
      "expenses":[{"id":1,"montant":70}]})")
                                        .as_object())));
  const auto readAtStart = [&] {
    // A second store on the same database stands in for the next start of the program; it reads
    // the summary without loading the document.
    auto fresh =
        std::make_unique<CatalogStore>(io.get_executor(), db, [this] { return currentSession(); });
    EXPECT_TRUE(run(fresh->readSummary()));
    return fresh;
  };
  {
    auto fresh = readAtStart();
    ASSERT_TRUE(fresh->summary());
    EXPECT_EQ(*fresh->summary(), CatalogSummary::of(store->catalog()));
    // USD is 100 + 2500 = 2600, the second amount being the payment without a currency, and FC is
    // 400.
    EXPECT_EQ(fresh->summary()->received(),
              (std::vector<std::pair<std::string, double>>{{"USD", 2600}, {"FC", 400}}));
    EXPECT_EQ(fresh->summary()->outgoing(),
              (std::vector<std::pair<std::string, double>>{{"USD", 70}}));
  }
  // A change journaled after that save: the stored summary no longer tells what a start loads.
  ASSERT_TRUE(run(store->addPayment(json::object{{"montant", 5}, {"devise", "EUR"}})));
  EXPECT_EQ(*store->summary(), CatalogSummary::of(store->catalog()));
  // The open store's summary follows the change, but the one on disk belongs to the earlier save.
  // A fresh store must give none instead of an outdated total.
  EXPECT_FALSE(readAtStart()->summary());
  // Written back with the document, it does again, and the store loads it as its own.
  ASSERT_TRUE(run(store->checkpoint()));
  auto fresh = readAtStart();
  ASSERT_TRUE(fresh->summary());
  ASSERT_TRUE(run(fresh->hydrateCatalog()));
  EXPECT_EQ(*fresh->summary(), CatalogSummary::of(fresh->catalog()));
  // The first payment's currency is the one of payments that name none.
  EXPECT_EQ(fresh->summary()->received().front(), (std::pair<std::string, double>{"EUR", 2505}));
}

// A change asked for while the document is being read at start is made on the document read,
// not on the empty one the load replaces: it stays, in memory and in the database.
TEST_F(CatalogStoreTest, AChangeAskedForDuringTheLoadWaitsForIt) {
  // No checkpoint is asked for after this, so the fresh store must find the student whether or not
  // the document has been written back.
  ASSERT_TRUE(run(store->addStudent(student(R"({"nom":"Avant"})"))));
  CatalogStore fresh(io.get_executor(), db, [this] { return currentSession(); });
  std::future<Result<json::object>> added;
  run([&]() -> Task<void> {
    // The load is spawned first and the add right after it, without waiting in between. The future
    // of the load is dropped when the coroutine ends, which does not stop the load.
    auto loading = asio::co_spawn(io, fresh.hydrateCatalog(), asio::use_future);
    added = asio::co_spawn(io, fresh.addStudent(student(R"({"nom":"Pendant"})")), asio::use_future);
    co_return;
  }());
  while (added.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    io.restart();
    io.run_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(added.get());
  const auto& students = fresh.catalog().at("students").as_array();
  ASSERT_EQ(students.size(), 2u);
  // New students go in front, so "Pendant" ahead of "Avant" shows that the add was made on the
  // loaded list.
  EXPECT_EQ(students[0].at("nom"), "Pendant");
  EXPECT_EQ(students[1].at("nom"), "Avant");
  EXPECT_EQ(waiting(), 2);
}

}  // namespace
}  // namespace orp::store
