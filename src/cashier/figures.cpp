/*
 * Writes a labelled value as a card whose id lets callers tell figures apart.
 */
#include "cashier/figures.hpp"

namespace orp::cashier {

void writeFigure(web::Html& h, const char* id, std::string_view label, const std::string& value) {
  h.open("div", {{"class", "orp-figure"}, {"id", id}});
  h.element("span", label);
  h.element("strong", value);
  h.close("div");
}

}  // namespace orp::cashier
