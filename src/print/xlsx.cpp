/*
 * Builds a workbook with libxlsxwriter in a temporary file and returns its bytes. xlsxBytes
 * creates the workbook and one set of formats, has writeSheet fill each sheet cell by cell through
 * writeCell, closes the workbook and only then reads the file back. The formats and the list of
 * used sheet names are shared by all sheets of one workbook. MoneyColumns and textSheet help
 * callers prepare the sheets beforehand.
 */
#include "print/xlsx.hpp"

#include "format/dates.hpp"
#include "format/numbers.hpp"

#include <xlsxwriter.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orp::print {
namespace {

// Excel keeps at most this many characters in a cell.
constexpr std::size_t kMaxCellBytes = 32767;
// Both bounds are in characters, the unit worksheet_set_column takes.
constexpr double kMinWidth = 8;
constexpr double kMaxWidth = 60;

// Characters as a reader counts them (UTF-8 continuation bytes are not).
std::size_t displayLength(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A text cut to what a cell holds, never inside a UTF-8 sequence.
std::string cellText(std::string text) {
  // The limit is applied to bytes, which are at least as many as the characters, so accented text
  // may be cut sooner than Excel requires, but not later.
  if (text.size() <= kMaxCellBytes) return text;
  // `end` is the first byte to drop. If it continues a sequence, stepping back to the lead byte
  // drops that whole character.
  std::size_t end = kMaxCellBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// A temporary file that is removed when the scope ends, whatever happened.
class TemporaryFile {
 public:
  TemporaryFile() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string pattern = (dir / "orp-export-XXXXXX").string();
    // mkstemp creates the file and writes the real name over the X's in `pattern`. The descriptor
    // is closed at once because the library opens the file by its path.
    const int fd = ::mkstemp(pattern.data());
    // The path stays empty on failure: xlsxBytes tests for that, and the destructor then has
    // nothing to remove.
    if (fd < 0) return;
    ::close(fd);
    path_ = pattern;
  }
  ~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  // A copy would remove the same file a second time, perhaps while the first object still needs
  // it.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The workbook owns these formats and frees them when it closes, so a set serves one workbook and
// must not be kept after it.
struct Formats {
  lxw_format* header = nullptr;
  lxw_format* number = nullptr;
  lxw_format* date = nullptr;
  lxw_format* dateTime = nullptr;
  std::vector<std::pair<std::string, lxw_format*>> money;  // by currency

  // Creates a currency's format on first use and returns the same one afterwards, so a long money
  // column adds one format rather than one per cell.
  lxw_format* moneyOf(lxw_workbook* book, const std::string& currency) {
    for (const auto& [code, format] : money)
      if (code == currency) return format;
    lxw_format* format = workbook_add_format(book);
    format_set_num_format(format, moneyFormat(currency).c_str());
    money.emplace_back(currency, format);
    return format;
  }
};

Formats makeFormats(lxw_workbook* book) {
  Formats f;
  f.header = workbook_add_format(book);
  format_set_bold(f.header);
  f.number = workbook_add_format(book);
  format_set_num_format(f.number, "#,##0");
  f.date = workbook_add_format(book);
  format_set_num_format(f.date, "dd/mm/yyyy");
  f.dateTime = workbook_add_format(book);
  format_set_num_format(f.dateTime, "dd/mm/yyyy hh:mm");
  return f;
}

// Writes one cell; returns the characters it shows, for the column's width.
std::size_t writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const XlsxColumn& column,
                      const XlsxCell& cell, Formats& formats, lxw_workbook* book) {
  const bool dated = column.kind == XlsxKind::Date || column.kind == XlsxKind::DateTime;
  // A number in a date column is not written as a number: control goes on to the text, which
  // XlsxCell::number leaves empty, and the cell stays blank.
  if (cell.numberValue && !dated) {
    const bool money = column.kind == XlsxKind::Money;
    worksheet_write_number(sheet, row, col, *cell.numberValue,
                           money ? formats.moneyOf(book, column.currency)
                           : column.kind == XlsxKind::Number ? formats.number
                                                             : nullptr);
    // Estimates the shown length. For money in "FC" it adds 2 + 4 = 6 to the formatted amount.
    return displayLength(format::formatNumber(*cell.numberValue, money ? 2 : 0)) +
           (money ? displayLength(column.currency) + 4 : 0);
  }
  if (cell.textValue.empty()) return 0;
  if (dated) {
    if (const auto t = format::readLocalDateTime(cell.textValue)) {
      const bool withTime = column.kind == XlsxKind::DateTime;
      // A Date column sets the time to zero, so that the cell holds a whole day and equal dates
      // compare as equal.
      lxw_datetime value{t->year,
                         t->month,
                         t->day,
                         withTime ? t->hour : 0,
                         withTime ? t->minute : 0,
                         withTime ? static_cast<double>(t->second) : 0.0};
      worksheet_write_datetime(sheet, row, col, &value, withTime ? formats.dateTime : formats.date);
      // These are the lengths of "dd/mm/yyyy hh:mm" and "dd/mm/yyyy".
      return withTime ? 16 : 10;
    }
  }
  // A text cell, always: never a formula, whatever it begins with.
  const auto text = cellText(cell.textValue);
  worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
  return displayLength(text);
}

void writeSheet(lxw_workbook* book, const XlsxSheet& wanted, Formats& formats,
                std::vector<std::string>& usedNames) {
  // Excel refuses two sheets of the same name (letter case aside): a number tells them apart.
  auto name = sheetName(wanted.name);
  // The base is cut to 26 bytes so that sheetName does not cut the number off again: " (2)" brings
  // it to at most 30, " (10)" to 31.
  for (int n = 2; std::find(usedNames.begin(), usedNames.end(), name) != usedNames.end(); ++n)
    name = sheetName(wanted.name.substr(0, 26) + " (" + std::to_string(n) + ")");
  usedNames.push_back(name);
  lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
  if (!sheet) return;
  std::vector<std::size_t> widths(wanted.columns.size());
  for (std::size_t c = 0; c < wanted.columns.size(); ++c) {
    const auto title = cellText(wanted.columns[c].title);
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), title.c_str(), formats.header);
    widths[c] = displayLength(title);
  }
  // Row 0 holds the titles, so record r goes to row r + 1. Cells beyond the last column are
  // ignored, and a short row leaves the rest blank.
  for (std::size_t r = 0; r < wanted.rows.size(); ++r) {
    const auto& row = wanted.rows[r];
    for (std::size_t c = 0; c < wanted.columns.size() && c < row.size(); ++c) {
      const auto shown = writeCell(sheet, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c),
                                   wanted.columns[c], row[c], formats, book);
      widths[c] = std::max(widths[c], shown);
    }
  }
  for (std::size_t c = 0; c < widths.size(); ++c) {
    // Two characters of room are added before clamping: a longest text of 3 gives 5, raised to 8,
    // and one of 100 gives 102, held at 60.
    const double width = std::clamp(static_cast<double>(widths[c]) + 2, kMinWidth, kMaxWidth);
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                         nullptr);
  }
  worksheet_freeze_panes(sheet, 1, 0);
  // Without columns, size() - 1 would wrap around to a huge index. The last row is rows.size(),
  // not one less, because the titles take row 0.
  if (!wanted.columns.empty())
    worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(wanted.rows.size()),
                         static_cast<lxw_col_t>(wanted.columns.size() - 1));
}

}  // namespace

std::string moneyFormat(std::string_view currency) {
  std::string code;
  for (char c : currency)
    if (c != '"' && c != '\\') code += c;
  return code.empty() ? "#,##0.00" : "#,##0.00 \"" + code + "\"";
}

std::string sheetName(std::string_view name) {
  std::string out;
  std::size_t characters = 0;
  for (const char c : name) {
    if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) continue;
    if (static_cast<unsigned char>(c) < 0x20) continue;
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The limit is tested on a lead byte, so the 31st character still receives its continuation
    // bytes before the loop stops.
    if (starts && characters == 31) break;
    if (starts) ++characters;
    out += c;
  }
  // Excel also refuses a name that begins or ends with an apostrophe.
  while (!out.empty() && out.front() == '\'') out.erase(out.begin());
  while (!out.empty() && out.back() == '\'') out.pop_back();
  return out.empty() ? std::string("Feuille") : out;
}

// Note all currencies before calling addColumns or addCells: a later one would give the following
// rows more cells than there are columns.
void MoneyColumns::note(std::string_view currency) {
  if (std::find(currencies_.begin(), currencies_.end(), currency) == currencies_.end())
    currencies_.emplace_back(currency);
}

void MoneyColumns::addColumns(XlsxSheet& sheet, std::string_view title) const {
  for (const auto& code : currencies_)
    sheet.columns.emplace_back(std::string(title) + " (" + code + ")", XlsxKind::Money, code);
}

// Adds one cell per noted currency, which keeps the row in step with addColumns. With FC and USD
// noted, 5 USD adds an empty cell, then 5. A currency that was not noted adds empty cells alone,
// and its amount does not appear.
void MoneyColumns::addCells(XlsxRow& row, std::string_view currency, double amount) const {
  for (const auto& code : currencies_)
    row.push_back(code == currency ? XlsxCell::number(amount) : XlsxCell::empty());
}

// The first row sets the number of columns: writeSheet ignores cells beyond it in later rows.
XlsxSheet textSheet(std::string name, const std::vector<std::vector<std::string>>& rows) {
  XlsxSheet sheet{.name = std::move(name)};
  if (rows.empty()) return sheet;
  for (const auto& title : rows.front()) sheet.columns.push_back({title});
  for (std::size_t r = 1; r < rows.size(); ++r) {
    XlsxRow row;
    for (const auto& cell : rows[r]) row.push_back(XlsxCell::text(cell));
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

Result<std::string> xlsxBytes(const std::vector<XlsxSheet>& sheets) {
  // Declared first, so the file is removed on each return, after the bytes have been read.
  TemporaryFile file;
  if (file.path().empty()) return makeError(std::string(kExportFailedMessage));
  {
    lxw_workbook_options options{};
    const auto dir = std::filesystem::path(file.path()).parent_path().string();
    // The option field is a plain char*, hence the cast; `dir` must outlive the call that receives
    // the options.
    options.tmpdir = const_cast<char*>(dir.c_str());
    lxw_workbook* raw = workbook_new_opt(file.path().c_str(), &options);
    if (!raw) return makeError(std::string(kExportFailedMessage));
    Formats formats = makeFormats(raw);
    std::vector<std::string> usedNames;
    for (const auto& sheet : sheets) writeSheet(raw, sheet, formats, usedNames);
    // A workbook needs at least one sheet; a null name lets the library choose one.
    if (sheets.empty()) workbook_add_worksheet(raw, nullptr);
    // Closing writes the file and frees the workbook with its formats, so `raw` and `formats` must
    // not be used after this line.
    if (workbook_close(raw) != LXW_NO_ERROR) return makeError(std::string(kExportFailedMessage));
  }
  std::ifstream in(file.path(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is the normal way for this read to stop, so eof is not a failure.
  if (!in.good() && !in.eof()) return makeError(std::string(kExportFailedMessage));
  if (bytes.empty()) return makeError(std::string(kExportFailedMessage));
  return bytes;
}

}  // namespace orp::print
