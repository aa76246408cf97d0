/*
 * Checks the merge rules of sync on small JSON documents, with no server, database or event loop.
 * The tests follow the order of a sync: decide whether two records are the same, turn the answer
 * to a push into id maps, rewrite the catalog and the waiting changes with those maps, then lay
 * current records and waiting changes over a download. Device ids are millisecond-sized numbers
 * such as 1700000000123, and server ids are small ones such as 57. Most results are compared as
 * serialized text, so key order and number kind count as well as values.
 */
#include "sync/merge.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <vector>

namespace orp::sync {
namespace {

// Text that is not a JSON object raises an exception, so a mistyped literal fails the test instead
// of passing as an empty record.
json::object obj(std::string_view text) {
  return json::parse(text).as_object();
}
json::array arr(std::string_view text) {
  return json::parse(text).as_array();
}

// An equal, non-empty uuid is enough, whatever the ids; otherwise equal positive ids decide. Ids
// are compared as numbers even when written as text, so " 12 " equals 12.0. An empty uuid and the
// ids 0, -5 and "abc" identify nothing: two identical records holding only those do not match.
TEST(Identity, SameRecordTable) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {R"({"uuid":"u1","id":1})", R"({"uuid":"u1","id":2})", true},
      {R"({"uuid":"u1","id":3})", R"({"uuid":"u2","id":3})", true},  // ids decide when uuids differ
      {R"({"uuid":"u1","id":3})", R"({"uuid":"u2","id":4})", false},
      {R"({"uuid":"","id":0})", R"({"uuid":"","id":0})", false},
      {R"({"id":"12"})", R"({"id":12})", true},
      {R"({"id":" 12 "})", R"({"id":12.0})", true},
      {R"({"id":-5})", R"({"id":-5})", false},
      {R"({"id":"abc"})", R"({"id":"abc"})", false},
      {R"({})", R"({})", false},
      {R"({"uuid":"u1"})", R"({"uuid":"u1"})", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sameRecord(obj(c.a), obj(c.b)), c.same) << c.a << " " << c.b;
}

// Either sign is enough: the boolean true in local, or an id of device size, as number or text.
// 1700000000000 counts and 999999999999 does not; the text "true" is not the boolean.
TEST(Identity, LocalRecordTable) {
  const struct {
    const char* record;
    bool local;
  } cases[] = {
      {R"({"id":5,"local":true})", true},    {R"({"id":1700000000000})", true},
      {R"({"id":"1700000000000"})", true},   {R"({"id":999999999999})", false},
      {R"({"id":5,"local":"true"})", false}, {R"({"id":5})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLocalRecord(obj(c.record)), c.local) << c.record;
}

TEST(IdRemap, StudentAcceptedAs57RewritesStudentPaymentsAndPresences) {
  // Ids of this size lie far below 2^53, so a double holds them exactly and can serve for an exact
  // lookup.
  const double L = 1700000000123;
  // Only o1 may enter the student map: o5 maps 12 to itself and o6 has no local_id. o3 gives both
  // its ids as text, which must be read as numbers.
  auto accepted = arr(R"([
    {"operation_uuid":"o1","entity_type":"eleve","local_id":1700000000123,"applied_id":57},
    {"operation_uuid":"o2","entity_type":"paiement","local_id":1700000000200,"applied_id":900},
    {"operation_uuid":"o3","entity_type":"depense","local_id":"1700000000300","applied_id":"31"},
    {"operation_uuid":"o4","entity_type":"presence","local_id":1700000000400,"applied_id":8},
    {"operation_uuid":"o5","entity_type":"eleve","local_id":12,"applied_id":12},
    {"operation_uuid":"o6","entity_type":"eleve","applied_id":99}])");
  const IdMaps maps = idMapsFromAccepted(accepted);
  ASSERT_EQ(maps.students.size(), 1u);
  EXPECT_EQ(maps.students.at(L), 57);
  EXPECT_EQ(maps.payments.size(), 1u);
  EXPECT_EQ(maps.expenses.at(1700000000300), 31);

  // Payment 1700000000201 was not accepted: it keeps its id and its local flag, yet its eleve_id
  // must follow the student to 57. The presence keeps its own id although o4 was accepted, and
  // only its eleve_id changes. student_social_cases is left as it was.
  auto catalog = obj(R"({
    "students":[{"id":1700000000123,"uuid":"s","local":true},{"id":4,"local":true}],
    "payments":[{"id":1700000000200,"eleve_id":1700000000123,"local":true},
                {"id":1700000000201,"eleve_id":1700000000123,"local":true}],
    "expenses":[{"id":1700000000300,"local":true}],
    "presences":[{"id":1700000000400,"eleve_id":1700000000123}],
    "student_social_cases":[{"eleve_id":1700000000123}]})");
  ASSERT_TRUE(applyIdRemap(catalog, maps));
  // Text comparison also proves that ids are written back as integers, since a double 57 would
  // print as 5.7E1, and that rewritten keys stay in place.
  EXPECT_EQ(json::serialize(catalog), json::serialize(obj(R"({
    "students":[{"id":57,"uuid":"s","local":false},{"id":4,"local":true}],
    "payments":[{"id":900,"eleve_id":57,"local":false},
                {"id":1700000000201,"eleve_id":57,"local":true}],
    "expenses":[{"id":31,"local":false}],
    "presences":[{"id":1700000000400,"eleve_id":57}],
    "student_social_cases":[{"eleve_id":1700000000123}]})")));

  // Nothing left to rewrite: no change reported, so nobody saves the document again.
  auto untouched = catalog;
  EXPECT_FALSE(applyIdRemap(untouched, IdMaps{}));
  // A second pass with the same maps finds nothing to do, even though 1700000000123 still stands
  // in student_social_cases, because that list is not one the remap rewrites.
  EXPECT_FALSE(applyIdRemap(untouched, maps));
  EXPECT_EQ(untouched, catalog);
}

TEST(IdRemap, WaitingChangesFollowTheIdsAcceptedByThePush) {
  IdMaps maps;
  maps.add("eleve", 1700000000123, 57);
  maps.add("depense", 1700000000300, 31);
  maps.add("paiement", 1700000000200, 900);
  // A row's own id is looked up only under its own type: presence 1700000000200 and stock
  // 1700000000300 stay, although a payment and an expense had those numbers. The eleve_id of
  // payments and presences goes through the student map separately, so an unaccepted payment still
  // gets 57. A payload that cannot be parsed stays as it is.
  const struct {
    const char* type;
    const char* payload;
    const char* after;
  } cases[] = {
      {"depense", R"({"id":1700000000300,"motif":"Craie"})", R"({"id":31,"motif":"Craie"})"},
      {"eleve", R"({"id":1700000000123,"nom":"U"})", R"({"id":57,"nom":"U"})"},
      {"paiement", R"({"id":1700000000201,"eleve_id":1700000000123})",
       R"({"id":1700000000201,"eleve_id":57})"},
      {"paiement", R"({"id":1700000000200,"eleve_id":4})", R"({"id":900,"eleve_id":4})"},
      {"presence", R"({"id":1700000000200,"eleve_id":1700000000123})",
       R"({"id":1700000000200,"eleve_id":57})"},
      {"depense", R"({"id":1700000000301})", R"({"id":1700000000301})"},
      {"stock", R"({"id":1700000000300})", R"({"id":1700000000300})"},
      {"depense", "not json", "not json"},
  };
  for (const auto& c : cases) {
    // The payload is rewritten in place, so each case needs a list of its own.
    std::vector<WaitingChange> changes{{c.type, "DELETE", c.payload}};
    remapWaitingChanges(changes, maps);
    EXPECT_EQ(changes[0].payload, c.after) << c.type << " " << c.payload;
  }
  // An expense deleted while its creation was pushed leaves the download that follows.
  std::vector<WaitingChange> deleted{{"depense", "DELETE", R"({"id":1700000000300})"}};
  // The remap must come before the merge: a DELETE still naming 1700000000300 would not match the
  // downloaded 31, and the deleted expense would come back.
  remapWaitingChanges(deleted, maps);
  const auto merged =
      mergeList(arr(R"([{"id":31,"motif":"Craie"},{"id":32}])"), json::array(), deleted, "depense");
  EXPECT_EQ(json::serialize(merged), R"([{"id":32}])");
}

// The download is the base. Unmatched device-made records of the current list go in front of it,
// then the waiting rows are laid over the result one by one.
TEST(Merge, ListTable) {
  const struct {
    const char* name;
    const char* downloaded;
    // A current record missing from the download survives by its device-sized id, not by its local
    // flag: 28 goes despite local true unless a row still waits for it, and 7 goes too.
    // 1700000000002 is dropped because its uuid k was downloaded.
    const char* current;
    // Each row sees the effect of the earlier ones: the first changes uuid x to y through id 2,
    // and the next finds the record by y alone. A matched record keeps its server id, so a row
    // naming 1700000000123 with uuid s updates 57. The fields year_id, ecole_id and _applied_id
    // never reach the record.
    std::vector<WaitingChange> rows;
    const char* expected;
  } cases[] = {
      {"waiting DELETE of a downloaded student removes it",
       R"([{"id":1,"uuid":"a"},{"id":2,"uuid":"b"}])",
       "[]",
       {{"eleve", "DELETE", R"({"id":2,"uuid":"b","year_id":3,"ecole_id":1})"}},
       R"([{"id":1,"uuid":"a"}])"},
      {"waiting UPDATE of a missing record goes to the front, local",
       R"([{"id":1}])",
       "[]",
       {{"eleve", "UPDATE", R"({"id":9,"nom":"X","year_id":3,"ecole_id":1,"_applied_id":4})"}},
       R"([{"id":9,"nom":"X","local":true},{"id":1}])"},
      {"local-only records stand at the front oldest first, matched ones are dropped",
       R"([{"id":1},{"id":2,"uuid":"k"}])",
       R"([{"id":1700000000003,"uuid":"n3","local":true},{"id":1700000000002,"uuid":"k","local":true},
           {"id":1700000000001,"local":true},{"id":1,"local":false},{"id":7}])",
       {},
       R"([{"id":1700000000001,"local":true},{"id":1700000000003,"uuid":"n3","local":true},
           {"id":1},{"id":2,"uuid":"k"}])"},
      {"UPDATE still waiting after its CREATE was accepted keeps the server id",
       R"([{"id":57,"uuid":"s","nom":"A"}])",
       R"([{"id":57,"uuid":"s","nom":"A","local":false}])",
       {{"eleve", "UPDATE", R"({"id":1700000000123,"uuid":"s","nom":"B","year_id":3})"}},
       R"([{"id":57,"uuid":"s","nom":"B","local":true}])"},
      {"every waiting row is laid, in row order, and other entity types are ignored",
       R"([{"id":1,"nom":"A"}])",
       "[]",
       {{"eleve", "UPDATE", R"({"id":1,"nom":"B"})"},
        {"paiement", "DELETE", R"({"id":1})"},
        {"eleve", "CREATE", R"({"id":1700000000001,"uuid":"c"})"},
        {"eleve", "UPDATE", R"({"id":1700000000001,"uuid":"c","nom":"C"})"},
        {"eleve", "CREATE", "not json"}},
       R"([{"local":true},{"id":1700000000001,"uuid":"c","local":true,"nom":"C"},
           {"id":1,"nom":"B","local":true}])"},
      {"a changed record is found again by the uuid its first change gave it",
       R"([{"id":1},{"id":2,"uuid":"x"},{"id":3}])",
       "[]",
       {{"eleve", "UPDATE", R"({"id":2,"uuid":"y","nom":"A"})"},
        {"eleve", "UPDATE", R"({"uuid":"y","nom":"B"})"}},
       R"([{"id":1},{"id":2,"uuid":"y","nom":"B","local":true},{"id":3}])"},
      {"a record changed here, its change accepted, then deleted on the server goes",
       R"([{"id":1}])",
       R"([{"id":28,"uuid":"g","nom":"A","local":true},{"id":1}])",
       {},
       R"([{"id":1}])"},
      {"one whose change still waits stays",
       R"([{"id":1}])",
       R"([{"id":28,"uuid":"g","nom":"A","local":true},{"id":1}])",
       {{"eleve", "UPDATE", R"({"id":28,"uuid":"g","nom":"B"})"}},
       R"([{"id":28,"uuid":"g","nom":"B","local":true},{"id":1}])"},
      {"a waiting DELETE of a record already gone changes nothing",
       R"([{"id":1}])",
       "[]",
       {{"eleve", "DELETE", R"({"id":5})"}},
       R"([{"id":1}])"},
  };
  for (const auto& c : cases) {
    const auto merged = mergeList(arr(c.downloaded), arr(c.current), c.rows, "eleve");
    // Parsing the expected text and serializing it again removes the line breaks of the raw
    // literals; key order still counts.
    EXPECT_EQ(json::serialize(merged), json::serialize(arr(c.expected))) << c.name;
  }
}

// A payment made offline for a student made offline: the push accepts the student (the id remap
// points the payment at 56) and refuses the payment, whose row keeps the device's ids. A later
// download lays the row over the payment again: it must still name the student by 56.
TEST(Merge, AWaitingRowKeepsTheServerIdItsStudentWasGiven) {
  // Only eleve_id is held back from the row; montant is still laid. A server id written as text,
  // "56", counts as one and stays text.
  const struct {
    const char* entityType;
    const char* current;
    const char* row;
    const char* expected;
  } cases[] = {
      {"paiement", R"([{"id":1700000000009,"uuid":"p","eleve_id":56,"local":true}])",
       R"({"id":1700000000009,"uuid":"p","eleve_id":1700000000001,"montant":5})",
       R"([{"id":1700000000009,"uuid":"p","eleve_id":56,"local":true,"montant":5}])"},
      {"presence", R"([{"id":1700000000009,"uuid":"p","eleve_id":"56","local":true}])",
       R"({"id":1700000000009,"uuid":"p","eleve_id":1700000000001})",
       R"([{"id":1700000000009,"uuid":"p","eleve_id":"56","local":true}])"},
      // Local on both sides, or a server id in the row: the row's id is the one to keep.
      {"paiement", R"([{"id":1700000000009,"uuid":"p","eleve_id":1700000000002,"local":true}])",
       R"({"id":1700000000009,"uuid":"p","eleve_id":1700000000001})",
       R"([{"id":1700000000009,"uuid":"p","eleve_id":1700000000001,"local":true}])"},
      {"paiement", R"([{"id":1700000000009,"uuid":"p","eleve_id":56,"local":true}])",
       R"({"id":1700000000009,"uuid":"p","eleve_id":57})",
       R"([{"id":1700000000009,"uuid":"p","eleve_id":57,"local":true}])"},
  };
  for (const auto& c : cases) {
    const std::vector<WaitingChange> rows{{c.entityType, "CREATE", c.row}};
    // With an empty download, the current record stays because of its device-sized id, and the row
    // then finds it by uuid and id.
    const auto merged = mergeList(json::array(), arr(c.current), rows, c.entityType);
    EXPECT_EQ(json::serialize(merged), json::serialize(arr(c.expected))) << c.entityType << c.row;
  }
}

TEST(Merge, MoreThanTwoHundredWaitingRowsAreAllLaid) {
  std::vector<WaitingChange> rows;
  // The ids run from 1700000000000 to 1700000000249 without repeats. Rows sharing an id would be
  // laid on one record and the final count would fall short.
  for (int i = 0; i < 250; ++i)
    rows.push_back({"paiement", "CREATE", "{\"id\":" + std::to_string(1700000000000LL + i) + "}"});
  const auto merged = mergeList(json::array{}, json::array{}, rows, "paiement");
  EXPECT_EQ(merged.size(), 250u);
}

TEST(Merge, CatalogMergesNineListsAndKeepsTheRest) {
  // The nine merged lists are all present, most of them empty: an empty list is accepted, a
  // missing one is an error. sections and school_settings are not merged.
  auto downloaded = obj(R"({"sections":[{"id":1}],"students":[],"payments":[],"expenses":[],
    "presences":[],"fee_configs":[],"stocks":[],"teachers":[],"horaires":[],"staff_presences":[],
    "school_settings":{"indices_enabled":false}})");
  // The current catalog may lack lists, as on a device that holds little yet. Its section 2 must
  // not survive, since sections come from the download alone.
  const auto current =
      obj(R"({"sections":[{"id":2}],"expenses":[{"id":1700000000001,"local":true}]})");
  // The row's type is the singular stock, and mergeCatalog has to lay it on the list named stocks.
  const std::vector<WaitingChange> rows = {{"stock", "CREATE", R"({"id":1700000000009})"}};
  auto merged = mergeCatalog(downloaded, current, rows);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->at("sections"), arr(R"([{"id":1}])"));
  EXPECT_EQ(merged->at("expenses"), arr(R"([{"id":1700000000001,"local":true}])"));
  EXPECT_EQ(merged->at("stocks"), arr(R"([{"id":1700000000009,"local":true}])"));
  EXPECT_EQ(merged->at("school_settings"), obj(R"({"indices_enabled":false})"));

  // Without horaires the whole merge is refused, and the error names the list, so a truncated
  // download cannot pass for a school with no such records.
  downloaded.erase("horaires");
  const auto incomplete = mergeCatalog(downloaded, current, rows);
  ASSERT_TRUE(incomplete.has_error());
  EXPECT_NE(incomplete.error().message.find("horaires"), std::string::npos);
}

}  // namespace
}  // namespace orp::sync
