/*
 * Works out who still owes money for one fee configuration and checks the result as rows, totals,
 * spreadsheet, paged screen and printed document. Both tests parse the same small school, build an
 * OwedIndex from it and pass catalog, index and filters to buildOwedList. The list that comes back
 * feeds owedSheets, writeOwedView and owedDocument, so these outputs share one calculation.
 * Changes to the catalog have to be made before the index is built from it.
 */
#include "cashier/outstanding.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::cashier {
namespace {

// Throws on malformed JSON or on anything but an object, so a typing mistake in the test data
// stops the test at once.
json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

// MINERVAL: 240 000 FC for 6e A, 200 000 FC for the rest of Primaire; an inactive UNIFORME.
const char* kSchool = R"({
  "fees":[{"id":1,"intitule":"MINERVAL"},{"id":3,"intitule":"UNIFORME"}],
  "fee_configs":[
    {"id":10,"frais_id":1,"intitule":"MINERVAL","section":"Primaire","classe":"6e A","montant":240000,"devise":"FC"},
    {"id":15,"frais_id":1,"intitule":"MINERVAL","section":"Primaire","classe":"","montant":200000,"devise":"FC"},
    {"id":12,"frais_id":3,"intitule":"UNIFORME","section":"","classe":"","montant":45000,"is_active":false}],
  "students":[
    {"id":57,"nom":"Kasongo","prenom":"Jean","code":"EL-57","classe":"6e A","classe_id":61,"section":"Primaire","section_id":2},
    {"id":58,"nom":"Ilunga","prenom":"Marie","code":"EL-58","classe":"6e A","classe_id":61,"section":"Primaire","section_id":2},
    {"id":59,"nom":"Banza","prenom":"Paul","code":"EL-59","classe":"5e B","classe_id":52,"section":"Primaire","section_id":2},
    {"id":60,"nom":"Mbuyi","prenom":"Anne","code":"EL-60","classe":"1re M","classe_id":11,"section":"Maternelle","section_id":1}],
  "payments":[
    {"id":1,"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":10,"montant":960000,"devise":"FC"},
    {"id":2,"eleve_id":59,"frais":"MINERVAL","frais_ecole_id":15,"montant":50000,"devise":"FC"}],
  "school_settings":{"social_cases_enabled":false}})";

// Every student the configuration decides the fee of, whether they paid or not; a class whose
// own amount replaces the section's is listed under its own configuration only.
TEST(Outstanding, EveryStudentOfTheConfigurationWithTheirBalance) {
  const auto catalog = parse(kSchool);
  const OwedIndex index(catalog);
  // In the first case two pupils of 6e A owe 240 000 each, 480 000 in all. Jean paid 960 000 and
  // Marie nothing, yet 240 000 is still outstanding: his surplus does not reduce her debt. In the
  // second, Paul owes 200 000 less 50 000; the 6e A pupils are left out although their section is
  // Primaire. The filters take ids as text: class 52 is 5e B, which configuration 10 does not
  // cover, and section 1 is Maternelle, outside configuration 15. Amounts are grouped with U+202F,
  // not a plain space.
  const struct {
    const char* name;
    OwedFilters filters;
    std::vector<std::string> codes;
    const char* due;
    const char* paid;
    const char* outstanding;
    std::size_t withoutPayment;
  } cases[] = {
      {"class amount",
       {.config = "10"},
       {"EL-58", "EL-57"},
       "480\u202f000 FC",
       "960\u202f000 FC",
       "240\u202f000 FC",
       1},
      {"section amount",
       {.config = "15"},
       {"EL-59"},
       "200\u202f000 FC",
       "50\u202f000 FC",
       "150\u202f000 FC",
       0},
      {"class filter", {.config = "10", .classe = "52"}, {}, "0 FC", "0 FC", "0 FC", 0},
      {"section filter", {.config = "15", .section = "1"}, {}, "0 FC", "0 FC", "0 FC", 0},
      {"no configuration", {}, {}, "0 FC", "0 FC", "0 FC", 0},
      {"inactive configuration", {.config = "12"}, {}, "0 FC", "0 FC", "0 FC", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = buildOwedList(catalog, index, c.filters);
    std::vector<std::string> codes;
    for (const auto& row : list.rows) codes.emplace_back(row.code);
    // Compares the codes in sequence, so the order of the rows is checked along with who is
    // listed.
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(list.due.text("FC"), c.due);
    EXPECT_EQ(list.paid.text("FC"), c.paid);
    EXPECT_EQ(list.outstanding.text("FC"), c.outstanding);
    EXPECT_EQ(list.withoutPayment, c.withoutPayment);
  }
  const auto list = buildOwedList(catalog, index, {.config = "10"});
  // Stops the test before the rows are indexed. As in the first case, row 0 is Marie and row 1 is
  // Jean.
  ASSERT_EQ(list.rows.size(), 2u);
  // 960 000 paid less 240 000 due.
  EXPECT_EQ(list.rows[1].overpaid, 720000);
  EXPECT_EQ(list.rows[1].status, "Soldé");
  EXPECT_EQ(list.rows[0].status, "Impayé");
  EXPECT_EQ(list.overpaid.text("FC"), "720\u202f000 FC");

  // Its spreadsheet: one row a student, amounts as numbers in the configuration's currency.
  const auto sheets = owedSheets(list);
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_EQ(sheets[0].rows.size(), 2u);
  EXPECT_EQ(sheets[0].columns[3].currency, "FC");
  EXPECT_EQ(sheets[0].rows[1][1].textValue, "EL-57");
  // Jean's surplus again, held as a number and not as formatted text; the row order is that of the
  // list.
  EXPECT_EQ(sheets[0].rows[1][6].numberValue, 720000);
  EXPECT_EQ(sheets[0].rows[0][5].numberValue, 240000);
}

// Fifty rows a page on screen; the print holds every row and the totals.
TEST(Outstanding, PagesOfFiftyOnScreenEveryRowOnPaper) {
  auto catalog = parse(kSchool);
  auto& students = catalog["students"].as_array();
  for (int id = 100; id < 220; ++id)
    students.push_back(parse(R"({"nom":"Eleve","classe":"6e A","section":"Primaire"})"));
  // Skips the four original students and gives the 120 added ones distinct ids and codes: index 4
  // gets id 100 and C1004, index 123 gets id 219 and C1123.
  for (std::size_t i = 4; i < students.size(); ++i) {
    auto& s = students[i].as_object();
    s["id"] = 96 + static_cast<int>(i);
    s["code"] = "C" + std::to_string(1000 + i);
  }
  // Built after the students are added and numbered, so that it covers them.
  const OwedIndex index(catalog);
  const auto list = buildOwedList(catalog, index, {.config = "10"});
  // The 120 added students plus Jean and Marie, all in 6e A.
  ASSERT_EQ(list.rows.size(), 122u);
  // 122 rows fill two pages of 50 and leave 22 for the third. Page 9 lies past the end and shows
  // the last page instead of an empty one.
  const struct {
    long long page;
    std::size_t rows;
    const char* range;
  } pages[] = {{1, 50, "122 élève(s) · 1–50 affichés"},
               {3, 22, "122 élève(s) · 101–122 affichés"},
               {9, 22, "122 élève(s) · 101–122 affichés"}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    web::Html h;
    writeOwedView(h, list, p.page);
    const auto html = h.str();
    std::size_t rows = 0;
    // Counts rows by the prefix of their id attribute, resuming one character past each match so
    // that the search moves on.
    for (auto at = html.find("<tr id=\"owed-row-"); at != std::string::npos;
         at = html.find("<tr id=\"owed-row-", at + 1))
      ++rows;
    EXPECT_EQ(rows, p.rows);
    EXPECT_NE(html.find(p.range), std::string::npos);
    EXPECT_NE(html.find("id=\"owed-pagination\""), std::string::npos);
  }
  // The print takes the same list but no page number. Jean has paid in full, so 121 students still
  // owe 240 000 each, which makes 29 040 000.
  const auto document =
      owedDocument(list, {.school = "Complexe", .year = "2025-2026", .scope = "Primaire"}).str();
  EXPECT_NE(document.find("Qui doit encore ? — MINERVAL · 240\u202f000 FC · 6e A"),
            std::string::npos);
  EXPECT_NE(document.find("C1123"), std::string::npos);  // on the third page on screen
  EXPECT_NE(document.find("29\u202f280\u202f000 FC"), std::string::npos);  // 122 × 240 000
  EXPECT_NE(document.find("29\u202f040\u202f000 FC"), std::string::npos);  // still to collect
}

}  // namespace
}  // namespace orp::cashier
