/*
 * Turns a row count and a requested page into a range of rows, and draws the buttons that move
 * between pages. paginate settles page and lastPage, the two values the bar functions take.
 * paginationBar lays the bar out as plain data around the numbers from pageWindow, and
 * writePaginationBar turns that data into HTML. Page numbers start at 1, which leaves target 0
 * free to mark a gap.
 */
#include "web/pagination.hpp"

#include <algorithm>

namespace orp::web {

// pageSize must be at least 1, since it divides. With 23 rows in tens, a request for page 9 gives
// lastPage 3, page 3, first 20 and count 3; with no rows the result is page 1 of 1 with count 0.
PageSlice paginate(std::size_t total, long long requestedPage, std::size_t pageSize) {
  PageSlice p;
  p.total = total;
  p.lastPage = std::max<std::size_t>(1, (total + pageSize - 1) / pageSize);
  // Values below 1 are caught before the cast, which would turn a negative number into a huge one
  // and select the last page.
  p.page = requestedPage < 1 ? 1 : std::min(static_cast<std::size_t>(requestedPage), p.lastPage);
  p.first = std::min(total, (p.page - 1) * pageSize);
  p.count = std::min(pageSize, total - p.first);
  return p;
}

PageWindow pageWindow(std::size_t page, std::size_t lastPage) {
  PageWindow w;
  // Subtracting only above 3 keeps the unsigned start from wrapping below zero.
  w.start = page > 3 ? page - 2 : 1;
  w.end = std::min(lastPage, page + 2);
  for (auto n = w.start; n <= w.end; ++n) w.pages.push_back(n);
  return w;
}

std::vector<PageButton> paginationBar(std::size_t page, std::size_t lastPage, PageBar kind) {
  std::vector<PageButton> bar;
  if (lastPage <= 1) return bar;
  const auto w = pageWindow(page, lastPage);
  const bool first = page <= 1;
  const bool last = page >= lastPage;
  const bool full = kind == PageBar::Full;
  if (full) bar.push_back({"«", 1, first, false});
  bar.push_back({"‹", first ? 1 : page - 1, first, false});
  if (full && w.start > 1) bar.push_back({"1", 1, false, false});
  // Page 6 of 12 has the window 4 to 8, so gaps follow 1 and precede 12; on page 4 the window
  // starts at 2, right after 1, and no gap is needed.
  if (full && w.start > 2) bar.push_back({"...", 0, true, false});
  for (auto n : w.pages) bar.push_back({std::to_string(n), n, false, n == page});
  if (full && w.end + 1 < lastPage) bar.push_back({"...", 0, true, false});
  if (full && w.end < lastPage) bar.push_back({std::to_string(lastPage), lastPage, false, false});
  bar.push_back({"›", last ? lastPage : page + 1, last, false});
  if (full) bar.push_back({"»", lastPage, last, false});
  return bar;
}

void writePaginationBar(Html& h, std::size_t page, std::size_t lastPage, std::string_view action,
                        std::string_view idPrefix, PageBar kind) {
  const auto bar = paginationBar(page, lastPage, kind);
  if (bar.empty()) return;
  const std::string prefix(idPrefix);
  h.open(
      "nav",
      {{"class", "orp-pagination"}, {"id", prefix + "pagination"}, {"aria-label", "Pagination"}});
  int position = 0;
  for (const auto& b : bar) {
    // Gaps use up a position too, so ids stay unique within the bar.
    const auto id = prefix + "page-" + std::to_string(position++);
    if (b.target == 0) {
      h.element("span", {{"class", "orp-page-gap"}, {"id", id}}, b.label);
      continue;
    }
    h.element("button",
              {{"type", "button"},
               {"class", b.active ? "orp-page-button active" : "orp-page-button"},
               {"id", id},
               {"disabled", b.disabled},
               {"aria-current", b.active ? "page" : "false"},
               {"data-action", std::string(action)},
               {"data-arg-page", std::to_string(b.target)}},
              b.label);
  }
  h.close("nav");
}

}  // namespace orp::web
