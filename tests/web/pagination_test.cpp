/*
 * Checks the page arithmetic and the bar drawn from it. The page and last page that paginate
 * returns are passed on to paginationBar in both of its forms, so one table row covers the whole
 * path from row count to labels. The last test looks at the written markup.
 */
#include "web/pagination.hpp"

#include <gtest/gtest.h>

namespace orp::web {
namespace {

// Joins the labels with spaces and stars the active one, as in "‹ 1* 2 ›". Disabled buttons look
// the same here, so they are checked separately.
std::string labels(const std::vector<PageButton>& bar) {
  std::string out;
  for (const auto& b : bar) out += (out.empty() ? "" : " ") + b.label + (b.active ? "*" : "");
  return out;
}

TEST(Pagination, PagesWindowsAndBars) {
  // Pages hold ten rows and first counts from zero: page 10 of 200 rows starts at (10 - 1) * 10 =
  // 90, and page 2 of 11 rows starts at 10 with one row left. Requests outside the range move to
  // the nearest page, so 9 of 5 gives 5 and -4 gives 1.
  const struct {
    std::size_t rows;
    long long requested;
    std::size_t page, lastPage, first, count;
    const char* bar;
    const char* windowOnly;  // the bar without first, last and their markers
  } cases[] = {
      {0, 1, 1, 1, 0, 0, "", ""},
      {10, 1, 1, 1, 0, 10, "", ""},
      {11, 1, 1, 2, 0, 10, "« ‹ 1* 2 › »", "‹ 1* 2 ›"},
      {11, 2, 2, 2, 10, 1, "« ‹ 1 2* › »", "‹ 1 2* ›"},
      {200, 10, 10, 20, 90, 10, "« ‹ 1 ... 8 9 10* 11 12 ... 20 › »", "‹ 8 9 10* 11 12 ›"},
      {50, 1, 1, 5, 0, 10, "« ‹ 1* 2 3 ... 5 › »", "‹ 1* 2 3 ›"},
      {50, 3, 3, 5, 20, 10, "« ‹ 1 2 3* 4 5 › »", "‹ 1 2 3* 4 5 ›"},
      {50, 4, 4, 5, 30, 10, "« ‹ 1 2 3 4* 5 › »", "‹ 2 3 4* 5 ›"},
      {50, 9, 5, 5, 40, 10, "« ‹ 1 ... 3 4 5* › »", "‹ 3 4 5* ›"},
      {21, 9, 3, 3, 20, 1, "« ‹ 1 2 3* › »", "‹ 1 2 3* ›"},  // clamped after a deletion
      {30, 0, 1, 3, 0, 10, "« ‹ 1* 2 3 › »", "‹ 1* 2 3 ›"},
      {30, -4, 1, 3, 0, 10, "« ‹ 1* 2 3 › »", "‹ 1* 2 3 ›"},  // a forged page number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, page " + std::to_string(c.requested));
    const auto p = paginate(c.rows, c.requested);
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.lastPage, c.lastPage);
    EXPECT_EQ(p.first, c.first);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.total, c.rows);
    EXPECT_EQ(labels(paginationBar(p.page, p.lastPage)), c.bar);
    EXPECT_EQ(labels(paginationBar(p.page, p.lastPage, PageBar::WindowOnly)), c.windowOnly);
  }
  // Two pages on either side of the current one, both ends included.
  const auto w = pageWindow(10, 20);
  EXPECT_EQ(w.start, 8u);
  EXPECT_EQ(w.end, 12u);
  const auto bar = paginationBar(1, 5);
  // On page 1 the first two buttons, « and ‹, lead nowhere; the final » leads to the last page.
  EXPECT_TRUE(bar[0].disabled);
  EXPECT_TRUE(bar[1].disabled);
  EXPECT_FALSE(bar.back().disabled);
  EXPECT_EQ(bar.back().target, 5u);
}

TEST(Pagination, BarMarkup) {
  Html one;
  writePaginationBar(one, 1, 1, "go", "x-");
  EXPECT_EQ(one.str(), "");
  Html h;
  writePaginationBar(h, 2, 3, "collect-page", "collect-", PageBar::WindowOnly);
  const auto html = h.str();
  for (const auto* part : {"id=\"collect-pagination\"", "data-action=\"collect-page\"",
                           "data-arg-page=\"1\"", "aria-current=\"page\""})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // The window-only form leaves out the jump to the last page.
  EXPECT_EQ(html.find("»"), std::string::npos);
}

}  // namespace
}  // namespace orp::web
