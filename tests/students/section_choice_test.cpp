/*
 * Runs one table of catalogs and scopes through presetSection and sectionFixed, which must agree:
 * a row expects a preset exactly when it expects the section to be fixed.
 */
#include "students/section_choice.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace orp::students {
namespace {

TEST(SectionChoice, HeadsAndSingleSectionStartOnTheirSectionAndCannotLeaveIt) {
  session::SectionScope head;
  head.lockedSectionId = "2";
  // Two sections without a lock leave the choice open, and so does a catalog with no sections list
  // at all.
  struct Case {
    const char* catalog;
    session::SectionScope scope;
    std::optional<std::string> preset;
    bool fixed;
  } cases[] = {
      {R"({"sections":[{"id":1},{"id":2}]})", {}, std::nullopt, false},
      {R"({"sections":[{"id":1},{"id":2}]})", head, "2", true},
      {R"({"sections":[{"id":5}]})", {}, "5", true},
      {R"({"sections":[{"id":5}]})", head, "2", true},  // the head's section wins
      {R"({})", {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto catalog = boost::json::parse(c.catalog).as_object();
    SCOPED_TRACE(c.catalog);
    EXPECT_EQ(presetSection(c.scope, catalog), c.preset);
    EXPECT_EQ(sectionFixed(c.scope, catalog), c.fixed);
  }
}

}  // namespace
}  // namespace orp::students
