/*
 * Checks the plan that turns one catalog document into another by a few edits of its lists. Most
 * tests follow one path: plan the edits from current to next, apply them to a copy of current, and
 * require the result to equal next. Fixed cases also pin the kinds of edit, random ones search for
 * odd combinations, and long lists test positions far from the ends. A change that list edits
 * cannot express, or that needs more edits than the given limit, must give no plan.
 */
#include "store/catalog_diff.hpp"
#include "store/catalog.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <random>

namespace orp::store {
namespace {

namespace json = boost::json;
using Kind = CatalogEdit::Kind;

json::object doc(const char* text) {
  return json::parse(text).as_object();
}

// `current` with the plan's edits made, as the store makes them.
json::object edited(json::object current, const std::vector<PlannedEdit>& plan) {
  // The document is taken by value, so the caller's stays as it was. Steps are applied strictly in
  // plan order, and the record is read for inserts and replacements but not for an erase.
  ListEdits edits(current);
  for (const auto& step : plan) {
    if (step.kind == Kind::Erase)
      edits.erase(step.list, step.position);
    else if (step.kind == Kind::Insert)
      edits.insert(step.list, step.position, *step.record);
    else
      edits.replace(step.list, step.position, *step.record);
  }
  return current;
}

// The expected answer is whatever Boost.JSON's own equality says, so the table holds no verdicts.
// Checking both directions catches a comparison that looks at the members of one side only, as
// with an extra null member.
TEST(CatalogDiff, SameValueAgreesWithJsonEquality) {
  const char* pairs[][2] = {
      {R"({"a":1,"b":"x"})", R"({"b":"x","a":1})"},
      {R"({"a":1,"b":"x"})", R"({"a":1,"b":"y"})"},
      {R"({"a":1})", R"({"a":1,"b":null})"},
      {R"([1,[2,{"c":true}]])", R"([1,[2,{"c":false}]])"},
      {R"({"n":1})", R"({"n":1.0})"},
      {R"({"n":1})", R"({"n":2})"},
      {R"("57")", "57"},
      {"null", "null"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    const auto x = json::parse(a), y = json::parse(b);
    EXPECT_EQ(sameValue(x, y), x == y);
    EXPECT_EQ(sameValue(y, x), x == y);
  }
}

TEST(CatalogDiff, PlansTheFewEditsThatMakeTheDownloadedDocument) {
  struct Case {
    const char* name;
    const char* current;
    const char* next;
    // Checking the kinds as well as the result matters: a plan that rewrote each record would also
    // end up equal, but would not be the short one wanted.
    std::vector<Kind> kinds;  // the plan's edits, in order
  };
  const Case cases[] = {
      {"nothing changed",
       R"({"payments":[{"id":1},{"id":2}],"school_settings":{"a":1}})",
       R"({"payments":[{"id":1},{"id":2}],"school_settings":{"a":1}})",
       {}},
      {"records put first",
       R"({"payments":[{"id":1},{"id":2}]})",
       R"({"payments":[{"id":4},{"id":3},{"id":1},{"id":2}]})",
       {Kind::Insert, Kind::Insert}},
      {"a record changed in the middle",
       R"({"payments":[{"id":1},{"id":2,"m":5},{"id":3}]})",
       R"({"payments":[{"id":1},{"id":2,"m":6},{"id":3}]})",
       {Kind::Replace}},
      {"put first and changed further on",
       R"({"payments":[{"id":1},{"id":2},{"id":3,"m":5},{"id":4}]})",
       R"({"payments":[{"id":9},{"id":1},{"id":2},{"id":3,"m":6},{"id":4}]})",
       {Kind::Insert, Kind::Replace}},
      {"a record taken out",
       R"({"students":[{"id":1},{"id":2},{"id":3}]})",
       R"({"students":[{"id":1},{"id":3}]})",
       {Kind::Erase}},
      {"taken out and changed",
       R"({"students":[{"id":1},{"id":2},{"id":3},{"id":4,"n":"a"}]})",
       R"({"students":[{"id":1},{"id":3},{"id":4,"n":"b"}]})",
       {Kind::Erase, Kind::Replace}},
      {"a list emptied and another filled",
       R"({"payments":[{"id":1}],"expenses":[]})",
       R"({"payments":[],"expenses":[{"id":5}]})",
       {Kind::Erase, Kind::Insert}},
      {"records the same twice",
       R"({"payments":[{"id":1},{"id":1}]})",
       R"({"payments":[{"id":1},{"id":1},{"id":1}]})",
       {Kind::Insert}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto current = doc(c.current), next = doc(c.next);
    // The limit of 100 is far above what these cases need, so a missing plan here means a refusal,
    // not too many edits.
    const auto plan = planCatalogEdits(current, next, 100);
    ASSERT_TRUE(plan);
    std::vector<Kind> kinds;
    for (const auto& step : *plan) kinds.push_back(step.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(edited(current, *plan), next);
  }
}

TEST(CatalogDiff, RefusesWhatEditsOfTheListsCannotSay) {
  struct Case {
    const char* name;
    const char* current;
    const char* next;
  };
  // "extra" is an array but not one of the catalog's lists, so a change in it is refused. The last
  // case shares no record between its sides and needs four edits, one more than the limit of 3
  // allows.
  const Case cases[] = {
      {"settings changed", R"({"payments":[],"school_settings":{"a":1}})",
       R"({"payments":[],"school_settings":{"a":2}})"},
      {"a member more", R"({"payments":[]})", R"({"payments":[],"annee":"2025"})"},
      {"a member less", R"({"payments":[],"annee":"2025"})", R"({"payments":[]})"},
      {"a member renamed", R"({"payments":[],"annee":"2025"})", R"({"payments":[],"year":"2025"})"},
      {"a list that was not one", R"({"payments":{"id":1}})", R"({"payments":[{"id":1}]})"},
      {"a list of another name", R"({"extra":[1]})", R"({"extra":[2]})"},
      {"more edits than allowed", R"({"payments":[{"id":1},{"id":2},{"id":3},{"id":4}]})",
       R"({"payments":[{"id":5},{"id":6},{"id":7},{"id":8}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(planCatalogEdits(doc(c.current), doc(c.next), 3));
  }
  // The same non-list members, unchanged, are no reason to refuse.
  EXPECT_TRUE(planCatalogEdits(doc(R"({"extra":[1],"payments":{"id":1}})"),
                               doc(R"({"extra":[1],"payments":{"id":1}})"), 3));
}

// Lists changed at random places (records put in, taken out, changed) always come out equal.
TEST(CatalogDiff, AnyChangeOfTheListsComesOutEqual) {
  // The seed is fixed, so a failing round comes back the same on the next run, and the traced
  // round number leads to it.
  std::mt19937 random(20270104);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    json::object current = emptyCatalog();
    auto& payments = current["payments"].as_array();
    const int size = static_cast<int>(random() % 12);
    // Ids repeat from the fifth record on: six records get 0, 1, 2, 3, 0, 1. The planner must
    // therefore not count on an id being unique.
    for (int i = 0; i < size; ++i) payments.push_back(json::object{{"id", i % 4}});
    json::object next = current;
    auto& changed = next["payments"].as_array();
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      // The position may equal the size, which is valid for an insert at the end; the other two
      // changes skip it because no record stands there.
      const auto at = changed.empty() ? 0 : random() % (changed.size() + 1);
      switch (random() % 3) {
        case 0:
          changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at),
                         json::object{{"id", 100 + k}});
          break;
        case 1:
          if (at < changed.size()) changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          if (at < changed.size()) changed[at].as_object()["m"] = k;
      }
    }
    const auto plan = planCatalogEdits(current, next, 1000);
    ASSERT_TRUE(plan);
    // Overwriting position by position and then adding or erasing the rest costs the longer
    // length, for example 3 records becoming 5 take at most 3 + 2 = 5 edits. A plan must not do
    // worse.
    EXPECT_LE(plan->size(), std::max(payments.size(), changed.size()));
    EXPECT_EQ(edited(current, *plan), next);
  }
}

// Long lists are compared in halves at once: a change in either half, or at their seam, is found.
TEST(CatalogDiff, LongListsComeOutEqualWhereverTheyChanged) {
  json::object current = emptyCatalog();
  auto& payments = current["payments"].as_array();
  for (int i = 0; i < 40000; ++i) payments.push_back(json::object{{"id", i}});
  // With 40000 records the middle falls at 20000, so the places include both ends, a point within
  // each half, and the records on either side of the middle.
  const std::size_t places[] = {0, 1, 9999, 19999, 20000, 20001, 30000, 39999};
  for (const auto at : places) {
    SCOPED_TRACE(at);
    json::object next = current;
    next["payments"].as_array()[at].as_object()["m"] = 1;
    const auto plan = planCatalogEdits(current, next, 10);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->size(), 1u);
    EXPECT_EQ(plan->front().position, at);
    EXPECT_EQ(edited(current, *plan), next);
  }
  json::object next = current;
  auto& changed = next["payments"].as_array();
  // The insert moves each old record one place on, so index 30000 now holds the record with id
  // 29999. Compared index by index, nearly the whole list would differ and pass the limit of 10;
  // lined up properly, it is one insert and one replacement.
  changed.insert(changed.begin(), json::object{{"id", -1}});
  changed[30000].as_object()["m"] = 2;
  const auto plan = planCatalogEdits(current, next, 10);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 2u);
  EXPECT_EQ(edited(current, *plan), next);
}

}  // namespace
}  // namespace orp::store
