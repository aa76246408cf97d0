#pragma once
// Printable documents: whole HTML documents with their own style sheets, built around a fragment
// that a screen drew. Each document goes to the host with the paper it is printed on.
#include "web/html.hpp"

#include <string>
#include <string_view>

namespace orp::print {

enum class Paper { A4, A4Landscape, Receipt72mm, Thermal58mm, Card86x54mm };

// The host's name of a paper: "A4", "A4-landscape", "72mm", "58mm", "card".
std::string_view paperName(Paper paper);

// After trimming white space, a whole document begins with "<!DOCTYPE" or with "<html" followed
// by white space or ">" (any letter case); anything else is a fragment.
bool isFullDocument(std::string_view html);

// Markup received from the school server (coupons). It cannot be escaped, so it is only ever
// placed in printed documents, which the host renders with scripts off.
struct ServerMarkup {
  std::string text;
};

// A fragment alone on A4 portrait pages ("Impression").
web::Html a4Document(const web::Html& fragment);
// The 58 mm thermal sheet ("Aperçu thermique"): the fragment inside .thermal-print-sheet.
web::Html thermalSheetDocument(const web::Html& fragment);
std::string thermalSheetDocument(const ServerMarkup& fragment);
// The A4 result ("Résultat de proclamation"): the on-screen .a4-result as the whole body.
web::Html resultA4Document(const web::Html& fragment);

// The logo a printed document carries: the given address when it may stand in an <img>, else
// the built-in logo as a data address (a print view cannot reach the page's own files).
web::Url printableLogo(std::string_view address);

// Millimetres of the thermal paper and the sheet's width in CSS pixels (58 mm at 96 px per inch).
inline constexpr int kThermalPaperMm = 58;
inline constexpr int kThermalSheetPx = 219;

}  // namespace orp::print
