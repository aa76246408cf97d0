/*
 * Keeps a fixed table of inline SVG drawings and writes the one asked for into the page. A request
 * walks the table from the top and stops at the first entry with that exact name. A name the table
 * lacks is handed to the shell's icon writer, so a name known to both gets the drawing from here.
 * The table is a compile-time constant, so no setup has to come before a call.
 */
#include "students/student_icons.hpp"

#include "shell/icons.hpp"

namespace orp::students {

namespace {

using web::Literal;

// The body must be a string literal: it is joined to the literals around it at compile time,
// giving one constant per icon. The drawing is hidden from assistive technology, so a control
// showing only an icon needs its own label.
#define ORP_STUDENT_SVG(body)                                                               \
  "<svg class=\"orp-icon\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\" fill=\"none\" " \
  "stroke=\"currentColor\" stroke-width=\"1.8\" stroke-linecap=\"round\" "                  \
  "stroke-linejoin=\"round\" aria-hidden=\"true\" focusable=\"false\">" body "</svg>"

struct Icon {
  std::string_view name;
  Literal svg;
};

// Names have to be unique, because the first match wins and a later duplicate would never be
// drawn.
constexpr Icon kIcons[] = {
    {"plus", ORP_STUDENT_SVG("<path d=\"M12 5v14M5 12h14\"/>")},
    {"pencil",
     ORP_STUDENT_SVG("<path d=\"M4 20h4L19 9a2.8 2.8 0 0 0-4-4L4 16z\"/><path d=\"m13.5 6.5 4 "
                     "4\"/>")},
    {"trash", ORP_STUDENT_SVG("<path d=\"M4 7h16\"/><path d=\"M9.5 7V4.5h5V7\"/><path d=\"M6.5 7l1 "
                              "12.5h9l1-12.5\"/><path d=\"M10 11v5M14 11v5\"/>")},
    {"id-card",
     ORP_STUDENT_SVG("<rect x=\"3\" y=\"5\" width=\"18\" height=\"14\" rx=\"2.2\"/><circle "
                     "cx=\"8.5\" cy=\"11\" r=\"2\"/><path d=\"M5.5 16c.6-1.5 1.7-2.2 3-2.2s2.4.7 "
                     "3 2.2M14 10h4M14 13.5h3\"/>")},
    {"user",
     ORP_STUDENT_SVG("<circle cx=\"12\" cy=\"8.5\" r=\"3.8\"/><path d=\"M4.5 20c1-3.6 4-5.5 "
                     "7.5-5.5s6.5 1.9 7.5 5.5\"/>")},
    {"camera",
     ORP_STUDENT_SVG("<path d=\"M4 8.5A1.5 1.5 0 0 1 5.5 7h2.2L9.2 5h5.6l1.5 2h2.2A1.5 1.5 0 0 "
                     "1 20 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 17.5z\"/><circle "
                     "cx=\"12\" cy=\"12.8\" r=\"3.3\"/>")},
    {"image",
     ORP_STUDENT_SVG("<rect x=\"3.5\" y=\"4.5\" width=\"17\" height=\"15\" rx=\"2.2\"/><circle "
                     "cx=\"9\" cy=\"9.5\" r=\"1.6\"/><path d=\"m20.5 16-5-5-8.5 8.5\"/>")},
    {"rotate", ORP_STUDENT_SVG(
                   "<path d=\"M4.5 12a7.5 7.5 0 1 0 2.2-5.3L4.5 9\"/><path d=\"M4.5 4.5V9H9\"/>")},
    {"folder", ORP_STUDENT_SVG("<path d=\"M3.5 7.5A1.5 1.5 0 0 1 5 6h4.2l2 2H19a1.5 1.5 0 0 1 1.5 "
                               "1.5v8A1.5 1.5 0 0 1 19 19H5a1.5 1.5 0 0 1-1.5-1.5z\"/>")},
    {"route",
     ORP_STUDENT_SVG("<circle cx=\"6\" cy=\"18\" r=\"2\"/><circle cx=\"18\" cy=\"6\" r=\"2\"/>"
                     "<path d=\"M8 18h7.5a3 3 0 0 0 0-6h-7a3 3 0 0 1 0-6H16\"/>")},
    {"save", ORP_STUDENT_SVG("<path d=\"M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1z\"/><path "
                             "d=\"M8 4v5h7V4M8 20v-6h8v6\"/>")},
    {"filter", ORP_STUDENT_SVG("<path d=\"M4 5h16l-6 7.5V19l-4-2v-4.5z\"/>")},
    {"printer", ORP_STUDENT_SVG("<path d=\"M7 9V4h10v5\"/><rect x=\"4\" y=\"9\" width=\"16\" "
                                "height=\"7\" rx=\"1.5\"/><path d=\"M7 14h10v6H7z\"/>")},
};

#undef ORP_STUDENT_SVG

}  // namespace

void writeStudentIcon(web::Html& html, std::string_view name) {
  for (const auto& icon : kIcons)
    if (icon.name == name) {
      // Only markup from the constant table is written here; the requested name is compared and
      // never output.
      html.raw(icon.svg);
      return;
    }
  shell::writeIcon(html, name);
}

}  // namespace orp::students
