/*
 * Checks the functions that turn a student's JSON record into what the pages show: the rows of the
 * school path, names and initials, photo sizes and data URLs, and the wording of a social case's
 * constraints. Each test passes in-memory values straight to the functions, with no screen or
 * store. Most of the cases feed missing, unknown or out-of-order values, so the expected results
 * pin down the fallbacks as much as the normal output.
 */
#include "students/school_path.hpp"

#include "students/photo.hpp"
#include "students/social_cases.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::students {
namespace {

TEST(SchoolPath, OrdersEntriesAndMarksCurrentAndFailed) {
  const auto student = json::parse(R"({"parcours":[
      {"annee":"2025-2026","annee_id":3,"classe_id":9,"classe":"7e"},
      {"annee":"2023-2024","annee_id":1,"classe_id":8,"classe":"6e","code":"C1"},
      {"annee":"2024-2025","annee_id":2,"classe_id":8,"classe":"6e"}]})")
                           .as_object();
  // The entries come in as 2025, 2023, 2024 and must leave sorted by year. Class 8 stands in both
  // 2023-2024 and 2024-2025, so the earlier row is the failed one; 2024-2025 is followed by class
  // 9 and is not.
  const auto rows = buildSchoolPath(student, "2025-2026", "3");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].annee, "2023-2024");
  EXPECT_TRUE(rows[0].hasFailed);
  EXPECT_FALSE(rows[1].hasFailed);
  EXPECT_TRUE(rows[2].isCurrent);
  EXPECT_EQ(rows[2].code, "-");
  EXPECT_EQ(currentRow(rows), &rows[2]);
  // No entry belongs to this year: the last row is still returned to show, but without being
  // marked current.
  const auto none = buildSchoolPath(student, "2030", "30");
  EXPECT_EQ(currentRow(none), &none.back());
  EXPECT_FALSE(none.back().isCurrent);

  // Without a "parcours" the single row is built from the record's own class.
  const auto bare = json::parse(R"({"classe":"1re","section":"Primaire"})").as_object();
  const auto one = buildSchoolPath(bare, "2025-2026", "3");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].isCurrent);
  EXPECT_EQ(one[0].classe, "1re");
  EXPECT_EQ(one[0].option, "-");
}

TEST(SchoolPath, DisplayHelpers) {
  EXPECT_EQ(studentDisplayName({}), "Élève");
  EXPECT_EQ(photoInitials({}), "É");
  EXPECT_EQ(guardianFullName(json::parse(R"({"tuteur_nom":"A","tuteur_prenom":"C"})").as_object()),
            "A C");
}

TEST(Photo, ScalingAndChecks) {
  // The width is capped at 640 and the height follows: 1080 × 640 / 1920 = 360. Smaller images are
  // not enlarged, 0 × 0 gives 640 × 480, and 3 × 640 / 641 = 2.995 must round to 3, not be cut to
  // 2.
  const struct {
    int w, h, outW, outH;
  } sizes[] = {{1920, 1080, 640, 360},
               {480, 360, 480, 360},
               {960, 720, 640, 480},
               {0, 0, 640, 480},
               {641, 3, 640, 3}};
  for (const auto& s : sizes) {
    const auto p = photoSize(s.w, s.h);
    EXPECT_EQ(p.width, s.outW) << s.w;
    EXPECT_EQ(p.height, s.outH) << s.w;
  }
  for (const auto* t : {"image/jpeg", "image/png", "image/webp"})
    EXPECT_TRUE(isAcceptedPhotoType(t));
  for (const auto* t : {"image/gif", "image/svg+xml", "", "text/html"})
    EXPECT_FALSE(isAcceptedPhotoType(t)) << t;
  EXPECT_TRUE(checkPhotoDataUrl("data:image/jpeg;base64,/9j/4AAQ=="));
  EXPECT_FALSE(checkPhotoDataUrl("data:image/png;base64,iVBOR"));
  EXPECT_FALSE(checkPhotoDataUrl("data:image/jpeg;base64,\"><script>"));
  // The payload alone has as many characters as the limit, so the prefix takes the whole text over
  // it.
  EXPECT_FALSE(
      checkPhotoDataUrl("data:image/jpeg;base64," + std::string(kPhotoMaxDataUrlBytes, 'A')));
}

TEST(SocialCaseLabels, ConstraintsInWords) {
  const auto catalog = json::parse(R"({"fees":[{"id":3,"intitule":"Minerval"}]})").as_object();
  const auto titles = feeTitles(catalog);
  // An id matches as number or text, scope "all" wins over a fee id, an unknown fee is just
  // "Frais", and an unknown mode reads as exempt.
  const struct {
    const char* constraint;
    const char* label;
  } cases[] = {
      {R"({"frais_id":3,"mode":"percent","percent":12.5})", "Minerval · paie 12,5 %"},
      {R"({"frais_id":"3","mode":"fixed","amount":15000})", "Minerval · paie 15\u202f000"},
      {R"({"frais_scope":"all","frais_id":3,"mode":"exempt"})", "Tous les frais · exempté"},
      {R"({"frais_id":9,"mode":"autre"})", "Frais · exempté"},
      {R"({"mode":"percent"})", "Tous les frais · paie 0 %"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(constraintLabel(json::parse(c.constraint).as_object(), titles), c.label)
        << c.constraint;
}

}  // namespace
}  // namespace orp::students
