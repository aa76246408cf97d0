#pragma once
// CSV files as a spreadsheet opens them: a byte-order mark, comma-separated cells, line feeds
// between lines and none after the last.
#include <string>
#include <string_view>
#include <vector>

namespace orp::print {

using CsvRow = std::vector<std::string>;

// One cell as written. A cell that a spreadsheet would run as a formula (beginning with "=", "+",
// "-", "@", a tab or a carriage return) gets a leading "'", except the lone placeholders "-" and
// "—"; a cell holding a double quote, a comma, a semicolon or a line break is put between double
// quotes with inner quotes doubled.
std::string csvCell(std::string_view value);

// U+FEFF, then the rows: cells joined by commas, lines by single line feeds.
std::string csvText(const std::vector<CsvRow>& rows);

}  // namespace orp::print
