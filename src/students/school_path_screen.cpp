/*
 * Shows one student's path as a page and exports the same data. A view built from the screen
 * context carries the session, the catalog and the route's id; rendering finds the student, builds
 * the rows, picks the current one and writes the hero, profile and timeline from them. Printing
 * wraps that same markup in a standalone document, while the CSV and spreadsheet exports rebuild
 * the rows and share one table, so their contents agree. The screen object keeps no state between
 * calls.
 */
#include "students/school_path_screen.hpp"

#include "catalog/records.hpp"
#include "format/dates.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "students/dossier_screen.hpp"
#include "students/student_panels.hpp"
#include "widgets/icons.hpp"

namespace orp::students {

using web::Html;
using web::Url;

// The order settles rows with several marks: a current row that is also marked as repeated reads
// "Échoué", not "En cours". statusStyle runs the same tests to pick the colour, so both must
// change together.
std::string_view pathStatus(const PathRow& row) {
  if (row.hasFailed) return "Échoué";
  if (row.isCurrent) return "En cours";
  if (row.isFinished) return "Terminé";
  return "Historique";
}

// The header and the data lines must hold the same eight columns in the same order. The
// spreadsheet is built from this table too, so a change here alters both exports.
std::vector<print::CsvRow> schoolPathCsvRows(const std::vector<PathRow>& rows) {
  std::vector<print::CsvRow> out;
  out.push_back({"Année scolaire", "Classe", "Section", "Option", "Indice", "Code",
                 "Pourcentage général", "Statut"});
  for (const auto& r : rows)
    out.push_back({r.annee, r.classe, r.section, r.option, r.indice, r.code, r.percentageLabel,
                   std::string(pathStatus(r))});
  return out;
}

std::string schoolPathCsvName(std::string_view studentId) {
  return "parcours-eleve-" + std::string(studentId) + ".csv";
}

print::XlsxSheet schoolPathSheet(const std::vector<PathRow>& rows) {
  return print::textSheet("Parcours scolaire", schoolPathCsvRows(rows));
}

namespace {

// Tests in the order of pathStatus, so that colour and wording describe the same mark; the orange
// chip is what remains for a row with no mark at all.
std::string_view statusStyle(const PathRow& row) {
  if (row.hasFailed) return "orp-chip danger";
  if (row.isCurrent) return "orp-chip green";
  if (row.isFinished) return "orp-chip";
  return "orp-chip orange";
}

// onAction answers only the three path action constants, so action must be one of them for the
// button to have an effect on this screen.
void writeButton(Html& h, std::string_view id, std::string_view icon, std::string_view label,
                 const char* action) {
  h.open("button", {{"type", "button"},
                    {"class", "orp-button light"},
                    {"id", std::string(id)},
                    {"data-action", action}});
  widgets::writeIcon(h, icon);
  h.text(label);
  h.close("button");
}

void writeHero(Html& h, const json::object& s, const std::vector<PathRow>& rows,
               const PathRow& current) {
  h.open("section", {{"class", "orp-dossier-hero"}, {"id", "path-hero"}});
  h.open("div", {{"class", "orp-dossier-hero-text"}});
  h.open("span", {{"class", "orp-page-kicker"}});
  widgets::writeIcon(h, "route");
  h.text(" Parcours scolaire");
  h.close("span");
  h.element("h1", {{"id", "path-name"}}, studentDisplayName(s));
  h.element("p", {{"id", "path-class-line"}}, current.classe + " · " + current.section);
  h.open("div", {{"class", "orp-hero-badges"}});
  h.element("span", {{"class", "orp-hero-badge"}, {"id", "path-count"}},
            std::to_string(rows.size()) + " année(s)");
  h.element("span", {{"class", "orp-hero-badge"}, {"id", "path-code"}}, current.code);
  // PathRow holds "-" where a value is missing, so that text, not an empty string, is what has to
  // be tested here and in the functions below.
  h.element("span", {{"class", "orp-hero-badge"}, {"id", "path-option"}},
            current.option != "-" ? current.option : "Option non renseignée");
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "orp-page-actions orp-path-actions"}});
  h.open("a",
         {{"class", "orp-button light"}, {"id", "path-back"}, {"href", Url::route("/eleves")}});
  widgets::writeIcon(h, "arrow-left");
  h.text(" Retour");
  h.close("a");
  writeButton(h, "path-print", "printer", " PDF", kPathPrintAction);
  writeButton(h, "path-xlsx", "download", " Excel", kPathXlsxAction);
  writeButton(h, "path-csv", "download", " CSV", kPathCsvAction);
  h.close("div");
  h.close("section");
}

// The class, section, option, indice and code come from the current path row, while identity,
// family and guardian details come from the student's record. canEdit decides only whether the
// edit link is written.
void writeProfile(Html& h, const catalog::Student& s, const PathRow& current, bool canEdit) {
  h.open("section", {{"class", "orp-panel orp-dossier-profile"}, {"id", "path-profile"}});
  h.open("div", {{"class", "orp-panel-head row"}});
  h.element("h2", "Profil");
  h.element("span", {{"class", "orp-chip"}, {"id", "path-etat"}}, etatLabel(s));
  h.close("div");
  h.open("div", {{"class", "orp-dossier-identity"}});
  writeStudentIdentity(h, s.record(), "path");
  h.open("div", {{"class", "orp-chips"}});
  h.element("span", {{"class", "orp-chip"}}, current.classe);
  if (current.indice != "-") h.element("span", {{"class", "orp-chip"}}, "Indice " + current.indice);
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "orp-info-grid"}});
  writeInfoRow(h, "Naissance", birthLine(s), "path-birth");
  writeInfoRow(h, "Code actuel", current.code, "path-current-code");
  // For example, class "4e" with indice "A" gives "4e / A", and with indice "-" it gives just
  // "4e".
  writeInfoRow(h, "Classe actuelle",
               current.classe + (current.indice != "-" ? " / " + current.indice : ""),
               "path-current-class");
  writeInfoRow(h, "Section / Option",
               current.section + (current.option != "-" ? " - " + current.option : ""),
               "path-current-section");
  writeInfoRow(h, "Famille", orDash(s.family()), "path-family");
  writeInfoRow(h, "Tuteur", orDash(guardianFullName(s.record())), "path-guardian");
  writeInfoRow(h, "Téléphone", orDash(s.guardianPhone()), "path-phone", true);
  h.close("div");
  // The link shares the orp-path-actions class with the hero's buttons, which is what makes the
  // print style hide it on paper.
  if (canEdit) {
    h.open("a", {{"class", "orp-button primary orp-path-actions"},
                 {"id", "path-edit"},
                 {"href", Url::route("/eleves/" + s.id().text() + "/modifier")}});
    widgets::writeIcon(h, "pencil");
    h.text(" Modifier le dossier");
    h.close("a");
  }
  h.close("section");
}

void writeTimeline(Html& h, const std::vector<PathRow>& rows, const PathRow& current) {
  h.open("section", {{"class", "orp-panel"}, {"id", "path-timeline"}});
  h.open("div", {{"class", "orp-panel-head row"}});
  h.element("h2", "Arbre chronologique");
  h.element("span", {{"class", "orp-chip"}}, std::to_string(rows.size()) + " année(s)");
  h.close("div");
  h.open("ol", {{"class", "orp-path-timeline"}});
  int n = 0;
  for (const auto& row : rows) {
    std::string cls = "orp-path-card";
    // Compared by address, because several rows can have isCurrent set when no year id is known
    // and only one card is to be highlighted. The caller must therefore pass a reference into
    // rows; a copy of the row would highlight nothing.
    if (&row == &current) cls += " current";
    // Element ids count from 0 in path order, so path-row-0 is the first entry after sorting.
    h.open("li", {{"class", cls}, {"id", "path-row-" + std::to_string(n++)}});
    h.open("div", {{"class", "orp-path-card-text"}});
    h.element("h3", row.annee);
    h.element("p", row.classe + " (" + row.section +
                       (row.option != "-" ? " - " + row.option : std::string()) + ")");
    h.open("div", {{"class", "orp-chips"}});
    h.element("span", {{"class", std::string(statusStyle(row))}, {"data-status", "1"}},
              pathStatus(row));
    h.element("span", {{"class", "orp-chip"}}, "Code: " + row.code);
    if (row.indice != "-") h.element("span", {{"class", "orp-chip"}}, "Indice: " + row.indice);
    h.close("div");
    h.close("div");
    // A repeated year changes the block's style and its caption, but the label in between still
    // comes from the row.
    h.open("div", {{"class", row.hasFailed ? "orp-path-score failed" : "orp-path-score"}});
    h.element("strong", row.percentageLabel);
    h.element("small", row.hasFailed ? "Échoué" : "Pourcentage général");
    h.close("div");
    h.close("li");
  }
  h.close("ol");
  h.close("section");
}

// The printed document has no access to the page's style sheet, so it carries the few rules its
// layout needs.
constexpr web::Literal kPathPrintStyle = R"(<style>
@page{size:A4 portrait;margin:10mm}
body{font-family:Arial,"DejaVu Sans",sans-serif;color:#0f172a;font-size:12px;margin:0}
.orp-path-actions{display:none!important}
.orp-dossier-hero{border-bottom:3px solid #0284c7;padding-bottom:8px;margin-bottom:10px}
.orp-page-kicker{color:#475569;font-size:11px;text-transform:uppercase;font-weight:700}
h1{margin:4px 0;font-size:22px}h2{font-size:15px;margin:0 0 6px}h3{margin:0;font-size:13px}
.orp-hero-badge,.orp-chip{display:inline-block;border:1px solid #cbd5e1;border-radius:10px;padding:1px 8px;margin:2px 4px 2px 0;font-size:11px}
.orp-chip.danger{border-color:#b91c1c;color:#b91c1c}.orp-chip.green{border-color:#15803d;color:#15803d}
.orp-panel{border:1px solid #cbd5e1;border-radius:6px;padding:8px 10px;margin-bottom:10px;page-break-inside:avoid}
.orp-dossier-photo img{width:64px;height:64px;object-fit:cover;border-radius:6px}
.orp-info-grid{display:grid;grid-template-columns:1fr 1fr;gap:4px 16px;margin-top:6px}
.orp-info-row span{display:block;color:#475569;font-size:10px}
.orp-path-timeline{list-style:none;margin:0;padding:0}
.orp-path-card{display:flex;justify-content:space-between;border:1px solid #e2e8f0;border-radius:6px;padding:6px 8px;margin-bottom:6px;page-break-inside:avoid}
.orp-path-card.current{border-color:#0284c7;border-width:2px}
.orp-path-score{text-align:right}.orp-path-score small{display:block;color:#475569}
.orp-path-score.failed{color:#b91c1c}
svg{width:12px;height:12px}
</style>)";

}  // namespace

// An unknown student ends the page early with the not-found message, still inside the outer
// element, which is why that branch closes the div itself before returning.
Html renderSchoolPath(const SchoolPathView& view) {
  Html h;
  h.open("div", {{"class", "orp-dossier orp-school-path"}, {"id", "school-path"}});
  const auto* s = studentOfRoute(view.catalog, view.id);
  if (!s) {
    writeStudentNotFound(h, "path-not-found");
    h.close("div");
    return h;
  }
  const auto rows = buildSchoolPath(*s, view.session);
  // currentRow returns null only for an empty vector, and buildSchoolPath yields at least one row,
  // so the result can be dereferenced. It points into rows, which must stay alive and unchanged
  // until the timeline is written.
  const auto& current = *currentRow(rows);
  writeHero(h, *s, rows, current);
  h.open("div", {{"class", "orp-dossier-grid"}});
  // Holding either of the two permissions is enough to get the edit link.
  writeProfile(h, catalog::Student(*s), current,
               session::hasAnyPermission(view.session, {"eleves.modifier", "eleves.gerer"}));
  writeTimeline(h, rows, current);
  h.close("div");
  h.close("div");
  return h;
}

// The body is the screen's own markup, unchanged, so the class names in kPathPrintStyle must
// follow those the writers above use. For an unknown student the document holds the not-found
// message instead.
Html schoolPathDocument(const SchoolPathView& view) {
  Html doc;
  doc.raw("<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>Parcours</title>")
      .raw(kPathPrintStyle)
      .raw("</head><body>")
      .append(renderSchoolPath(view))
      .raw("</body></html>");
  return doc;
}

namespace {

// The view borrows the session and the catalog and owns only the id, so it is meant to be used
// within the call that made it. A route without an id gives an empty string, which goes through
// the same student lookup as any other.
SchoolPathView viewOf(shell::ScreenContext& ctx) {
  const auto& services = ctx.services();
  const auto it = ctx.params().find("id");
  return {services.sessions->session(), services.catalog->catalog(),
          it == ctx.params().end() ? std::string() : it->second};
}

}  // namespace

Html SchoolPathScreen::render(shell::ScreenContext& ctx) {
  return renderSchoolPath(viewOf(ctx));
}

// Returns true for this screen's three actions, even when no effect comes of them, and false for
// any other action, leaving effects untouched.
bool SchoolPathScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                std::vector<web::Effect>& effects) {
  // Printing needs no student lookup here, since the document deals with an unknown student
  // itself.
  if (event.action == kPathPrintAction) {
    effects.push_back(print::printDocument(schoolPathDocument(viewOf(ctx)), print::Paper::A4));
    return true;
  }
  if (event.action != kPathCsvAction && event.action != kPathXlsxAction) return false;
  const auto view = viewOf(ctx);
  const auto* s = studentOfRoute(view.catalog, view.id);
  // The export counts as handled but adds no download, as there are no rows to write.
  if (!s) return true;
  // The file name takes the id from the record that was found, not from the route's text.
  const auto id = catalog::Student(*s).id().text();
  const auto rows = buildSchoolPath(*s, view.session);
  if (event.action == kPathXlsxAction)
    effects.push_back(
        print::downloadXlsx("parcours-eleve-" + id + ".xlsx", {schoolPathSheet(rows)}));
  else
    effects.push_back(print::downloadCsv(schoolPathCsvName(id), schoolPathCsvRows(rows)));
  return true;
}

}  // namespace orp::students
