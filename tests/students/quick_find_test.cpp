#include "students/quick_find.hpp"

#include "core/json_fields.hpp"
#include "store/list_edits.hpp"
#include "students/card_scan.hpp"
#include "students/qr_frame.hpp"
#include "support/async_test.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <fstream>
#include <functional>

namespace orp::students {
namespace {

// Student 5's code begins with student 3's whole code, and 5 comes first in the catalog.
const char* kSchool = R"({
  "students":[
    {"id":1,"nom":"KASONGO","postnom":"MBOMBO","prenom":"ANGÈLE","code":"EL000097",
     "famille_code":"FAM-00012","tuteur_telephone":"+243 81 234 5678","classe":"6e A"},
    {"id":2,"nom":"Mukendi","postnom":"Banza","prenom":"Élodie","code":"EL000098",
     "tuteur_telephone":"+243 99 111 2222"},
    {"id":5,"nom":"Lukusa","prenom":"Jean","code":"EL0001000"},
    {"id":3,"nom":"Kasongo","postnom":"Ilunga","prenom":"Patrick","code":"EL000100"},
    {"id":4,"nom":"Ngalula","prenom":"Rachel","code":"el000098"},
    {"id":6,"nom":"Ongala","prenom":"Jo"}],
  "payments":[
    {"id":50,"eleve_id":1,"reference":"REC-25-000123"},
    {"id":51,"eleve_id":99,"reference":"REC-25-000124"},
    {"id":52,"eleve_id":"3","reference":"REC-26-000123"}]})";

// "s1" for student 1, "p50" for the receipt of payment 50.
std::vector<std::string> namesOf(const std::vector<QuickFindHit>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits)
    out.push_back(hit.payment ? "p" + fields::text(hit.payment->if_contains("id"))
                              : "s" + fields::text(hit.student->if_contains("id")));
  return out;
}

TEST(QuickFind, MatchesNamesCodesPhonesAndReferences) {
  const auto catalog = json::parse(kSchool).as_object();
  const QuickFindIndex index(catalog);
  using V = std::vector<std::string>;
  const struct {
    const char* query;
    bool payments;
    V found;
  } cases[] = {
      {"angèle", false, {"s1"}},               // Latin letters fold with their accents
      {"  élodie ", false, {"s2"}},            // blanks around are ignored
      {"mbombo kasongo", false, {"s1"}},       // any word order
      {"pat KAS", false, {"s3"}},              // word beginnings, any case
      {"kasongo", false, {"s1", "s3"}},        // catalog order
      {"songo", false, {"s1", "s3"}},          // inside a word
      {"ong", false, {"s6", "s1", "s3"}},      // word beginnings rank first
      {"EL000100", false, {"s3", "s5"}},       // the whole code first
      {"el00009", false, {"s1", "s2", "s4"}},  // part of a code
      {"fam-00012", false, {"s1"}},            // family code
      {"0812345678", false, {"s1"}},           // national form of +243 81 234 5678
      {"+243 99 111", false, {"s2"}},          // digits of the phone, blanks and signs aside
      {"234-5678", false, {"s1"}},
      {"234", false, {}},                // too few digits for a phone
      {"REC-25-000123", true, {"p50"}},  // the whole reference
      {"rec-25-000123", false, {}},      // receipts only for who may open them
      {"000123", true, {"p50", "p52"}},  // part of references
      {"REC-25-000124", true, {}},       // its student is gone
      {"kasongo mbuyi", false, {}},
      {"", true, {}},
      {"   ", true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(namesOf(index.find(c.query, c.payments)), c.found) << "« " << c.query << " »";
}

TEST(QuickFind, AtMostTheLimitAndCodesFoundWhole) {
  json::array students;
  for (int i = 1; i <= 12; ++i)
    students.push_back(
        json::object{{"id", i}, {"nom", "Banza"}, {"code", "B-" + std::to_string(i)}});
  students.push_back(json::object{{"id", 13}, {"nom", "Kavira"}, {"code", "B-1"}});
  const json::object catalog{{"students", students}};
  const QuickFindIndex index(catalog);
  EXPECT_EQ(index.find("banza", false).size(), kQuickFindLimit);
  EXPECT_EQ(index.find("banza", false, 3).size(), 3u);
  EXPECT_EQ(index.byCode("b-2").size(), 1u);    // letter case aside
  EXPECT_EQ(index.byCode(" B-1 ").size(), 2u);  // two students carry it
  EXPECT_TRUE(index.byCode("B-").empty());      // never a part of a code
  EXPECT_TRUE(index.byCode("").empty());
}

// The store's edits reach the index as they are made: a record added first and a student changed
// in place are followed, and the index then finds what an index built afresh finds; an edit that
// moves other records' places is refused, so that the index is built again.
TEST(QuickFind, FollowsWhatIsAddedFirstAndStudentsChangedInPlace) {
  auto catalog = json::parse(kSchool).as_object();
  catalog["expenses"] = json::array();
  QuickFindIndex index(catalog);
  std::vector<bool> followed;
  store::ListEdits edits(catalog, [&](const store::CatalogEdit& edit) {
    followed.push_back(index.apply(edit, catalog));
  });
  edits.insert("payments", 0, json::parse(R"({"id":53,"eleve_id":3,"reference":"REC-26-000999"})"));
  edits.replace("students", 3,
                json::parse(R"({"id":3,"nom":"Kasongo","prenom":"Paul","code":"EL000100",
                                              "tuteur_telephone":"0977000111"})"));
  edits.insert("students", 0,
               json::parse(R"({"id":7,"nom":"Kasongo","prenom":"Zoé","code":"EL000700"})"));
  edits.insert("payments", 0, json::parse(R"({"id":54,"eleve_id":7,"reference":"REC-26-000777"})"));
  edits.insert("expenses", 0, json::parse(R"({"id":1,"motif":"Craie"})"));
  // The server's id for the payment recorded here: its receipt stays what it was.
  edits.replace("payments", 0,
                json::parse(R"({"id":900,"eleve_id":7,"reference":"REC-26-000777"})"));
  EXPECT_EQ(followed, std::vector<bool>(6, true));
  const QuickFindIndex fresh(catalog);
  for (const char* query :
       {"kasongo", "patrick", "paul", "0977000111", "el000", "REC-26", "000777", "el000700"})
    EXPECT_EQ(namesOf(index.find(query, true)), namesOf(fresh.find(query, true))) << query;
  // A number stored in national form is found typed in international form.
  for (const char* query : {"+243 977 000 111", "243977000111", "977000111"})
    EXPECT_EQ(namesOf(index.find(query, false)), (std::vector<std::string>{"s3"})) << query;
  EXPECT_EQ(namesOf(index.find("kasongo", false)), (std::vector<std::string>{"s7", "s1", "s3"}));
  EXPECT_EQ(namesOf(index.find("rec-26", true)), (std::vector<std::string>{"p900", "p53", "p52"}));
  EXPECT_EQ(index.byCode("EL000700").size(), 1u);

  const struct {
    const char* edit;
    std::function<void(store::ListEdits&)> make;
  } refused[] = {
      {"a student given another id",
       [](auto& e) { e.replace("students", 1, json::parse(R"({"id":70,"nom":"Kasongo"})")); }},
      {"a student taken out", [](auto& e) { e.erase("students", 2); }},
      {"a student put in the middle",
       [](auto& e) { e.insert("students", 2, json::parse(R"({"id":8,"nom":"Banza"})")); }},
      {"a payment given another reference",
       [](auto& e) {
         e.replace("payments", 0, json::parse(R"({"id":50,"eleve_id":1,"reference":"R"})"));
       }},
      {"a payment given another student",
       [](auto& e) {
         e.replace("payments", 0,
                   json::parse(R"({"id":50,"eleve_id":2,"reference":"REC-25-000123"})"));
       }},
      {"a payment taken out", [](auto& e) { e.erase("payments", 0); }},
  };
  for (const auto& step : refused) {
    auto other = json::parse(kSchool).as_object();
    QuickFindIndex kept(other);
    followed.clear();
    store::ListEdits one(other, [&](const store::CatalogEdit& edit) {
      followed.push_back(kept.apply(edit, other));
    });
    step.make(one);
    EXPECT_EQ(followed, std::vector<bool>{false}) << step.edit;
  }
}

// A receipt whose student was missing when the index was built is offered once the student is
// added: the index is built again for it.
TEST(QuickFind, AStudentWhoseReceiptsWerePassedOverIsNotFollowed) {
  auto catalog = json::parse(kSchool).as_object();
  QuickFindIndex index(catalog);
  std::vector<bool> followed;
  store::ListEdits edits(catalog, [&](const store::CatalogEdit& edit) {
    followed.push_back(index.apply(edit, catalog));
  });
  edits.insert("students", 0, json::parse(R"({"id":99,"nom":"Tshala","code":"EL000099"})"));
  EXPECT_EQ(followed, std::vector<bool>{false});
  EXPECT_EQ(namesOf(QuickFindIndex(catalog).find("REC-25-000124", true)),
            std::vector<std::string>{"p51"});
}

TEST(CardScan, TheProjectsQrCodeReadsBackAndAnImageWithoutOneReadsNothing) {
  for (const char* code : {"EL000097", "LOC-1734000000000", "Élève 12/B"}) {
    const auto frame = testing::qrFrame(code);
    ASSERT_TRUE(frame);
    EXPECT_EQ(readQrCode(*frame), std::optional<std::string>(code));
  }
  web::CameraFrame blank{320, 240, std::string(320 * 240, '\x80')};
  EXPECT_EQ(readQrCode(blank), std::nullopt);
  web::CameraFrame stripes{320, 240, {}};
  for (int i = 0; i < 320 * 240; ++i) stripes.pixels += (i / 7) % 2 ? '\0' : '\xff';
  EXPECT_EQ(readQrCode(stripes), std::nullopt);
  auto cut = *testing::qrFrame("EL000097");
  cut.pixels.pop_back();  // not the size it claims
  EXPECT_EQ(readQrCode(cut), std::nullopt);
}

TEST(CardScan, PgmFilesStandForFrames) {
  orp::testing::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  const auto frame =
      readPgmFile(write("ok.pgm", "P5\n# a comment\n3 2\n255\n" + std::string("abcdef")));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 3);
  EXPECT_EQ(frame->height, 2);
  EXPECT_EQ(frame->pixels, "abcdef");
  const std::string bads[] = {"P6\n3 2\n255\nabcdefabcdefabcdef", "P5\n3 2\n65535\nabcdef",
                              "P5\n3 2\n255\nabc", "P5\n641 1\n255\n" + std::string(641, 'a')};
  for (const auto& bad : bads)
    EXPECT_FALSE(readPgmFile(write("bad.pgm", bad))) << bad.substr(0, 12);
  EXPECT_FALSE(readPgmFile(dir.path() / "missing.pgm"));
}

}  // namespace
}  // namespace orp::students
