/*
 * Keeps the icons as SVG markup in a table built at compile time and writes them into a page by
 * name. ORP_SVG puts the same outer element around each drawing, so entries hold just their shapes
 * and share size, stroke and colour. writeIcon searches the table and falls back to a dot, which
 * means a misspelt name shows up on the page and not as an error. writeDialogClose builds on
 * writeIcon and so depends on the table's "close" entry.
 */
#include "widgets/icons.hpp"

namespace orp::widgets {

namespace {

using web::Literal;

#define ORP_SVG(body)                                                                       \
  "<svg class=\"orp-icon\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\" fill=\"none\" " \
  "stroke=\"currentColor\" stroke-width=\"1.8\" stroke-linecap=\"round\" "                  \
  "stroke-linejoin=\"round\" aria-hidden=\"true\" focusable=\"false\">" body "</svg>"

// Pairs a lookup name with its finished markup. Both members are set from string literals, which
// live as long as the program, so the view in name cannot dangle.
struct Icon {
  std::string_view name;
  Literal svg;
};

// Names must match exactly, including case and hyphens, and should be unique: the search stops at
// the first match, so a second entry of the same name would not be reached. Order has no other
// meaning. To read a drawing, take "check": it starts at (5, 12.5), moves by (4.5, 4.5) to (9.5,
// 17), then goes to the absolute point (19, 7.5), since lower-case path commands are relative and
// upper-case ones absolute. "arrow-left" and "arrow-right" are mirror images, with each x replaced
// by 24 - x.
constexpr Icon kIcons[] = {
    {"dashboard-tiles",
     ORP_SVG("<rect x=\"3.5\" y=\"3.5\" width=\"7\" height=\"9\" rx=\"1.8\"/>"
             "<rect x=\"13.5\" y=\"3.5\" width=\"7\" height=\"5\" rx=\"1.8\"/>"
             "<rect x=\"13.5\" y=\"11.5\" width=\"7\" height=\"9\" rx=\"1.8\"/>"
             "<rect x=\"3.5\" y=\"15.5\" width=\"7\" height=\"5\" rx=\"1.8\"/>")},
    {"graduation-cap",
     ORP_SVG("<path d=\"M2.5 9.5 12 5l9.5 4.5L12 14z\"/><path d=\"M6.5 11.6v4.4c0 1.4 2.5 3 5.5 "
             "3s5.5-1.6 5.5-3v-4.4\"/><path d=\"M21.5 9.5v5\"/>")},
    {"heart-handshake",
     ORP_SVG("<path d=\"M12 20s-7.5-4.4-8.8-9.2C2.4 7.6 4.4 4.5 7.4 4.5c1.9 0 3.4 1 4.6 2.6 "
             "1.2-1.6 2.7-2.6 4.6-2.6 3 0 5 3.1 4.2 6.3C19.5 15.6 12 20 12 20z\"/>"
             "<path d=\"M8.5 11.5h2l1.5-1.5 2.5 2.5-1.5 1.5\"/>")},
    {"document",
     ORP_SVG("<path d=\"M14 3.5H7a1.5 1.5 0 0 0-1.5 1.5v14A1.5 1.5 0 0 0 7 20.5h10a1.5 1.5 0 0 "
             "0 1.5-1.5V8z\"/><path d=\"M14 3.5V8h4.5\"/><path d=\"M9 12.5h6M9 16h6\"/>")},
    {"chart-bar-line",
     ORP_SVG("<path d=\"M3.5 20.5h17\"/><path d=\"M6.5 20.5v-5M11 20.5v-8M15.5 20.5v-6M20 "
             "20.5v-10\"/><path d=\"m4.5 10 5-4.5 4 3 6-5\"/>")},
    {"credit-card",
     ORP_SVG("<rect x=\"2.5\" y=\"5.5\" width=\"19\" height=\"13\" rx=\"2.2\"/><path d=\"M2.5 "
             "10h19\"/><path d=\"M6.5 15h4\"/>")},
    {"receipt", ORP_SVG("<path d=\"M6 2.5h12v19l-2-1.4-2 1.4-2-1.4-2 1.4-2-1.4-2 1.4z\"/>"
                        "<path d=\"M9 7.5h6M9 11h6M9 14.5h3.5\"/>")},
    {"chart-column",
     ORP_SVG("<path d=\"M3.5 20.5h17\"/><rect x=\"5\" y=\"11\" width=\"3.2\" height=\"7\" "
             "rx=\"0.8\"/><rect x=\"10.4\" y=\"6\" width=\"3.2\" height=\"12\" rx=\"0.8\"/>"
             "<rect x=\"15.8\" y=\"9\" width=\"3.2\" height=\"9\" rx=\"0.8\"/>")},
    {"wallet-cards",
     ORP_SVG("<path d=\"M5 8.5V6.8A1.8 1.8 0 0 1 6.8 5h9.5\"/><path d=\"M7.5 5V3.8A1.3 1.3 0 0 "
             "1 8.8 2.5h7.5\"/><rect x=\"3\" y=\"8.5\" width=\"18\" height=\"12\" rx=\"2.2\"/>"
             "<path d=\"M21 12.5h-3.5a2 2 0 0 0 0 4H21\"/>")},
    {"chart-pie",
     ORP_SVG("<path d=\"M20.5 13.5A8.5 8.5 0 1 1 10.5 3.5\"/><path d=\"M13.5 3v7.5H21A7.5 7.5 0 "
             "0 0 13.5 3z\"/>")},
    {"globe",
     ORP_SVG("<circle cx=\"12\" cy=\"12\" r=\"8.5\"/><path d=\"M3.5 12h17\"/><path d=\"M12 "
             "3.5c2.3 2.4 3.4 5.2 3.4 8.5s-1.1 6.1-3.4 8.5c-2.3-2.4-3.4-5.2-3.4-8.5s1.1-6.1 "
             "3.4-8.5z\"/>")},
    {"arrows-circular",
     ORP_SVG("<path d=\"M20 11.5A8 8 0 0 0 5.6 6.8L4 8.5\"/><path d=\"M4 4v4.5h4.5\"/>"
             "<path d=\"M4 12.5a8 8 0 0 0 14.4 4.7L20 15.5\"/><path d=\"M20 20v-4.5h-4.5\"/>")},
    {"book-open",
     ORP_SVG("<path d=\"M12 6.5C10.2 5 7.7 4.5 3.5 4.5v13.5c4.2 0 6.7.5 8.5 2 1.8-1.5 4.3-2 "
             "8.5-2V4.5c-4.2 0-6.7.5-8.5 2z\"/><path d=\"M12 6.5V20\"/>")},
    {"wallet",
     ORP_SVG("<path d=\"M18 7.5V5.8A1.8 1.8 0 0 0 16.2 4H5.3A2.3 2.3 0 0 0 3 6.3\"/><path "
             "d=\"M3 6.3v11.2A2.5 2.5 0 0 0 5.5 20h14a1.5 1.5 0 0 0 1.5-1.5v-9A1.5 1.5 0 0 0 "
             "19.5 8H4.7A1.7 1.7 0 0 1 3 6.3z\"/><circle cx=\"16.5\" cy=\"14\" r=\"1.2\"/>")},
    {"calendar",
     ORP_SVG("<rect x=\"3.5\" y=\"5\" width=\"17\" height=\"15.5\" rx=\"2.2\"/><path d=\"M3.5 "
             "10h17M8 3v4M16 3v4\"/>")},
    {"shuffle",
     ORP_SVG("<path d=\"M3 7h3.5c4.5 0 6.5 10 11 10H21\"/><path d=\"M3 17h3.5c1.7 0 3-1.4 "
             "4-3.2M13.4 10.2c1-1.8 2.3-3.2 4.1-3.2H21\"/><path d=\"m18.5 4.5 2.5 2.5-2.5 2.5\"/>"
             "<path d=\"m18.5 14.5 2.5 2.5-2.5 2.5\"/>")},
    {"menu-lines", ORP_SVG("<path d=\"M4 6.5h16M4 12h11M4 17.5h14\"/>")},
    {"compass",
     ORP_SVG("<circle cx=\"12\" cy=\"12\" r=\"8.5\"/><path d=\"m15.5 8.5-2 5-5 2 2-5z\"/>")},
    {"search", ORP_SVG("<circle cx=\"10.5\" cy=\"10.5\" r=\"6\"/><path d=\"m15 15 5 5\"/>")},
    {"arrow-left", ORP_SVG("<path d=\"M19 12H5\"/><path d=\"m11 6-6 6 6 6\"/>")},
    {"arrow-right", ORP_SVG("<path d=\"M5 12h14\"/><path d=\"m13 6 6 6-6 6\"/>")},
    {"school",
     ORP_SVG("<path d=\"M3 20.5h18\"/><path d=\"M5 20.5V10l7-4.5 7 4.5v10.5\"/><path d=\"M12 "
             "5.5V2.5h3.5\"/><path d=\"M10 20.5v-5h4v5\"/><path d=\"M8 12h.01M16 12h.01\"/>")},
    {"wifi-off",
     ORP_SVG("<path d=\"M3 3l18 18\"/><path d=\"M8.6 16a4.8 4.8 0 0 1 6.8 0\"/><path d=\"M5.2 "
             "12.6a9.6 9.6 0 0 1 4.3-2.3M14.6 10.4a9.6 9.6 0 0 1 4.2 2.2\"/><path d=\"M2 "
             "9.2a14.4 14.4 0 0 1 4.3-2.7M10.6 5.6A14.4 14.4 0 0 1 22 9.2\"/><path d=\"M12 "
             "19.5h.01\"/>")},
    {"sparkles",
     ORP_SVG("<path d=\"M11 3.5 12.8 9l5.7 1.8-5.7 1.8L11 18l-1.8-5.4-5.7-1.8L9.2 9z\"/>"
             "<path d=\"M18.5 3v3.5M16.8 4.8h3.5M18 16v3M16.5 17.5h3\"/>")},
    {"download",
     ORP_SVG("<path d=\"M12 3.5v11\"/><path d=\"m7.5 10.5 4.5 4.5 4.5-4.5\"/><path d=\"M4 "
             "17.5v1.5A1.5 1.5 0 0 0 5.5 20.5h13a1.5 1.5 0 0 0 1.5-1.5v-1.5\"/>")},
    {"close", ORP_SVG("<path d=\"M6 6l12 12M18 6 6 18\"/>")},
    {"logout",
     ORP_SVG("<path d=\"M14 4.5H6.5A1.5 1.5 0 0 0 5 6v12a1.5 1.5 0 0 0 1.5 1.5H14\"/><path "
             "d=\"M10 12h10\"/><path d=\"m16.5 8.5 3.5 3.5-3.5 3.5\"/>")},
    {"check", ORP_SVG("<path d=\"m5 12.5 4.5 4.5L19 7.5\"/>")},
    {"database",
     ORP_SVG("<ellipse cx=\"12\" cy=\"6\" rx=\"7.5\" ry=\"2.8\"/><path d=\"M4.5 6v12c0 1.5 3.4 "
             "2.8 7.5 2.8s7.5-1.3 7.5-2.8V6\"/><path d=\"M4.5 12c0 1.5 3.4 2.8 7.5 2.8s7.5-1.3 "
             "7.5-2.8\"/>")},
    {"monitor",
     ORP_SVG("<rect x=\"3\" y=\"4\" width=\"18\" height=\"12.5\" rx=\"2\"/><path d=\"M8.5 "
             "20.5h7M12 16.5v4\"/>")},
    // Icons of the student screens.
    {"plus", ORP_SVG("<path d=\"M12 5v14M5 12h14\"/>")},
    {"pencil", ORP_SVG("<path d=\"M4 20h4L19 9a2.8 2.8 0 0 0-4-4L4 16z\"/><path d=\"m13.5 6.5 4 "
                       "4\"/>")},
    {"trash", ORP_SVG("<path d=\"M4 7h16\"/><path d=\"M9.5 7V4.5h5V7\"/><path d=\"M6.5 7l1 "
                      "12.5h9l1-12.5\"/><path d=\"M10 11v5M14 11v5\"/>")},
    {"id-card",
     ORP_SVG("<rect x=\"3\" y=\"5\" width=\"18\" height=\"14\" rx=\"2.2\"/><circle "
             "cx=\"8.5\" cy=\"11\" r=\"2\"/><path d=\"M5.5 16c.6-1.5 1.7-2.2 3-2.2s2.4.7 "
             "3 2.2M14 10h4M14 13.5h3\"/>")},
    {"user", ORP_SVG("<circle cx=\"12\" cy=\"8.5\" r=\"3.8\"/><path d=\"M4.5 20c1-3.6 4-5.5 "
                     "7.5-5.5s6.5 1.9 7.5 5.5\"/>")},
    {"camera", ORP_SVG("<path d=\"M4 8.5A1.5 1.5 0 0 1 5.5 7h2.2L9.2 5h5.6l1.5 2h2.2A1.5 1.5 0 0 "
                       "1 20 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 17.5z\"/><circle "
                       "cx=\"12\" cy=\"12.8\" r=\"3.3\"/>")},
    {"image", ORP_SVG("<rect x=\"3.5\" y=\"4.5\" width=\"17\" height=\"15\" rx=\"2.2\"/><circle "
                      "cx=\"9\" cy=\"9.5\" r=\"1.6\"/><path d=\"m20.5 16-5-5-8.5 8.5\"/>")},
    {"rotate",
     ORP_SVG("<path d=\"M4.5 12a7.5 7.5 0 1 0 2.2-5.3L4.5 9\"/><path d=\"M4.5 4.5V9H9\"/>")},
    {"folder", ORP_SVG("<path d=\"M3.5 7.5A1.5 1.5 0 0 1 5 6h4.2l2 2H19a1.5 1.5 0 0 1 1.5 "
                       "1.5v8A1.5 1.5 0 0 1 19 19H5a1.5 1.5 0 0 1-1.5-1.5z\"/>")},
    {"route", ORP_SVG("<circle cx=\"6\" cy=\"18\" r=\"2\"/><circle cx=\"18\" cy=\"6\" r=\"2\"/>"
                      "<path d=\"M8 18h7.5a3 3 0 0 0 0-6h-7a3 3 0 0 1 0-6H16\"/>")},
    {"save", ORP_SVG("<path d=\"M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1z\"/><path "
                     "d=\"M8 4v5h7V4M8 20v-6h8v6\"/>")},
    {"filter", ORP_SVG("<path d=\"M4 5h16l-6 7.5V19l-4-2v-4.5z\"/>")},
    {"printer", ORP_SVG("<path d=\"M7 9V4h10v5\"/><rect x=\"4\" y=\"9\" width=\"16\" "
                        "height=\"7\" rx=\"1.5\"/><path d=\"M7 14h10v6H7z\"/>")},
};

#undef ORP_SVG

}  // namespace

// Walks the table from the start for each call, which needs no index or set-up beforehand. Nothing
// is reported back when the name is unknown, so a caller can't tell the dot from a real icon.
void writeIcon(web::Html& html, std::string_view name) {
  for (const auto& icon : kIcons) {
    if (icon.name == name) {
      html.raw(icon.svg);
      // Leaving here keeps the fallback dot from being written after the icon that was found.
      return;
    }
  }
  // The dot is spelled out in full because ORP_SVG is no longer defined at this point, and because
  // it differs from the table's icons: it is filled, not stroked. It keeps their class and their
  // 24 by 24 size, so it takes up the same room in a layout.
  html.raw(
      "<svg class=\"orp-icon\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\" "
      "aria-hidden=\"true\"><circle cx=\"12\" cy=\"12\" r=\"3\" fill=\"currentColor\"/></svg>");
}

// Writes a complete button, opened and closed here, so it can be placed wherever a button is
// allowed. What a press does is up to the action name passed in; nothing is closed by this
// function itself.
void writeDialogClose(web::Html& html, std::string_view id, std::string_view action,
                      std::string_view label) {
  // The type keeps the button from submitting a form around it, which is what a button does by
  // default. The label is its only name for a screen reader, as the cross inside is hidden from
  // it.
  html.open("button", {{"type", "button"},
                       {"class", "orp-modal-close"},
                       {"id", id},
                       {"aria-label", label},
                       {"data-escape", "true"},
                       {"data-action", action}});
  // Renaming the "close" entry in kIcons without changing this string would turn the cross into
  // the fallback dot.
  writeIcon(html, "close");
  html.close("button");
}

}  // namespace orp::widgets
