/*
 * Turns a fragment into a whole HTML document by joining fixed literals around it: a head with an
 * inline style sheet, then a body holding the fragment. The layouts differ in their head, style
 * sheet and body wrapper, and none of them checks what it is given. They link no style sheet
 * themselves, so a class is styled only by the rules written here or by what the fragment brings
 * along. Around them, isFullDocument tells whether markup still needs wrapping, paperName gives
 * the key sent to the host, and printableLogo picks an image address.
 */
#include "print/documents.hpp"

#include "print/qr.hpp"
#include "web/assets.hpp"

#include <cctype>

namespace orp::print {
namespace {

using web::Html;

// The plain rules fix the sheet at 219px: 58 mm * 96 / 25.4 = 219.2, rounded down. The print rules
// restate the width as 58mm and need their !important, because the later html,body rule has the
// same specificity and would otherwise win by order. The 219px figures repeat kThermalSheetPx by
// hand, so both must change together.
constexpr web::Literal kThermalStyle = R"(<style>
@page{size:58mm auto;margin:0}
@media print{
html,body{width:58mm!important;min-width:58mm!important;max-width:58mm!important;margin:0!important;padding:0!important}
html,body,.thermal-print-sheet,.receipt,.bulk-coupon,.thermal-coupon,section{margin-left:0!important;margin-right:0!important;box-sizing:border-box!important}
.student-info,.results-summary,.receipt-header,.receipt-title,.notes-table,.qr-code{width:100%!important;max-width:100%!important}
.notes-table{table-layout:fixed!important}
}
*{box-sizing:border-box}
html,body{width:219px;min-width:219px;max-width:219px;height:auto;min-height:0;margin:0;padding:0;background:#fff;overflow:visible}
body,.thermal-print-sheet,.receipt,.thermal-coupon,.receipt *,.thermal-coupon *{font-family:Arial,sans-serif;color:#000;font-weight:700}
.thermal-print-sheet,.receipt,.thermal-coupon{display:block;width:219px;min-width:219px;max-width:219px;margin:0;padding:0}
.receipt,.thermal-coupon{padding:1.2mm .6mm 1.8mm;font-size:10.5px;line-height:1.18}
.receipt-header{display:block;padding-bottom:3px;border-bottom:1px solid #000;text-align:center;margin-bottom:3px}
.receipt-school-logo{display:block;width:40px;height:40px;object-fit:contain;margin:0 auto 3px}
.receipt-school-logo img{display:block;width:40px;height:40px;object-fit:contain}
.school-name{font-size:10.5px;font-weight:900;text-transform:uppercase;text-align:center}
.receipt-title{display:block;padding:3px 4px;border:1px solid #000;font-size:11px;font-weight:900;text-align:center;margin:3px 0;text-transform:uppercase}
hr.separator,hr.separator.dotted{border:0;border-top:1px solid #000;margin:3px 0}
.student-info{border:1px solid #000;padding:3px 4px;margin:3px 0;font-size:10px}
.student-info-row{display:grid;grid-template-columns:1fr 1fr;gap:3px}
.results-summary{display:block;margin:3px 0}
.result-cards{display:flex;flex-direction:row;gap:3px}
.card{flex:1;border:1px solid #000;padding:3px 2px;text-align:center}
.card .label{font-size:7.5px;font-weight:900;text-transform:uppercase}
.card .value{font-size:10.5px;font-weight:900}
.notes-table{width:100%;table-layout:fixed;border-collapse:collapse;margin-top:3px;font-size:9.8px;border:1px solid #000}
.notes-table th,.notes-table td{border:1px solid #000;padding:2px 3px;text-align:left}
.notes-table th{font-weight:900;text-transform:uppercase;font-size:9px}
.receipt-footer{text-align:center;font-size:8px;margin-top:4px;border-top:1px solid #000;padding-top:3px}
.qr-code{margin:6px auto 4px;text-align:center;font-size:8.5px;font-weight:800;line-height:1.15}
.qr-code svg,.qr-code img{display:block;width:80px;height:80px;margin:0 auto 3px}
.thermal-coupon-separator{display:block;border-top:1px dashed #000;margin:5px 0 0;padding:0}
.thermal-coupon-separator+.bulk-coupon,.thermal-coupon-separator+.thermal-coupon{padding-top:0}
.bulk-coupon,.thermal-coupon{display:block}
.print-button,.print-btn,.print-actions{display:none!important}
</style>)";

// The class names must match those in the fragment; renaming one there silently loses its style
// here. With the fixed table layout, the first column keeps its 38px and the other columns share
// the rest, whatever their text.
constexpr web::Literal kResultA4Style = R"(<style>
@page{size:A4 portrait;margin:4mm}
*{box-sizing:border-box}
html,body{margin:0;background:#fff;color:#111827;font-family:Arial,sans-serif}
body{width:100%;max-width:210mm;margin:0 auto}
.a4-result{width:100%;min-height:auto;margin:0;padding:6mm;background:#fff;border:0;box-shadow:none;font-family:Arial,sans-serif;page-break-inside:avoid}
.print-button,.print-btn,.print-actions{display:none!important}
.a4-head{display:flex;flex-direction:row;align-items:flex-start;justify-content:space-between;gap:20px;padding-bottom:14px;border-bottom:3px solid #f58232}
.a4-head small{display:block;color:#64748b;font-size:10px;font-weight:800;letter-spacing:.08em;text-transform:uppercase}
.a4-head h2{margin:4px 0 6px;color:#0f172a;font-size:22px;font-weight:900}
.a4-head p{margin:0;color:#475569;font-size:12px}
.a4-logo{display:flex;align-items:center;justify-content:center;width:88px;height:88px;border:1px solid #dbe7f3;background:#f8fafc;flex:0 0 88px}
.a4-logo img{max-width:82px;max-height:82px;object-fit:contain}
.a4-title{display:flex;flex-direction:row;align-items:center;justify-content:space-between;gap:12px;margin:14px 0;padding:10px 12px;border:1px solid #fed7aa;background:#fff7ed}
.a4-title span{color:#9a3412;font-size:16px;font-weight:900}
.a4-title strong{color:#0f3557;font-size:18px;font-weight:900;text-transform:uppercase;text-align:right}
.a4-notes-table{width:100%;table-layout:fixed;border-collapse:collapse;margin-top:8px;font-size:12px;page-break-inside:avoid}
.a4-notes-table th,.a4-notes-table td{padding:8px 9px;border:1px solid #cbd5e1;text-align:left}
.a4-notes-table th{color:#0f172a;background:#eaf6fc;font-size:10px;font-weight:900;text-transform:uppercase}
.a4-notes-table th:first-child,.a4-notes-table td:first-child{width:38px;text-align:center;font-weight:800}
</style>)";

// Holds no class rules, so the fragment's look must come from its own markup. In print, every
// element asks not to be split across pages; one taller than a page is still broken.
constexpr web::Literal kA4WrapperStyle = R"(<style>
html,body{margin:0;background:#fff}
@media print{
@page{margin:4mm;size:A4 portrait}
body{width:100%;max-width:210mm;margin:0 auto}
*{page-break-inside:avoid}
}
</style>)";

// Stops inside the open head: each user must add its style sheet and then close the head.
constexpr web::Literal kThermalHead =
    R"(<!DOCTYPE html><html lang="fr"><head><meta charset="UTF-8"><title>Aperçu thermique</title>)";

// Lowers only the text, so the prefix must be given in lower case; a capital in it would never
// match. The cast matters because tolower is undefined for negative char values, which UTF-8 bytes
// can be.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// A fixed ASCII list, independent of the locale; the bytes of a no-break space count as text.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

web::Url printableLogo(std::string_view address) {
  if (auto given = web::Url::external(address)) return *given;
  // Encoded once, on the first call whose address is refused, then kept for the life of the
  // program. If the asset is not found, an empty body is encoded rather than a null result read.
  static const std::string builtIn = [] {
    const auto logo = web::findAsset("/assets/logo.png");
    return "data:image/png;base64," + base64(logo ? logo->body : std::string());
  }();
  return *web::Url::external(builtIn);
}

// These strings must equal the ones paperFor compares in the host, which treats an unknown name as
// A4 portrait. "72mm" and "58mm" select roll paper there, with a page length measured from the
// document.
std::string_view paperName(Paper paper) {
  switch (paper) {
    case Paper::A4:
      return "A4";
    case Paper::A4Landscape:
      return "A4-landscape";
    case Paper::Receipt72mm:
      return "72mm";
    case Paper::Thermal58mm:
      return "58mm";
    case Paper::Card86x54mm:
      return "card";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new paper lacks its case.
  return "A4";
}

bool isFullDocument(std::string_view html) {
  while (!html.empty() && isSpace(html.front())) html.remove_prefix(1);
  if (startsWithNoCase(html, "<!doctype")) return true;
  if (!startsWithNoCase(html, "<html")) return false;
  // Index 5 is the first character after "<html", and the size test keeps the read inside the
  // view. So "<html>" is a document, while "<htmlx>" and a bare "<html" are fragments.
  return html.size() > 5 && (isSpace(html[5]) || html[5] == '>');
}

// Expects a fragment: a whole document passed here would end up nested inside a second body.
Html a4Document(const Html& fragment) {
  Html doc;
  doc.raw("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Impression</title>")
      .raw(kA4WrapperStyle)
      .raw("</head><body>")
      .append(fragment)
      .raw("</body></html>");
  return doc;
}

Html thermalSheetDocument(const Html& fragment) {
  Html doc;
  doc.raw(kThermalHead)
      .raw(kThermalStyle)
      .raw("</head><body><div class=\"thermal-print-sheet\">")
      .append(fragment)
      .raw("</div></body></html>");
  return doc;
}

// Concatenates plain strings because the server's markup is not an Html value, and returns a
// string so that the result does not become one either. The opening and closing text must stay the
// same as in the Html overload, or the two kinds of coupon would be laid out differently.
std::string thermalSheetDocument(const ServerMarkup& fragment) {
  Html before;
  before.raw(kThermalHead)
      .raw(kThermalStyle)
      .raw("</head><body><div class=\"thermal-print-sheet\">");
  return before.str() + fragment.text + "</div></body></html>";
}

// Adds no wrapper: the padding and page-break rules sit on .a4-result, so the fragment must
// include that element itself.
Html resultA4Document(const Html& fragment) {
  Html doc;
  doc.raw(
         R"(<!DOCTYPE html><html lang="fr"><head><meta charset="UTF-8"><title>Résultat de proclamation</title>)")
      .raw(kResultA4Style)
      .raw("</head><body>")
      .append(fragment)
      .raw("</body></html>");
  return doc;
}

}  // namespace orp::print
