/*
 * Builds the CSV text in memory: csvText places the separators and passes each value through
 * csvCell, which guards it first and quotes it second.
 */
#include "print/csv.hpp"

namespace orp::print {

std::string csvCell(std::string_view value) {
  std::string cell;
  const bool placeholder = value == "-" || value == "—";
  // The guard precedes the quoting test, so =A1,B1 comes out as "'=A1,B1" with the apostrophe
  // inside the quotes.
  if (!value.empty() && !placeholder &&
      std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
    cell += '\'';
  cell += value;
  if (cell.find_first_of("\",;\n\r") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csvText(const std::vector<CsvRow>& rows) {
  std::string text = "\xEF\xBB\xBF";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) text += '\n';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) text += ',';
      text += csvCell(rows[r][c]);
    }
  }
  return text;
}

}  // namespace orp::print
