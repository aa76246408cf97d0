#pragma once
// Spreadsheets a director opens in Excel whatever its language: amounts are number cells with
// their currency in the number format, dates are date cells, the header row is bold and frozen,
// the columns are as wide as what they hold, and every text is a text cell (a reason written
// "=SOMME(…)" stays text: nothing a record holds ever runs as a formula).
#include "core/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::print {

enum class XlsxKind {
  Text,
  Number,    // a count: no decimals
  Money,     // an amount in the column's currency: two decimals and the code
  Date,      // dd/mm/yyyy
  DateTime,  // dd/mm/yyyy hh:mm
};

struct XlsxColumn {
  XlsxColumn(std::string title, XlsxKind kind = XlsxKind::Text, std::string currency = {})
      : title(std::move(title)), kind(kind), currency(std::move(currency)) {}
  std::string title;
  XlsxKind kind = XlsxKind::Text;
  std::string currency;  // Money only: the code written after the amount ("" for none)
};

// One cell: empty, a text, a number (Number and Money columns) or a date-time text that
// format::readLocalDateTime reads (Date and DateTime columns; written as text when unreadable).
struct XlsxCell {
  static XlsxCell text(std::string value) { return {std::move(value), std::nullopt}; }
  static XlsxCell number(double value) { return {{}, value}; }
  static XlsxCell empty() { return {}; }
  std::string textValue;
  std::optional<double> numberValue;
};

using XlsxRow = std::vector<XlsxCell>;

struct XlsxSheet {
  std::string name;  // cut to 31 characters, without the characters Excel refuses
  std::vector<XlsxColumn> columns;
  std::vector<XlsxRow> rows;
};

// One amount column per currency, in the order the currencies are first met, so that no column
// ever adds francs and dollars together.
class MoneyColumns {
 public:
  void note(std::string_view currency);
  bool empty() const { return currencies_.empty(); }
  // "{title} (FC)", "{title} (USD)", …
  void addColumns(XlsxSheet& sheet, std::string_view title) const;
  // The amount in its currency's column, the others left empty.
  void addCells(XlsxRow& row, std::string_view currency, double amount) const;

 private:
  std::vector<std::string> currencies_;
};

// A sheet of text cells whose first row gives the column titles (the rows a CSV export writes).
XlsxSheet textSheet(std::string name, const std::vector<std::vector<std::string>>& rows);

// The bytes of an .xlsx workbook holding the sheets in order, or the reason it could not be
// written (the temporary folder full or not writable).
Result<std::string> xlsxBytes(const std::vector<XlsxSheet>& sheets);

// "#,##0.00 \"FC\"": the number format of a Money column; quotes and backslashes in a code are
// dropped so that it cannot end the quoted part.
std::string moneyFormat(std::string_view currency);

// What a sheet's name becomes: at most 31 characters, none of []:*?/\, never empty.
std::string sheetName(std::string_view name);

inline constexpr std::string_view kXlsxMime =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr std::string_view kExportFailedMessage =
    "L’export Excel a échoué : le fichier n’a pas pu être écrit.";
inline constexpr std::string_view kNothingToExportMessage =
    "Aucune donnée disponible pour l’exportation.";

}  // namespace orp::print
