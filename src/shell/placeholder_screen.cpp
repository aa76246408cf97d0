/*
 * Draws a section with the title given at construction and a fixed French notice, without reading
 * the context.
 */
#include "shell/placeholder_screen.hpp"

namespace orp::shell {

web::Html PlaceholderScreen::render(ScreenContext& ctx) {
  web::Html h;
  h.open("section", {{"class", "orp-placeholder"}, {"id", "screen-placeholder"}});
  h.element("h1", title_);
  h.element("p", "Cet écran sera disponible dans une prochaine version.");
  h.close("section");
  return h;
}

}  // namespace orp::shell
