/*
 * Builds a web::Effect for each print or export and carries out nothing itself: the caller passes
 * the effect on. The print functions wrap a fragment in its document, if it needs one, and add the
 * paper's name. The downloads clean the suggested file name and add the content, and downloadXlsx
 * answers with an alert when it has no file to give.
 */
#include "print/exports.hpp"

#include "print/file_names.hpp"
#include "print/qr.hpp"

#include <algorithm>

namespace orp::print {

web::Effect printDocument(const web::Html& document, Paper paper) {
  return web::Effect::print(document.str(), paperName(paper));
}

web::Effect printThermalSheet(const web::Html& fragment) {
  return printDocument(thermalSheetDocument(fragment), Paper::Thermal58mm);
}

web::Effect printThermalSheet(const ServerMarkup& fragment) {
  return web::Effect::print(thermalSheetDocument(fragment), paperName(Paper::Thermal58mm));
}

web::Effect printResultA4(const web::Html& fragment) {
  return printDocument(resultA4Document(fragment), Paper::A4);
}

web::Effect printHtml(std::string_view html, Paper paper) {
  // A blank text is passed on unwrapped: inside the A4 document it would no longer count as empty.
  const bool blank = html.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
  if (blank || isFullDocument(html)) return web::Effect::print(html, paperName(paper));
  const std::string wrapped = a4Document(web::Html()).str();
  // The search runs before the fragment is added, so a "</body>" inside the fragment cannot be
  // taken for the wrapper's own.
  const auto body = wrapped.find("</body>");
  std::string document = wrapped.substr(0, body);
  document += html;
  document += wrapped.substr(body);
  return web::Effect::print(document, paperName(paper));
}

web::Effect downloadText(std::string_view fileName, std::string_view text,
                         std::string_view mimeType) {
  return web::Effect::download(safeFileName(fileName), mimeType, text);
}

web::Effect downloadCsv(std::string_view fileName, const std::vector<CsvRow>& rows) {
  return downloadText(fileName, csvText(rows));
}

web::Effect downloadXlsx(std::string_view fileName, const std::vector<XlsxSheet>& sheets) {
  // all_of is also true for an empty list, so no sheets at all and sheets with titles alone both
  // end in the alert.
  const bool nothing =
      std::all_of(sheets.begin(), sheets.end(), [](const XlsxSheet& s) { return s.rows.empty(); });
  if (nothing) return web::Effect::alert(kNothingToExportMessage);
  auto bytes = xlsxBytes(sheets);
  if (!bytes) return web::Effect::alert(bytes.error().message);
  return web::Effect::downloadBase64(safeFileName(fileName), kXlsxMime, base64(*bytes));
}

web::Effect exportPng(std::string_view selector, std::string_view fileName) {
  return web::Effect::exportPng(selector, pngFileName(fileName));
}

}  // namespace orp::print
