/*
 * Checks what leaves the program as files or images: CSV text, file names, QR codes and workbooks,
 * all built from text that may hold formulas, path separators or markup. The cell, name and
 * encoding helpers are tested on their own. The download and export functions are then tested
 * through the effect they return, a JSON object in its value member, to show that they apply those
 * helpers.
 */
#include "print/exports.hpp"
#include "print/csv.hpp"
#include "print/file_names.hpp"
#include "print/qr.hpp"
#include "print/xlsx.hpp"

#include <gtest/gtest.h>

namespace orp::print {
namespace {

TEST(Csv, Cells) {
  // Two steps combine here. Text starting like a formula (=, +, -, @, tab, carriage return) gets
  // an apostrophe, so a spreadsheet shows it as text; then a cell with a comma, semicolon, quote
  // or line break is quoted, its inner quotes doubled. "\rx" needs both, while a lone "-" needs
  // neither.
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"Kasongo", "Kasongo"},
      {"", ""},
      {"6e A, Latin", "\"6e A, Latin\""},
      {"Frais; Transport", "\"Frais; Transport\""},
      {"Dit \"Papa\"", "\"Dit \"\"Papa\"\"\""},
      {"ligne 1\nligne 2", "\"ligne 1\nligne 2\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+243 81 000", "'+243 81 000"},
      {"-5", "'-5"},
      {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
      {"-", "-"},
      {"—", "—"},
      {"Minerval | Transport", "Minerval | Transport"},
      {"a-b", "a-b"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvCell(c.value), c.written) << c.value;
}

TEST(Csv, TextHasAByteOrderMarkAndNoFinalLineFeed) {
  // The byte order mark lets spreadsheets recognise UTF-8. It is written even when there are no
  // rows.
  EXPECT_EQ(csvText({{"Élève", "Code"}, {"Mbuyi, Jean", "-"}, {"=1+1", "—"}}),
            "\xEF\xBB\xBF\xC3\x89l\xC3\xA8ve,Code\n\"Mbuyi, Jean\",-\n'=1+1,—");
  EXPECT_EQ(csvText({}), "\xEF\xBB\xBF");
  const auto effect = downloadCsv("../../cas-sociaux-2025-03-03.csv", {{"a"}}).value;
  EXPECT_EQ(effect.at("name").as_string(), "cas-sociaux-2025-03-03.csv");
  EXPECT_EQ(effect.at("mime").as_string(), "text/csv;charset=utf-8");
  // The expected text is split in two because a hex escape takes every hex digit that follows:
  // "\xBFa" would be one escape.
  EXPECT_EQ(effect.at("data").as_string(),
            "\xEF\xBB\xBF"
            "a");
}

TEST(FileNames, SafeBaseNames) {
  // Leading dots go, a double dot shrinks to one and control characters vanish; if nothing is
  // left, the name is "export". The PNG name gains ".png" only when it does not end so already,
  // hence "parcours-eleve-12.csv.png".
  const struct {
    const char* suggested;
    const char* safe;
    const char* png;
  } cases[] = {
      {"carte-Kasongo", "carte-Kasongo", "carte-Kasongo.png"},
      {"carte-Kasongo.png", "carte-Kasongo.png", "carte-Kasongo.png"},
      // A separator is a dash, the parts that only name folders go: one file, in the folder
      // chosen.
      {"../../etc/passwd", "etc-passwd", "etc-passwd.png"},
      {"C:\\Users\\x\\carte", "C:-Users-x-carte", "C:-Users-x-carte.png"},
      {"carte-KABILA/MUTOMBO.png", "carte-KABILA-MUTOMBO.png", "carte-KABILA-MUTOMBO.png"},
      {"..", "export", "export.png"},
      {"", "export", "export.png"},
      {"a/b/", "a-b", "a-b.png"},
      {"/./", "export", "export.png"},
      {".bashrc", "bashrc", "bashrc.png"},
      {"carte-a..b", "carte-a.b", "carte-a.b.png"},
      {"carte\n-\x01x\x7f", "carte-x", "carte-x.png"},
      {"  carte  ", "carte", "carte.png"},
      {"parcours-eleve-12.csv", "parcours-eleve-12.csv", "parcours-eleve-12.csv.png"},
      {"carte-Ngalula Mbuyi", "carte-Ngalula Mbuyi", "carte-Ngalula Mbuyi.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safeFileName(c.suggested), c.safe) << c.suggested;
    EXPECT_EQ(pngFileName(c.suggested), c.png) << c.suggested;
  }
  // A name longer than a file system takes is cut on a character boundary, extension kept.
  const struct {
    // The limit is 200 bytes, extension included: 6 + 190 + 4 in the first case. An "é" that would
    // end at byte 201 is dropped whole, and spaces left at the end by the cut are trimmed.
    std::string suggested;
    std::string safe;
  } longNames[] = {
      {"carte-" + std::string(300, 'x') + ".png", "carte-" + std::string(190, 'x') + ".png"},
      {std::string(199, 'a') + "é.csv", std::string(196, 'a') + ".csv"},
      {std::string(150, 'a') + std::string(60, ' ') + "b", std::string(150, 'a')},
      {std::string(199, 'a') + "ézz", std::string(199, 'a')},
      {std::string(100, 'a') + std::string(60, 'E') + std::string(70, 'e'),
       std::string(100, 'a') + std::string(60, 'E') + std::string(40, 'e')},
  };
  for (const auto& c : longNames) EXPECT_EQ(safeFileName(c.suggested), c.safe) << c.suggested;
  // The base is cut to 200 bytes before ".png" is added, so a PNG name can reach 204.
  EXPECT_EQ(pngFileName("carte-" + std::string(400, 'x')).size(), 204u);
  const auto effect = exportPng("#student-card", "carte-Kasongo").value;
  EXPECT_EQ(effect.at("type").as_string(), "exportPng");
  EXPECT_EQ(effect.at("selector").as_string(), "#student-card");
  EXPECT_EQ(effect.at("name").as_string(), "carte-Kasongo.png");
}

TEST(Qr, DrawnLocallyAsAnImage) {
  const auto svg = qrSvg("ELV-2025-0001");
  ASSERT_TRUE(svg);
  // Version 1 (21 modules) plus a quiet zone of four on each side.
  EXPECT_TRUE(svg->starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 29 29\""));
  EXPECT_NE(svg->find("M4 4h1v1h-1z"), std::string::npos);  // the finder pattern's corner
  const auto url = qrImageUrl("ELV-2025-0001");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->text(), "data:image/svg+xml;base64," + base64(*svg));
  EXPECT_FALSE(qrSvg(""));
  // Empty or oversized text gives no image, so callers must test the result before using it.
  EXPECT_FALSE(qrSvg(std::string(8000, 'x')));  // too long for any QR code

  const std::string serverQr =
      R"(<svg><script>alert(1)</script><a href="javascript:x">q</a></svg>)";
  const std::string shown = svgImageUrl(serverQr).text();
  // The server's markup is not filtered, only encoded. Browsers run no script in an SVG loaded as
  // an image, and the base64 alphabet has no "<".
  EXPECT_EQ(shown, "data:image/svg+xml;base64," + base64(serverQr));
  EXPECT_EQ(shown.find('<'), std::string::npos);  // never markup of the page

  // One byte left over gives two padding signs, two give one. The \xff\xfe case shows that bytes
  // above 0x7f are read as unsigned.
  const struct {
    const char* bytes;
    const char* encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) EXPECT_EQ(base64(c.bytes), c.encoded) << c.bytes;
}

// The workbook's contents are read back by an independent reader in the end-to-end journey; here,
// what a record's text may do to the file's names and formats.
TEST(Xlsx, NamesAndFormatsHoldWhateverTheRecordsSay) {
  // The currency sits inside a quoted literal of the number format, so a quote or backslash in it
  // would end or alter that literal; both are removed. An empty currency adds no literal.
  EXPECT_EQ(moneyFormat("FC"), "#,##0.00 \"FC\"");
  EXPECT_EQ(moneyFormat("U\"SD\\"), "#,##0.00 \"USD\"");
  EXPECT_EQ(moneyFormat(""), "#,##0.00");
  EXPECT_EQ(sheetName("Dépenses"), "Dépenses");
  // Excel refuses these characters in a sheet name, as well as an apostrophe at either end and
  // names over 31 characters. A name with nothing left becomes "Feuille".
  EXPECT_EQ(sheetName("a[b]c:d*e?f/g\\h"), "abcdefgh");
  EXPECT_EQ(sheetName("''"), "Feuille");
  EXPECT_EQ(sheetName(""), "Feuille");
  EXPECT_EQ(sheetName(std::string(40, 'x')), std::string(31, 'x'));
  // The limit counts characters, not bytes: "é" and 30 letters make 31 characters in 32 bytes.
  EXPECT_EQ(sheetName("é" + std::string(40, 'e')), "é" + std::string(30, 'e'));
}

TEST(Xlsx, AWorkbookOrTheReasonThereIsNone) {
  // The rows hold a formula-like text, a date column with text that is no date, an empty amount
  // and 40000 characters, more than the 32767 an Excel cell takes. None of them may make the
  // workbook fail.
  const XlsxSheet sheet{
      .name = "Paiements",
      .columns = {{"Motif"}, {"Date", XlsxKind::Date}, {"Montant", XlsxKind::Money, "FC"}},
      .rows = {
          {XlsxCell::text("=SOMME(A1:A2)"), XlsxCell::text("2025-03-03"), XlsxCell::number(2500.5)},
          {XlsxCell::text(std::string(40000, 'a')), XlsxCell::text("pas une date"),
           XlsxCell::empty()}}};
  // The same sheet is passed twice because sheet names must be unique within a workbook, so the
  // repeated name must not cause an error.
  const auto bytes = xlsxBytes({sheet, sheet});
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(bytes->substr(0, 2), "PK");  // a ZIP package, as every .xlsx is

  const auto download = downloadXlsx("../journal.xlsx", {sheet});
  EXPECT_EQ(download.value.at("type"), "download");
  EXPECT_EQ(download.value.at("name"), "journal.xlsx");
  // A workbook is binary and JSON strings hold text, so the bytes travel as base64.
  EXPECT_EQ(download.value.at("encoding"), "base64");
  EXPECT_EQ(download.value.at("mime").as_string(), kXlsxMime);

  // Columns without rows count as nothing to export: the effect is an alert, not an empty file.
  const auto nothing = downloadXlsx("vide.xlsx", {XlsxSheet{.name = "Vide", .columns = {{"A"}}}});
  EXPECT_EQ(nothing.value.at("type"), "alert");
  EXPECT_EQ(nothing.value.at("text").as_string(), kNothingToExportMessage);
}

}  // namespace
}  // namespace orp::print
