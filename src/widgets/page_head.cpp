/*
 * Writes a screen's heading in two halves: openPageHead leaves the header and its actions block
 * open, and closePageHead closes both, inner one first, so the calls must be paired.
 */
#include "widgets/page_head.hpp"

namespace orp::widgets {

void openPageHead(web::Html& h, const PageHead& head) {
  if (head.id.empty())
    h.open("header", {{"class", "orp-page-head"}});
  else
    h.open("header", {{"class", "orp-page-head"}, {"id", head.id}});
  h.open("div", {{"class", "orp-page-title"}});
  // A chip is written even when the kicker is empty.
  if (!head.chipId.empty())
    h.element("span", {{"class", "orp-chip"}, {"id", head.chipId}}, head.kicker);
  else if (!head.kicker.empty())
    h.element("span", {{"class", "orp-page-kicker"}}, head.kicker);
  h.element("h1", head.title);
  if (!head.lead.empty()) h.element("p", head.lead);
  h.close("div");
  h.open("div", {{"class", "orp-page-actions"}});
}

void closePageHead(web::Html& h) {
  h.close("div");
  h.close("header");
}

}  // namespace orp::widgets
