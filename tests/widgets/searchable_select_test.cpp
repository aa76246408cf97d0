/*
 * Checks the option filter by itself, then takes one select through opening, searching and
 * closing. The events share that select's state, so their order matters.
 */
#include "widgets/searchable_select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orp::widgets {
namespace {

TEST(SearchableSelect, Filtering) {
  const std::vector<SelectOption> options{
      {"1", "Paul — Préfet"}, {"2", "Jeanne"}, {"3", "PAULINE"}};
  // Surrounding spaces and letter case are ignored, accented letters included: "PRÉ" finds
  // "Préfet". Matches keep the order of the options.
  const struct {
    const char* text;
    const char* values;
  } cases[] = {{"", "1,2,3"}, {"  paul ", "1,3"}, {"PRÉ", "1"}, {"xyz", ""}};
  for (const auto& c : cases) {
    std::string values;
    for (const auto* o : SearchableSelect::filter(options, c.text))
      values += (values.empty() ? "" : ",") + o->value;
    EXPECT_EQ(values, c.values) << c.text;
  }
  SearchableSelect select("staff");
  web::Html closed;
  select.write(closed, options, "2");
  EXPECT_NE(closed.str().find(">Jeanne<"), std::string::npos);
  web::PageEvent open{.action = kSelectToggleAction};
  // The argument carries the id the select was built with.
  open.args["select"] = "staff";
  std::string chosen;
  bool changed = false;
  EXPECT_TRUE(select.onAction(open, chosen, changed));
  web::PageEvent typed{.action = kSelectSearchAction};
  typed.args["select"] = "staff";
  // The typed text travels in a field named after the select's id, here "staff-search".
  typed.fields["staff-search"] = "xyz";
  select.onAction(typed, chosen, changed);
  web::Html empty;
  select.write(empty, options, "");
  EXPECT_NE(empty.str().find("Aucun élève trouvé"), std::string::npos);
  web::PageEvent outside{.action = kSelectCloseAction};
  outside.args["select"] = "staff";
  select.onAction(outside, chosen, changed);
  EXPECT_FALSE(select.isOpen());
  // Closing also drops the search text "xyz" typed earlier.
  EXPECT_EQ(select.searchText(), "");
}

}  // namespace
}  // namespace orp::widgets
