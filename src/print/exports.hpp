#pragma once
// One call per print or export for the screens: each returns the effect that the page hands to
// the host.
#include "print/csv.hpp"
#include "print/documents.hpp"
#include "print/xlsx.hpp"
#include "web/html.hpp"
#include "web/page.hpp"

#include <string_view>
#include <vector>

namespace orp::print {

// Prints a whole document on its paper. The host prints one job at a time (a newer request
// replaces one still waiting), hides the print buttons, and prints nothing for an empty text.
web::Effect printDocument(const web::Html& document, Paper paper);
// The 58 mm thermal sheet around a drawn fragment, or around the school server's coupons.
web::Effect printThermalSheet(const web::Html& fragment);
web::Effect printThermalSheet(const ServerMarkup& fragment);
// The A4 result document around the on-screen .a4-result.
web::Effect printResultA4(const web::Html& fragment);
// Text that may be a whole document (printed as it is) or a fragment (put in the A4 wrapper),
// such as a document the school server rendered.
web::Effect printHtml(std::string_view html, Paper paper = Paper::A4);

// Saves text through the save dialog under a safe file name.
web::Effect downloadText(std::string_view fileName, std::string_view text,
                         std::string_view mimeType = "text/csv;charset=utf-8");
// Saves the rows as a CSV file (byte-order mark, commas, quoted and formula-safe cells).
web::Effect downloadCsv(std::string_view fileName, const std::vector<CsvRow>& rows);
// Saves the sheets as an .xlsx workbook under a safe file name; the alert that says so when the
// file could not be written, or when there is no row at all to export.
web::Effect downloadXlsx(std::string_view fileName, const std::vector<XlsxSheet>& sheets);
// Saves a PNG image of the on-screen element that `selector` finds, drawn at twice its size on
// white; ".png" is added to the name when missing.
web::Effect exportPng(std::string_view selector, std::string_view fileName);

}  // namespace orp::print
