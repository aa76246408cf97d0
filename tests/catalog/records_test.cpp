/*
 * Reads small JSON documents through the catalog's typed views and checks what comes back for
 * awkward data. A test parses literal text into an object, lays a Catalog over it and walks or
 * searches its lists. Ids stored as numbers, text or null, members that are missing, and list
 * entries that are no objects all appear among the data. The views refer to the parsed object, so
 * it has to outlive them.
 */
#include "catalog/records.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <vector>

namespace orp::catalog {
namespace {

// Malformed text, or a top level that is not an object, throws here and fails the test that called
// it.
json::object parsed(std::string_view text) {
  return boost::json::parse(text).as_object();
}

TEST(CatalogIdTest, IdsAreComparedAsText) {
  struct Case {
    const char* stored;
    const char* wanted;
    bool same;
  };
  // 57 and 57.0 have different JSON kinds but one text, "57". The 13-digit id must keep all its
  // digits, and a null or missing id equals the empty one.
  const std::vector<Case> cases = {
      {R"({"id": 57})", "57", true},
      {R"({"id": "57"})", "57", true},
      {R"({"id": 57.0})", "57", true},
      {R"({"id": 1734000000000})", "1734000000000", true},
      {R"({"id": 58})", "57", false},
      {R"({"id": null})", "", true},
      {R"({})", "", true},
      {R"({"id": ""})", "57", false},
  };
  for (const auto& c : cases) {
    const auto record = parsed(c.stored);
    // if_contains gives a null pointer for {}, so matches must accept one. The raw comparison and
    // the one through Record have to agree.
    EXPECT_EQ(Id(c.wanted).matches(record.if_contains("id")), c.same) << c.stored;
    EXPECT_EQ(Record(record).id() == Id(c.wanted), c.same) << c.stored;
  }
}

TEST(CatalogRecordsTest, ViewsReadMembersWithTheDataCoercions) {
  const auto doc = parsed(R"({
    "students": [
      {"id": "7", "nom": "KASONGO", "postnom": "", "prenom": "Raphaël", "cas_id": "3"},
      "not a record",
      {"id": 8, "social_case_type_id": 2, "cas_id": 1, "parcours": [{"annee": "2025-2026"}, 4]}
    ],
    "payments": [{"id": 1, "eleve_id": 7, "montant": "2 500", "date": "2026-03-04T10:00:00Z"},
                 {"id": 2, "montant": "1500.5", "devise": "USD", "tranche": 2}],
    "fee_configs": [{"id": 1, "is_active": false}, {"id": 2, "is_active": null, "devise": ""}],
    "social_cases": [{"id": 2, "constraints": [{"mode": "bogus"}, {"mode": "fixed", "frais_scope": "all"}]}],
    "devises": [{"id": 1, "devise": "FC", "label": ""}, {"id": 2, "devise": "USD", "label": "Dollar"}],
    "school_settings": {"social_cases_enabled": true},
    "expenses": "broken"
  })");
  const Catalog catalog(doc);

  std::vector<std::string> names;
  // Three entries give two names: the bare string is skipped. The empty postnom adds no second
  // space, and a record without names yields "".
  for (Student s : catalog.students()) names.push_back(s.fullName());
  EXPECT_EQ(names, (std::vector<std::string>{"KASONGO Raphaël", ""}));
  const auto second = catalog.students().find(Id("8"));
  ASSERT_TRUE(second);
  // With both members present, social_case_type_id (2) wins over cas_id (1). Student 7 has only
  // cas_id, whose text "3" reads as 3.
  EXPECT_EQ(second->ownSocialCase(), 2);
  EXPECT_EQ(catalog.students().find(Id("7"))->ownSocialCase(), 3);
  EXPECT_EQ(std::distance(second->path().begin(), second->path().end()), 1);
  EXPECT_FALSE(catalog.students().find(Id("")));

  const auto first = *catalog.payments().begin();
  EXPECT_EQ(first.studentId(), Id("7"));
  EXPECT_EQ(first.day(), "2026-03-04");
  EXPECT_EQ(first.currencyOrDefault(), kDefaultCurrency);
  const auto other = *catalog.payments().find(Id("2"));
  EXPECT_EQ(other.amount(), 1500.5);
  EXPECT_EQ(other.currencyOrDefault(), "USD");
  EXPECT_EQ(other.tranche(), "2");
  EXPECT_TRUE(other.studentId().empty());

  std::vector<bool> active;
  for (FeeConfig c : catalog.feeConfigs()) active.push_back(c.isActive());
  // Only an explicit false switches a configuration off; null counts as active.
  EXPECT_EQ(active, (std::vector<bool>{false, true}));
  EXPECT_EQ(catalog.feeConfigs().find(Id("2"))->currency(), kDefaultCurrency);

  std::vector<std::string> modes;
  for (FeeConstraint c : (*catalog.socialCaseTypes().begin()).constraints())
    modes.push_back(c.mode() + (c.coversEveryFee() ? "/all" : "/one"));
  // An unknown mode reads as "exempt", and a constraint without frais_scope does not cover every
  // fee.
  EXPECT_EQ(modes, (std::vector<std::string>{"exempt/one", "fixed/all"}));

  EXPECT_EQ(catalog.currencies().find(Id("1"))->displayName(), "FC");
  EXPECT_EQ(catalog.currencies().find(Id("2"))->displayName(), "Dollar");
  // Text where a list belongs reads as an empty list.
  EXPECT_TRUE(catalog.expenses().empty());
  EXPECT_TRUE(catalog.settings().socialCasesEnabled());
  // Defaults differ per setting when the member is missing: indices are on, family payments and
  // social cases off.
  EXPECT_TRUE(catalog.settings().indicesEnabled());
  EXPECT_FALSE(catalog.settings().familyPaymentsEnabled());
  EXPECT_FALSE(Catalog(json::object{}).settings().socialCasesEnabled());
}

TEST(CatalogRecordsTest, FindByUuidFindsTheRecordAnEmptyUuidNothing) {
  const auto doc =
      parsed(R"({"students": [{"id": 1}, {"id": 2, "uuid": "a-1"}, {"id": 3, "uuid": ""}]})");
  // The Catalog is a temporary, gone after this line. The list stays usable because doc lives on.
  const auto students = Catalog(doc).students();
  ASSERT_TRUE(students.findByUuid("a-1"));
  EXPECT_EQ(students.findByUuid("a-1")->id(), Id("2"));
  EXPECT_FALSE(students.findByUuid(""));  // neither the record without one nor the empty one
  EXPECT_FALSE(students.findByUuid("a-2"));
}

// The lookup table answers as a scan of the list does, for every kind of id.
TEST(CatalogRecordsTest, RecordsByIdFindWhatAScanFinds) {
  const auto doc = parsed(R"({"students": [{"id": 57, "nom": "A"}, {"id": "57", "nom": "B"},
      {"id": "x-1", "nom": "C"}, {"nom": "no id"}, {"id": null, "nom": "null id"}, 4,
      {"id": 8.0, "nom": "D"}]})");
  const auto students = Catalog(doc).students();
  const RecordsById<Student> byId(students);
  // "" is asked for although two records have no usable id, and "9" is in none; table and scan
  // must agree there too.
  for (const char* wanted : {"57", "x-1", "8", "", "9"}) {
    SCOPED_TRACE(wanted);
    const auto scanned = students.find(Id(wanted));
    const auto found = byId.find(Id(wanted));
    ASSERT_EQ(found.has_value(), scanned.has_value());
    // Comparing addresses proves it is the same record, not another with equal contents.
    if (found) EXPECT_EQ(&found->record(), &scanned->record());
  }
  EXPECT_EQ(byId.find(Id("57"))->nom(), "A");  // the first of the two that share it
}

}  // namespace
}  // namespace orp::catalog
