/*
 * Builds the read-only page of one student as a single HTML fragment. The screen's render gathers
 * session, catalog, route id and today's date into a view; renderDossier looks the student up and,
 * when there is none, ends with a not-found panel. Otherwise it computes the school path once,
 * picks the current row from it and hands both to the section writers. Each writer appends to the
 * same Html and closes the tags it opened, so the order of calls is the order on the page.
 */
#include "students/dossier_screen.hpp"

#include "catalog/records.hpp"
#include "format/dates.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "students/school_path.hpp"
#include "students/student_panels.hpp"
#include "widgets/icons.hpp"

namespace orp::students {

using web::Html;
using web::Url;

// The returned pointer is used after the local lookup result is gone, so it stands for the
// catalog's own object: keep the catalog alive and unchanged while using it.
const json::object* studentOfRoute(const json::object& catalog, std::string_view id) {
  const auto found = catalog::Catalog(catalog).students().find(catalog::Id(std::string(id)));
  return found ? &found->record() : nullptr;
}

// Here id is the HTML id of the panel, not the student's id; renderDossier passes
// "dossier-not-found".
void writeStudentNotFound(Html& h, std::string_view id) {
  h.open("div", {{"class", "orp-panel orp-not-found"}, {"id", std::string(id)}});
  h.element("p", kStudentNotFound);
  h.element("a", {{"class", "orp-button light"}, {"href", Url::route("/eleves")}}, "Retour");
  h.close("div");
}

Html renderStudentNotFound(std::string_view id) {
  Html h;
  writeStudentNotFound(h, id);
  return h;
}

namespace {

// The edit link is the one part that depends on canEdit; the links back to the list and to the
// school path are written in both cases.
void writeHero(Html& h, const catalog::Student& s, const std::vector<PathRow>& rows,
               const PathRow& current, bool canEdit) {
  const auto id = s.id().text();
  h.open("section", {{"class", "orp-dossier-hero"}, {"id", "dossier-hero"}});
  h.open("div", {{"class", "orp-dossier-hero-text"}});
  h.open("span", {{"class", "orp-page-kicker"}});
  widgets::writeIcon(h, "folder");
  h.text(" Dossier complet");
  h.close("span");
  h.element("h1", {{"id", "dossier-name"}}, studentDisplayName(s.record()));
  h.element("p", {{"id", "dossier-class-line"}}, current.classe + " · " + current.section);
  h.open("div", {{"class", "orp-hero-badges"}});
  h.element("span", {{"class", "orp-hero-badge"}, {"id", "dossier-code"}}, current.code);
  // This badge has no label, so a bare "-" would tell the reader nothing and is replaced by a
  // phrase. The labelled row in writeProfile keeps the dash.
  auto enrolled = format::formatShortDate(s.createdAt());
  if (enrolled == "-") enrolled = "Date non renseignée";
  h.element("span", {{"class", "orp-hero-badge"}, {"id", "dossier-enrolled"}}, enrolled);
  // "Parcours" is spelled alike in singular and plural, so one row gives "1 parcours" and three
  // give "3 parcours" without a second form.
  h.element("span", {{"class", "orp-hero-badge"}, {"id", "dossier-path-count"}},
            std::to_string(rows.size()) + " parcours");
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "orp-page-actions"}});
  h.open("a",
         {{"class", "orp-button light"}, {"id", "dossier-back"}, {"href", Url::route("/eleves")}});
  widgets::writeIcon(h, "arrow-left");
  h.text(" Retour");
  h.close("a");
  h.open("a", {{"class", "orp-button light"},
               {"id", "dossier-path"},
               {"href", Url::route("/eleves/" + id + "/parcours")}});
  widgets::writeIcon(h, "route");
  h.text(" Parcours");
  h.close("a");
  if (canEdit) {
    h.open("a", {{"class", "orp-button primary"},
                 {"id", "dossier-edit"},
                 {"href", Url::route("/eleves/" + id + "/modifier")}});
    widgets::writeIcon(h, "pencil");
    h.text(" Modifier");
    h.close("a");
  }
  h.close("div");
  h.close("section");
}

// The date comes in as a parameter, so the age depends on the view alone and not on a clock read
// while drawing.
void writeProfile(Html& h, const catalog::Student& s, const PathRow& current, CalendarDate today) {
  // Any value other than exactly "nouveau", an empty one included, is shown as "Ancien" with the
  // orange chip.
  const bool fresh = s.seniority() == "nouveau";
  h.open("section", {{"class", "orp-panel orp-dossier-profile"}, {"id", "dossier-profile"}});
  h.open("div", {{"class", "orp-panel-head row"}});
  h.element("h2", "Profil");
  h.element("span",
            {{"class", fresh ? "orp-chip green" : "orp-chip orange"}, {"id", "dossier-seniority"}},
            fresh ? "Nouveau" : "Ancien");
  h.close("div");
  h.open("div", {{"class", "orp-dossier-identity"}});
  writeStudentIdentity(h, s.record(), "dossier");
  h.open("div", {{"class", "orp-chips"}});
  h.element("span", {{"class", "orp-chip"}, {"id", "dossier-etat"}}, etatLabel(s));
  // Without a usable age the chip is left out altogether, so the element dossier-age may be absent
  // from the page.
  if (const auto age = ageInYears(s.birthDate(), today))
    h.element("span", {{"class", "orp-chip"}, {"id", "dossier-age"}},
              std::to_string(*age) + " ans");
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "orp-info-grid"}});
  writeInfoRow(h, "Naissance", birthLine(s), "dossier-birth");
  writeInfoRow(h, "Date d’inscription", format::formatShortDate(s.createdAt()),
               "dossier-enrolment");
  // A path row marks a missing part with "-", which must not be printed after the class: "6e" with
  // index "A" gives "6e / A", and "6e" with "-" gives "6e" alone.
  writeInfoRow(h, "Classe actuelle",
               current.classe + (current.indice != "-" ? " / " + current.indice : ""),
               "dossier-class");
  writeInfoRow(h, "Section / Option",
               current.section + (current.option != "-" ? " - " + current.option : ""),
               "dossier-section");
  h.close("div");
  h.close("section");
}

// The rows are written whatever the record holds, each value going through orDash, so that the
// panel keeps the same labels in the same places for each student.
void writeGuardian(Html& h, const catalog::Student& s) {
  h.open("section", {{"class", "orp-panel"}, {"id", "dossier-guardian"}});
  h.open("div", {{"class", "orp-panel-head"}});
  h.element("h2", "Tuteur et famille");
  h.close("div");
  h.open("div", {{"class", "orp-info-grid"}});
  writeInfoRow(h, "Famille", orDash(s.family()), "dossier-family");
  writeInfoRow(h, "Code famille", orDash(s.familyCode()), "dossier-family-code");
  writeInfoRow(h, "Tuteur", orDash(guardianFullName(s.record())), "dossier-guardian-name");
  writeInfoRow(h, "Téléphone", orDash(s.guardianPhone()), "dossier-phone");
  writeInfoRow(h, "Adresse", orDash(s.guardianAddress()), "dossier-address", true);
  h.close("div");
  h.close("section");
}

// current has to be a reference to an element of rows itself, since the block to highlight is
// found by its address.
void writePath(Html& h, const std::vector<PathRow>& rows, const PathRow& current) {
  h.open("section", {{"class", "orp-panel"}, {"id", "dossier-school-path"}});
  h.open("div", {{"class", "orp-panel-head"}});
  h.element("h2", "Parcours scolaire");
  h.close("div");
  h.open("div", {{"class", "orp-path-blocks"}});
  int n = 0;
  for (const auto& row : rows) {
    // Compared by address and not by content: two rows with equal fields stay distinct, while a
    // copy of the current row would match none and leave no block highlighted.
    const bool isCurrent = &row == &current;
    // The counter moves once per row, giving dossier-path-0, dossier-path-1 and so on in the order
    // of rows.
    h.open("div", {{"class", isCurrent ? "orp-path-block current" : "orp-path-block"},
                   {"id", "dossier-path-" + std::to_string(n++)}});
    h.element("h3", row.annee);
    h.element("p",
              row.section + " · " + row.classe + (row.indice != "-" ? " / " + row.indice : ""));
    // The option has a line of its own without a label, so the "-" mark is spelled out here
    // instead of being dropped as in the profile.
    h.element("p", {{"class", "orp-muted"}},
              row.option == "-" ? "Option non renseignée" : row.option);
    h.open("div", {{"class", "orp-info-row"}});
    h.element("span", "Code");
    h.element("strong", row.code);
    h.close("div");
    h.close("div");
  }
  h.close("div");
  h.close("section");
}

}  // namespace

Html renderDossier(const DossierView& view) {
  Html h;
  h.open("div", {{"class", "orp-dossier"}, {"id", "dossier"}});
  const auto* record = studentOfRoute(view.catalog, view.id);
  // The outer div is already open at this point, so this early return has to close it itself; the
  // wrapper with id "dossier" is thus there in both outcomes.
  if (!record) {
    writeStudentNotFound(h, "dossier-not-found");
    h.close("div");
    return h;
  }
  const catalog::Student s(*record);
  // Kept in a local until the last writer has run: current refers to one of these rows, and
  // writePath compares addresses within this same vector.
  const auto rows = buildSchoolPath(*record, view.session);
  const auto& current = *currentRow(rows);
  // Holding either of the two permissions is enough for the edit link.
  writeHero(h, s, rows, current,
            session::hasAnyPermission(view.session, {"eleves.modifier", "eleves.gerer"}));
  h.open("div", {{"class", "orp-dossier-grid"}});
  writeProfile(h, s, current, view.today);
  // The side column stacks guardian, school path and documents next to the profile. The documents
  // panel is fixed text and reads nothing from the record.
  h.open("div", {{"class", "orp-dossier-side"}});
  writeGuardian(h, s);
  writePath(h, rows, current);
  h.open("section", {{"class", "orp-panel"}, {"id", "dossier-documents"}});
  h.open("div", {{"class", "orp-panel-head"}});
  h.element("h2", "Documents");
  h.close("div");
  h.element("p", {{"class", "orp-muted"}}, "Aucun document enregistré.");
  h.close("section");
  h.close("div");
  h.close("div");
  h.close("div");
  return h;
}

Html DossierScreen::render(shell::ScreenContext& ctx) {
  const auto& services = ctx.services();
  // A route without the parameter is passed on as an empty id, so the lookup in renderDossier
  // decides the outcome and no separate error path is needed.
  const auto it = ctx.params().find("id");
  return renderDossier({services.sessions->session(), services.catalog->catalog(),
                        it == ctx.params().end() ? std::string() : it->second,
                        localToday(services.sessions->nowMs())});
}

}  // namespace orp::students
