/*
 * Pins down the rules behind the results screens without any screen, session or server: how a
 * place is written, which colours pass, which filters are offered and what query a filter state
 * becomes. Most tests walk a local table of cases and print the failing case's input, so a new
 * rule is usually one more row. The filter tests share one constant catalog and copy it before
 * changing it, so no edit leaks from one test to another. Expected texts are compared exactly,
 * accents included.
 */
#include "results/result_rules.hpp"

#include "api/query.hpp"
#include "format/numbers.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::results {
namespace {

namespace json = boost::json;

// The two forms differ: place 2 reads "2ème" in the table but "2e" in the detail, and without
// notes the table shows the badge while the detail still gives "5e" for 5. The place may come as a
// number or as numeric text; null, empty text and the fraction 1.5 count as no place.
TEST(ResultRules, PlacesInTheTableAndInTheDetail) {
  const struct {
    const char* place;  // JSON
    bool hasNotes;
    const char* table;  // number + suffix, or "N/A" for the badge
    const char* detail;
  } cases[] = {
      {"1", true, "1er", "1er"},     {"2", true, "2ème", "2e"},       {"3", true, "3ème", "3e"},
      {"\"1\"", true, "1er", "1er"}, {"\"N/A\"", true, "N/A", "N/A"}, {"null", true, "N/A", "N/A"},
      {"5", false, "N/A", "5e"},     {"\"\"", true, "N/A", "N/A"},    {"1.5", true, "N/A", "N/A"},
  };
  for (const auto& c : cases) {
    const auto place = json::parse(c.place);
    const auto table = tablePlace(&place, c.hasNotes);
    // An empty optional means the badge, so it is turned into "N/A" here to share one column of
    // expectations.
    EXPECT_EQ(table ? table->number + std::string(table->suffix) : "N/A", c.table) << c.place;
    EXPECT_EQ(detailPlace(&place), c.detail) << c.place;
  }
  // A result without a place field passes a null pointer, which must read like a JSON null.
  EXPECT_EQ(detailPlace(nullptr), "N/A");
}

// The whole text must match, not just its start: "#fff;background:url(x)" begins with a valid
// colour but would carry a second declaration into a style attribute.
TEST(ResultRules, ColourIsHashAndThreeOrSixHexDigits) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"#fff", true},    {"#1A2b3C", true},
      {"#ffff", false},  {"fff", false},
      {"#ggg", false},   {"", false},
      {"#12345", false}, {"#1234567", false},
      {"red", false},    {"#fff;background:url(x)", false},
      {"#fff\"", false}, {"url(#a)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isColorHex(c.text), c.accepted) << c.text;
}

// Class 20 holds its section as the text "2" while the section's id is a number, and only section
// 4 has an option. The empty settings leave indices_enabled unset, which counts as enabled.
const json::object kCatalog = json::parse(R"({
  "sections":[{"id":1,"section":"Maternelle"},{"id":2,"section":"Primaire"},
              {"id":3,"section":"Secondaire"},{"id":4,"section":"Humanités"}],
  "classes":[{"id":10,"classe":"1ère","section_id":1},{"id":20,"classe":"6e","section_id":"2"}],
  "options":[{"id":7,"option":"Scientifique","section_id":4}],
  "indices":[{"id":1,"indice":"A"}],
  "school_settings":{}})")
                                  .as_object();

TEST(ResultRules, WhichFilterFieldsExist) {
  // The index field needs both a setting that is not off and at least one index; each of these two
  // copies takes away one of the two.
  auto noIndices = kCatalog;
  noIndices["school_settings"] = json::object{{"indices_enabled", false}};
  auto emptyIndices = kCatalog;
  emptyIndices["indices"] = json::array();
  const struct {
    const json::object* catalog;
    const char* section;
    bool nursery;
    bool option, index, period;
    const char* caption;
  } cases[] = {
      {&kCatalog, "", false, false, true, true, "Semestre"},
      {&kCatalog, "4", false, true, true, true, "Semestre"},
      // Section 3 has options by its id, but none in the catalog: no field.
      {&kCatalog, "3", false, false, true, true, "Semestre"},
      {&kCatalog, "2", false, false, true, true, "Semestre"},
      {&kCatalog, "1", true, false, true, false, "Trimestre"},
      {&noIndices, "2", false, false, false, true, "Semestre"},
      {&emptyIndices, "2", false, false, false, true, "Semestre"},
  };
  for (const auto& c : cases) {
    const auto f = filterFields(*c.catalog, ResultFilters{.section = c.section}, c.nursery);
    EXPECT_EQ(f.option, c.option) << c.section;
    EXPECT_EQ(f.index, c.index) << c.section;
    EXPECT_EQ(f.period, c.period) << c.section;
    EXPECT_EQ(f.semesterCaption, c.caption) << c.section;
  }
  EXPECT_EQ(classesOfSection(kCatalog, "2").size(), 1u);  // ids compared as text
  EXPECT_TRUE(classesOfSection(kCatalog, "").empty());
  // With four sections there is nothing to preselect; a lone section gives its numeric id back as
  // text.
  EXPECT_EQ(singleSectionId(kCatalog), "");
  EXPECT_EQ(singleSectionId(json::parse(R"({"sections":[{"id":5}]})").as_object()), "5");
}

TEST(ResultRules, NurseryTableHasQualificationColourAndMaxOf48) {
  const std::vector<std::string_view> nursery = {"Rang",    "Élève",       "Sexe",
                                                 "Total",   "Max (/48)",   "Qualification",
                                                 "Couleur", "Pourcentage", "Actions"};
  const std::vector<std::string_view> other = {"Rang",         "Élève",       "Sexe",   "Total",
                                               "Max Possible", "Pourcentage", "Actions"};
  // Vector equality also checks the order, so moving a column fails here.
  EXPECT_EQ(tableColumns(true), nursery);
  EXPECT_EQ(tableColumns(false), other);
}

TEST(ResultRules, QueryOfEachFilterState) {
  const struct {
    ResultFilters filters;
    const char* year;
    const char* query;
  } cases[] = {
      {{}, "2", "?year_id=2"},
      {{.section = "3"}, "2", "?year_id=2&section_id=3"},
      {{.search = "   "}, "2", "?year_id=2"},
      {{.search = " jean paul ", .section = "4", .option = "7", .classe = "40"},
       "2",
       "?year_id=2&section_id=4&option_id=7&classe_id=40&search=jean+paul"},
      {{.section = "1", .classe = "10", .index = "1", .semester = "2", .period = "5"},
       "2",
       "?year_id=2&section_id=1&classe_id=10&indice_id=1&semestre_id=2&periode_id=5"},
      {{.search = "é&x=1"}, "", "?search=%C3%A9%26x%3D1"},
  };
  // Empty filters leave no parameter, a search of blanks counts as empty, and the year goes first
  // when there is one. The search is trimmed and encoded, so its "&" and "=" cannot start a
  // parameter of their own.
  for (const auto& c : cases)
    EXPECT_EQ(api::buildResultQuery(resultQuery(c.filters, c.year)), c.query) << c.query;
}

TEST(ResultRules, NamesAndTheThermalCut) {
  const auto result = json::parse(R"({"nom":"KABILA","postnom":"","prenom":"Marie"})").as_object();
  EXPECT_EQ(resultName(result), "KABILA Marie");
  const std::string longName(60, 'e');
  EXPECT_EQ(thermalName(longName), std::string(50, 'e'));
  // The "é" lies beyond the cut, so 50 bytes are also 50 characters here.
  EXPECT_EQ(thermalName(std::string(55, 'x') + "é").size(), 50u);
  EXPECT_EQ(thermalName("Élodie"), "Élodie");
}

TEST(ResultRules, MarksAndPercentagesAsTheScreensWriteThem) {
  EXPECT_EQ(format::formatMark(15), "15");
  // Marks use a decimal comma and drop the decimals of whole numbers, while percentages use a
  // point.
  EXPECT_EQ(format::formatMark(14.5), "14,50");
  EXPECT_EQ(format::formatPercent(65.25, 2), "65.25%");
  // 65.25 is exact in binary, so this is a true tie: it must go up to 65.3, where rounding to even
  // would give 65.2.
  EXPECT_EQ(format::formatPercent(65.25, 1), "65.3%");
  EXPECT_EQ(format::formatPlainPercent(87.5), "87.5%");
}

}  // namespace
}  // namespace orp::results
