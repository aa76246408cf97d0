/*
 * Checks the list of students who paid a fee, with what each has paid and still owes, the overall
 * total and the search by payment reference. Each test builds a CollectionsIndex from a catalog
 * and passes both to buildCollections with a set of filters. The index is built after the last
 * change to the catalog, so the two agree. The last test also renders the page for a school with
 * no fee types.
 */
#include "cashier/collections_screen.hpp"
#include "core/json_fields.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::cashier {
namespace {

// Throws on malformed text or when the top level is not an object, so a mistyped catalog fails its
// test at once.
json::object parse(std::string_view text) {
  return json::parse(text).as_object();
}

// Payment REC-GONE belongs to student 99, who is not among the students, and TRANSPORT has no
// entry in `fee_configs`. Several cases below rest on these two gaps.
const char* kSchool = R"({
  "fees":[{"id":1,"intitule":"MINERVAL"},{"id":2,"intitule":"TRANSPORT"}],
  "fee_configs":[{"id":10,"frais_id":1,"intitule":"MINERVAL","montant":100000,"devise":"FC"}],
  "students":[{"id":57,"nom":"Kasongo","prenom":"ANGÈLE","code":"EL-57"},
              {"id":58,"nom":"Mwamba","code":"EL-58"}],
  "payments":[
    {"eleve_id":57,"frais":"MINERVAL","montant":30000,"date":"2026-03-10T09:00:00Z","reference":"LOC1234567"},
    {"eleve_id":57,"frais":"MINERVAL","montant":50000,"date":"2026-01-05T09:00:00Z","reference":"REC-1"},
    {"eleve_id":99,"frais":"MINERVAL","montant":7000,"date":"2026-03-11T09:00:00Z","reference":"REC-GONE"},
    {"eleve_id":58,"frais":"TRANSPORT","montant":20,"devise":"USD","date":"2026-03-12T09:00:00Z","reference":"REC-2"}]})";

// With no fee chosen the first one, MINERVAL, applies: Kasongo paid 30000 + 50000 = 80000 of
// 100000 and owes 20000. A date range narrows what was paid but not what is owed, so March shows
// 30000 paid and still 20000 left.
TEST(Collections, LinesFiguresAndReferenceMatches) {
  const auto catalog = parse(kSchool);
  const CollectionsIndex index(catalog);
  const struct {
    const char* name;
    // Given by position: fee, start date, end date, search text. An unset fee means the default
    // one, and an empty date leaves that end of the range open.
    CollectionsFilters filters;
    std::vector<std::string> lines;  // "id paid remaining currency"
    // Payments whose reference matches the search. They are found without regard to case or outer
    // spaces, and even when the student is gone: " rec-gone " gives no line and a total of 0, but
    // one match.
    std::size_t references;
    // Thousands are separated by a narrow no-break space (U+202F), so an ordinary space here would
    // not match.
    const char* total;
    const char* period;
  } cases[] = {
      {"whole year", {}, {"57 80000 20000 FC"}, 0, "80\u202f000 FC", "Année active"},
      {"March only",
       {std::nullopt, "2026-03-01", "2026-03-31", ""},
       {"57 30000 20000 FC"},
       0,
       "30\u202f000 FC",
       "2026-03-01 → 2026-03-31"},
      {"from a start date",
       {std::nullopt, "2026-03-01", "", ""},
       {"57 30000 20000 FC"},
       0,
       "30\u202f000 FC",
       "2026-03-01 → …"},
      {"vanished student by reference",
       {std::nullopt, "", "", " rec-gone "},
       {},
       1,
       "0 FC",
       "Année active"},
      {"reference of a known student",
       {std::nullopt, "", "", "loc123"},
       {"57 30000 20000 FC"},
       1,
       "30\u202f000 FC",
       "Année active"},
      {"name search",
       {std::nullopt, "", "", "KASONGO"},
       {"57 80000 20000 FC"},
       0,
       "80\u202f000 FC",
       "Année active"},
      {"accented name in another case",
       {std::nullopt, "", "", "angèle"},
       {"57 80000 20000 FC"},
       0,
       "80\u202f000 FC",
       "Année active"},
      {"another fee without configuration",
       {"TRANSPORT", "", "", ""},
       {"58 20 0 USD"},
       0,
       "20 USD",
       "Année active"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = buildCollections(catalog, index, c.filters);
    std::vector<std::string> lines;
    // Amounts are cut to whole numbers for the comparison, which loses nothing with the whole
    // amounts of this catalog.
    for (const auto& l : out.lines)
      lines.push_back(std::to_string(l.student->at("id").as_int64()) + " " +
                      std::to_string(static_cast<long>(l.paid)) + " " +
                      std::to_string(static_cast<long>(l.remaining)) + " " + l.currency);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(out.referenceMatches.size(), c.references);
    EXPECT_EQ(out.total.text(out.figuresCurrency), c.total);
    EXPECT_EQ(out.periodText, c.period);
  }
}

// A fee configured in dollars is paid in dollars, as on the student's payment page: a payment
// stored in francs was added to it, shown as "200 000 USD" paid and "0 USD" left.
TEST(Collections, APaymentInAnotherCurrencyIsNotTheFees) {
  const auto catalog = parse(R"({"fees":[{"id":1,"intitule":"MINERVAL"}],
    "fee_configs":[{"id":10,"frais_id":1,"intitule":"MINERVAL","montant":100,"devise":"USD"}],
    "students":[{"id":57,"nom":"Kasongo"},{"id":58,"nom":"Mwamba"}],
    "payments":[
      {"eleve_id":57,"frais":"MINERVAL","frais_ecole_id":10,"montant":200000,"devise":"FC"},
      {"eleve_id":58,"frais":"MINERVAL","frais_ecole_id":10,"montant":200000,"devise":"FC"},
      {"eleve_id":58,"frais":"MINERVAL","frais_ecole_id":10,"montant":40,"devise":"USD"},
      {"eleve_id":58,"frais":"MINERVAL","montant":10}]})");
  const CollectionsIndex index(catalog);
  const auto out = buildCollections(catalog, index, {});
  // The lines are read by position next, so the test must stop here if one is absent.
  ASSERT_EQ(out.lines.size(), 2u);  // Kasongo is listed, having paid nothing in dollars
  EXPECT_DOUBLE_EQ(out.lines[0].paid, 0);
  EXPECT_DOUBLE_EQ(out.lines[0].remaining, 100);
  EXPECT_EQ(fields::text(*out.lines[1].student, "id"), "58");
  // 40 in dollars plus the 10 that names no currency, which is taken to be in the fee's own. The
  // 200000 francs stay out, leaving 100 - 50 = 50 due.
  EXPECT_DOUBLE_EQ(out.lines[1].paid, 50);
  EXPECT_DOUBLE_EQ(out.lines[1].remaining, 50);
  // The francs are still counted, in francs.
  EXPECT_EQ(out.total.text(out.figuresCurrency), "400\u202f000 FC · 50 USD");
}

// With no fee types, payments of all fees add up per student: Mwamba has 20 for TRANSPORT plus 25
// payments of 1, hence 45. Student 99 still gets no line.
TEST(Collections, NoFeeTypeCountsEveryPaymentAndReferencesStopAtTwenty) {
  auto catalog = parse(kSchool);
  catalog["fees"] = json::array();
  auto& payments = catalog["payments"].as_array();
  for (int i = 0; i < 25; ++i)
    payments.push_back(parse(R"({"eleve_id":58,"frais":"X","montant":1,"reference":"REC-9"})"));
  const CollectionsIndex index(catalog);
  const auto all = buildCollections(catalog, index, {});
  EXPECT_EQ(all.feeLabel, "");
  ASSERT_EQ(all.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(all.lines[0].paid, 80000);
  EXPECT_DOUBLE_EQ(all.lines[1].paid, 45);
  // All 25 added payments carry this reference, but the list of matches is cut at 20.
  EXPECT_EQ(
      buildCollections(catalog, index, {std::nullopt, "", "", "rec-9"}).referenceMatches.size(),
      20u);

  const auto html = renderCollections(catalog, index, {}).str();
  EXPECT_NE(html.find("Élèves ayant payé"), std::string::npos);
  EXPECT_NE(html.find("Type :</span> Aucun"), std::string::npos);
}

}  // namespace
}  // namespace orp::cashier
