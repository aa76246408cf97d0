#pragma once
// The head of a screen: a small line above the title, the title, a sentence under it, and the
// screen's actions on the right.
#include "web/html.hpp"

#include <string>
#include <string_view>

namespace orp::widgets {

struct PageHead {
  std::string kicker;  // the line above the title; none when empty
  std::string title;
  std::string lead;              // the sentence under the title; none when empty
  std::string_view id = {};      // the header's id
  std::string_view chipId = {};  // writes the kicker as a chip with that id
};

// Writes the title block and opens the actions block: the screen writes its actions, then calls
// closePageHead.
void openPageHead(web::Html& h, const PageHead& head);
void closePageHead(web::Html& h);

}  // namespace orp::widgets
