#pragma once
// "Parcours scolaire": one student's years as a timeline beside a profile panel, exported as a
// spreadsheet or a CSV file and printed as an A4 document. Everything comes from the local catalog.
#include "print/csv.hpp"
#include "print/xlsx.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "students/school_path.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orp::students {

inline constexpr const char* kPathCsvAction = "path-csv";
inline constexpr const char* kPathXlsxAction = "path-xlsx";
inline constexpr const char* kPathPrintAction = "path-print";

// "Échoué", "En cours", "Terminé" or "Historique", first match wins.
std::string_view pathStatus(const PathRow& row);
// The header line, then one line per row in path order.
std::vector<print::CsvRow> schoolPathCsvRows(const std::vector<PathRow>& rows);
// "parcours-eleve-{id}.csv"
std::string schoolPathCsvName(std::string_view studentId);
// The same rows as a spreadsheet, "parcours-eleve-{id}.xlsx".
print::XlsxSheet schoolPathSheet(const std::vector<PathRow>& rows);

struct SchoolPathView {
  const session::SessionRecord* session = nullptr;
  const json::object& catalog;
  std::string id;  // the route's :id
};

web::Html renderSchoolPath(const SchoolPathView& view);
// The whole "Parcours" document: the screen's content with a print style that hides the buttons.
web::Html schoolPathDocument(const SchoolPathView& view);

class SchoolPathScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;
};

}  // namespace orp::students
