/*
 * Checks the student list's rules on small catalogs: ages, the classes and options of a section,
 * how filters depend on each other, and which students they keep. Today's date is passed in, so
 * the results do not change with the clock. Filter values are text: changeFilter and
 * applySectionRules edit them in place, clear the ones that depended on the old choice and report
 * whether anything changed, and filterStudents then reads them.
 */
#include "students/student_list.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::students {
namespace {

json::object parseObject(const char* text) {
  return json::parse(text).as_object();
}

// On 14 June 2024 the birthday of 15 June has not come, so the age is 2024 - 2010 - 1 = 13, and it
// is 14 a day later. The 30 May case shows that the month is compared before the day. A time after
// the date is ignored, while empty text, day-first text and month 13 give no age.
TEST(StudentList, AgeFollowsBirthdaysInTheCalendar) {
  const struct {
    const char* birth;
    CalendarDate today;
    std::optional<int> age;
  } cases[] = {
      {"2010-06-15", {2024, 6, 14}, 13},
      {"2010-06-15", {2024, 6, 15}, 14},
      {"2010-06-15T00:00:00.000Z", {2024, 6, 15}, 14},
      {"2010-06-15", {2024, 5, 30}, 13},
      {"2012-02-29", {2024, 2, 28}, 11},
      {"", {2024, 6, 15}, std::nullopt},
      {"15/06/2010", {2024, 6, 15}, std::nullopt},
      {"2010-13-01", {2024, 6, 15}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ageInYears(c.birth, c.today), c.age) << c.birth;
}

TEST(StudentList, SectionsClassesAndOptions) {
  EXPECT_TRUE(sectionHasOptions("3", "Secondaire"));
  EXPECT_TRUE(sectionHasOptions("7", "Les HUMANITÉS"));
  EXPECT_FALSE(sectionHasOptions("", "Primaire"));
  EXPECT_FALSE(sectionHasOptions("30", "Maternelle"));
  // Section ids are stored both as a number and as text, and both must match the text "2".
  const auto catalog = parseObject(R"({"classes":[{"id":1,"section_id":2},{"id":2,"section_id":"2"},
      {"id":3,"section_id":3}],"options":[{"id":9,"section_id":3}]})");
  EXPECT_EQ(classesOfSection(catalog, "2").size(), 2u);
  EXPECT_TRUE(classesOfSection(catalog, "").empty());
  EXPECT_EQ(optionsOfSection(catalog, "3").size(), 1u);
  // Classes 1 and 2 belong to section 2, and the allowed list leaves only class 2; its entry "7"
  // matches no class here.
  const auto limited = offeredClasses(catalog, "2", json::parse(R"([2,"7"])").as_array());
  ASSERT_EQ(limited.size(), 1u);
  EXPECT_EQ(limited[0]->at("id"), 2);
}

TEST(StudentList, SectionRulesForHeadsAndSingleSection) {
  const auto two = parseObject(R"({"sections":[{"id":1},{"id":2}]})");
  const auto one = parseObject(R"({"sections":[{"id":5}]})");
  session::SectionScope head;
  head.lockedSectionId = "2";
  StudentFilters f;
  f.sectionId = "1";
  f.classeId = "4";
  f.indiceId = "8";
  // The lock replaces section 1 with 2 and drops the class and index picked under the old section.
  // The second call below returns false because nothing is left to change, so a caller can tell
  // when the rules have settled.
  EXPECT_TRUE(applySectionRules(f, head, two));
  EXPECT_EQ(f.sectionId, "2");
  EXPECT_EQ(f.classeId, "");
  EXPECT_EQ(f.indiceId, "");
  EXPECT_EQ(countActiveFilters(f, false), 1);  // the locked section counts
  EXPECT_FALSE(applySectionRules(f, head, two));

  StudentFilters single;
  // Without a lock, a school's only section is chosen by itself; with two sections the choice
  // stays empty.
  EXPECT_TRUE(applySectionRules(single, {}, one));
  EXPECT_EQ(single.sectionId, "5");
  StudentFilters many;
  EXPECT_FALSE(applySectionRules(many, {}, two));
  EXPECT_EQ(many.sectionId, "");

  StudentFilters changes;
  changes.classeId = "3";
  changes.optionId = "4";
  changes.indiceId = "5";
  // A new class clears the index but keeps the option, while a new section clears the class and
  // the option.
  EXPECT_TRUE(changeFilter(changes, "classeId", "6"));
  EXPECT_EQ(changes.indiceId, "");
  EXPECT_EQ(changes.optionId, "4");
  EXPECT_TRUE(changeFilter(changes, "sectionId", "1"));
  EXPECT_EQ(changes.classeId + changes.optionId, "");
  EXPECT_FALSE(changeFilter(changes, "unknown", "1"));
  changes.casId = "1";
  // The section and the social case are both set here; the flag decides whether the social case is
  // counted.
  EXPECT_EQ(countActiveFilters(changes, false), 1);
  EXPECT_EQ(countActiveFilters(changes, true), 2);
}

TEST(StudentList, FiltersKeepTheRightStudents) {
  const auto students = json::parse(R"([
    {"id":1,"nom":"Élise","postnom":"Kabila","code":"E-001","tuteur_telephone":"+243 812 345 678",
     "date_naissance":"2010-06-15","cas_id":1,"section_id":2,"classe_id":7,"anciennete":"nouveau",
     "etat_id":1},
    {"id":2,"nom":"Elise","postnom":"Mbuyi","famille":"Famille Ngoy","famille_code":"FAM-9",
     "date_naissance":"2008-01-01","cas_id":0,"section_id":"2","classe_id":8,"etat_id":"2"},
    {"id":3,"nom":"Paul","postnom":"Tshala","section_id":3}
  ])")
                            .as_array();
  const CalendarDate june14{2024, 6, 14};
  const CalendarDate june15{2024, 6, 15};
  // Student 3 has no birth date and so falls in no age range, but its missing cas_id counts as 0.
  // Student 1 is 13 or 14 depending on the day, and both ages lie within 11-15.
  const struct {
    const char* key;
    const char* value;
    CalendarDate today;
    std::vector<int> ids;
  } cases[] = {
      {"search", "", june14, {1, 2, 3}},
      {"search", "  elise  ", june14, {2}},  // trimmed, no accent folding
      {"search", "ÉLISE", june14, {1}},
      {"search", "345 6", june14, {1}},  // guardian phone digits
      {"search", "fam-9", june14, {2}},
      {"search", "kabila e-001", june14, {1}},  // parts joined by single spaces
      {"search", "élise kabila", june14, {1}},
      {"age", "11-15", june14, {1}},
      {"age", "11-15", june15, {1}},
      {"age", "16-18", june14, {2}},
      {"age", "16-18", june15, {2}},
      {"age", "19+", june15, {}},
      {"age", "0-5", june15, {}},
      {"casId", "1", june14, {1}},
      {"casId", "0", june14, {2, 3}},
      {"sectionId", "2", june14, {1, 2}},
      {"classeId", "8", june14, {2}},
      {"etatId", "2", june14, {2}},
      {"anciennete", "nouveau", june14, {1}},
      {"familleId", "4", june14, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from empty filters, so only the one named by its key is active.
    StudentFilters f;
    *f.byKey(c.key) = c.value;
    std::vector<int> ids;
    for (const auto* s : filterStudents(students, f, c.today))
      ids.push_back(static_cast<int>(s->at("id").as_int64()));
    EXPECT_EQ(ids, c.ids) << c.key << '=' << c.value;
  }
}

TEST(StudentList, LowerCaseKeepsAccents) {
  // Lowering Ÿ changes both of its UTF-8 bytes, so a byte-by-byte conversion or a fixed offset
  // would not do.
  EXPECT_EQ(lowerCase("ÉLÈVE Œuvre ŸS"), "élève œuvre ÿs");
}

}  // namespace
}  // namespace orp::students
