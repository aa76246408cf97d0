#pragma once
// Pages of a list (ten rows by default), the window of page numbers around the shown page and the
// pagination bar that moves between them; shared by every paged list.
#include "web/html.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orp::web {

inline constexpr std::size_t kPageSize = 10;

struct PageSlice {
  std::size_t first = 0;  // position of the page's first row
  std::size_t count = 0;  // rows on the page
  std::size_t page = 1;   // the page shown: the requested one, clamped to 1 … lastPage
  std::size_t lastPage = 1;
  std::size_t total = 0;
};
// The requested page comes from the page (a button's data), so any number is clamped.
PageSlice paginate(std::size_t total, long long requestedPage, std::size_t pageSize = kPageSize);

struct PageWindow {
  std::size_t start = 1;
  std::size_t end = 1;
  std::vector<std::size_t> pages;  // start … end
};
// Two page numbers either side of the page.
PageWindow pageWindow(std::size_t page, std::size_t lastPage);

enum class PageBar {
  Full,        // « ‹ 1 … window … last › »
  WindowOnly,  // ‹ window ›
};

// One element of the pagination bar, left to right.
struct PageButton {
  std::string label;
  std::size_t target = 0;  // 0 for the "..." marker
  bool disabled = false;
  bool active = false;
};
// Empty when there is a single page.
std::vector<PageButton> paginationBar(std::size_t page, std::size_t lastPage,
                                      PageBar kind = PageBar::Full);
// The bar as buttons carrying `action` with data-arg-page, in a nav "{idPrefix}pagination";
// nothing for a single page.
void writePaginationBar(Html& html, std::size_t page, std::size_t lastPage, std::string_view action,
                        std::string_view idPrefix, PageBar kind = PageBar::Full);

}  // namespace orp::web
