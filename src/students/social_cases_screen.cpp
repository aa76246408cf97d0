/*
 * Draws the list of active social-case assignments with its figures and filters, and turns the
 * same filtered rows into a print, an Excel or a CSV download. Both render and exportRows start
 * again from the catalog: socialCaseRows builds the rows, filterSocialCaseRows picks pointers into
 * them, and the write functions or the exporters read through those pointers. What lasts between
 * renders is filters_ and the personnel_ selector. onAction changes that state or starts an
 * export, and the next render shows the outcome. applySectionLock runs before the page is drawn,
 * because it puts an imposed section back into filters_.
 */
#include "students/social_cases_screen.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "format/dates.hpp"
#include "format/numbers.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/images.hpp"
#include "shell/session_fields.hpp"
#include "store/catalog.hpp"
#include "students/photo.hpp"
#include "students/section_choice.hpp"
#include "students/student_list.hpp"
#include "widgets/form_controls.hpp"
#include "widgets/icons.hpp"
#include "widgets/page_head.hpp"
#include "widgets/stat_tiles.hpp"

#include <set>

namespace orp::students {

using widgets::Choices;
using widgets::ControlOptions;
using widgets::SearchableSelect;
using widgets::SelectOption;
using widgets::writeSelect;
using widgets::writeTextInput;

using web::Html;
using web::Url;

namespace {

// The two fields answer different questions: sectionFixed shuts the section list, while section is
// the value the filter has to take. The second is empty when nothing is imposed, and
// applySectionLock then leaves the filter alone.
struct Scope {
  bool sectionFixed = false;
  std::optional<std::string> section;  // the section the user is held to, or the only one
};

Scope scopeOf(const session::SessionRecord* s, const json::object& catalog) {
  const auto sections = session::sectionScope(s);
  return {sectionFixed(sections, catalog), presetSection(sections, catalog)};
}

// The list passed as first is taken by value and grown, so a leading entry such as "Toutes" stays
// on top, and an empty one gives a list with no "everything" entry. Items that are not objects are
// skipped. The value of a choice is the record id as text, the form in which SocialCaseFilters
// keeps its ids.
Choices recordChoices(const json::array& records, std::string_view textKey, Choices first) {
  for (const auto& item : records)
    if (item.is_object())
      first.emplace_back(catalog::Record(item.as_object()).id().text(),
                         fields::text(item.as_object(), textKey));
  return first;
}

// Does the work of recordChoices for lists already narrowed to one section. The pointers are
// followed without a check, so the list must hold no null.
Choices pointerChoices(const std::vector<const json::object*>& records, std::string_view textKey,
                       Choices first) {
  for (const auto* r : records)
    first.emplace_back(catalog::Record(*r).id().text(), fields::text(*r, textKey));
  return first;
}

// The leading "none" is a filter value of its own, distinct from the empty string a fresh
// SocialCaseFilters holds.
std::vector<SelectOption> personnelOptions(const json::object& catalog) {
  std::vector<SelectOption> out{{"none", "Aucun personnel"}};
  std::set<std::string> seen;
  for (const auto u : catalog::Catalog(catalog).users()) {
    // Not a member of the user view yet: read here until it is.
    const auto status = fields::text(u.record(), "status");
    const auto id = u.id().text();
    // An empty status counts as active; one that is neither empty nor "1" leaves the user out. The
    // id enters seen only after the status has passed: with two records for id 8, the first of
    // status "0" and the second of status "1", the second is still listed, and a later one with id
    // 8 is dropped.
    if ((!status.empty() && status != "1") || !seen.insert(id).second) continue;
    std::string label = u.name();
    // Either part may be missing: a function alone stands without the dash, and with neither the
    // label becomes "Personnel", so no option has an empty label.
    if (const auto f = u.fonction(); !f.empty()) label += (label.empty() ? "" : " — ") + f;
    out.push_back({id, label.empty() ? "Personnel" : label});
  }
  return out;
}

void writeHeader(Html& h, const session::SessionRecord* s) {
  const auto year = shell::yearLabel(s);
  widgets::openPageHead(
      h, {.kicker = " Année scolaire " + (year.empty() ? std::string("Non définie") : year),
          .title = "Cas sociaux",
          .lead = "Élèves concernés, personnel associé et contraintes appliquées aux frais.",
          .id = "cases-head"});
  h.open("a", {{"class", "orp-button light"}, {"href", Url::route("/eleves")}});
  widgets::writeIcon(h, "graduation-cap");
  h.text(" Élèves");
  h.close("a");
  // The export buttons need any one of these permissions. The three tuples must have the same type
  // for the braces to form one list, so the action constants have to stay const char* like the ids
  // and labels beside them.
  if (session::hasAnyPermission(s, {"eleves.imprimer", "eleves.gerer", "eleves.voir"})) {
    for (const auto& [id, icon, label, action] :
         {std::tuple{"cases-print", "printer", " Exporter PDF", kCasesPrintAction},
          std::tuple{"cases-xlsx", "download", " Exporter Excel", kCasesXlsxAction},
          std::tuple{"cases-csv", "download", " Exporter CSV", kCasesCsvAction}}) {
      h.open(
          "button",
          {{"type", "button"}, {"class", "orp-button light"}, {"id", id}, {"data-action", action}});
      widgets::writeIcon(h, icon);
      h.text(label);
      h.close("button");
    }
  }
  widgets::closePageHead(h);
}

// The figures count the filtered rows, not the whole catalog, so they move with the filters. Only
// the last tile comes from outside the rows.
void writeTiles(Html& h, const std::vector<const SocialCaseRow*>& shown, int activeFilters) {
  std::set<std::string> types;
  long long withStaff = 0;
  for (const auto* r : shown) {
    // Types are counted by id, not by name: rows with type ids 2, 2 and 5 give two types, and two
    // types that share a name still count as two.
    types.insert(catalog::SocialCaseAssignment(*r->assignment).typeId().text());
    if (!r->personnelName.empty()) ++withStaff;
  }
  const auto count = [](std::size_t n) { return format::formatNumber(static_cast<double>(n), 0); };
  widgets::writeStatTiles(
      h, "cases-figures",
      {
          {"Dossiers actifs", count(shown.size()), "", "heart-handshake", "blue",
           "cases-figure-rows"},
          {"Types de cas", count(types.size()), "", "folder", "blue", "cases-figure-types"},
          {"Avec personnel", count(static_cast<std::size_t>(withStaff)), "", "user", "blue",
           "cases-figure-staff"},
          {"Filtres actifs", count(static_cast<std::size_t>(activeFilters)), "", "filter", "blue",
           "cases-figure-filters"},
      });
}

void writeFilters(Html& h, const json::object& c, const SocialCaseFilters& f, const Scope& scope,
                  const SearchableSelect& personnel) {
  h.open("aside", {{"class", "orp-panel orp-filter-panel"}, {"id", "cases-filters"}});
  h.open("div", {{"class", "orp-panel-head"}});
  h.element("h2", "Filtres");
  h.element("p", "Affinez l’affichage des cas sociaux.");
  h.close("div");
  h.open("div", {{"class", "orp-filter-form"}});
  const auto opts = [](std::string_view key, bool disabled = false) {
    return ControlOptions{.disabled = disabled, .changeAction = kCasesFilterAction, .argKey = key};
  };
  writeTextInput(h, "cases-search", "search", "Recherche", f.search,
                 "Élève, cas, personnel ou observation…", opts("search"), "search");
  // A fixed section has no "Toutes" entry and a disabled list, so the control only displays the
  // value that applySectionLock put in the filter.
  writeSelect(h, "cases-section", "sectionId", "Section",
              recordChoices(listOf(c, "sections"), "section",
                            scope.sectionFixed ? Choices{} : Choices{{"", "Toutes"}}),
              f.sectionId, opts("sectionId", scope.sectionFixed));
  // An empty or unknown id finds no section, and the option list further down is then not drawn.
  // The class list stays visible in that case but is disabled when no section is chosen or the
  // section has no classes.
  const auto section = catalog::Catalog(c).sections().find(catalog::Id(f.sectionId));
  const auto classes = classesOfSection(c, f.sectionId);
  writeSelect(h, "cases-classe", "classeId", "Classe",
              pointerChoices(classes, "classe", {{"", "Toutes"}}), f.classeId,
              opts("classeId", f.sectionId.empty() || classes.empty()));
  if (catalog::Catalog(c).settings().indicesEnabled() && !listOf(c, "indices").empty())
    writeSelect(h, "cases-indice", "indiceId", "Indice",
                recordChoices(listOf(c, "indices"), "indice", {{"", "Tous"}}), f.indiceId,
                opts("indiceId"));
  const auto options = optionsOfSection(c, f.sectionId);
  if (section && sectionHasOptions(f.sectionId, section->name()) && !options.empty())
    writeSelect(h, "cases-option", "optionId", "Option",
                pointerChoices(options, "option", {{"", "Toutes"}}), f.optionId, opts("optionId"));
  writeSelect(h, "cases-type", "casSocialId", "Type de cas",
              recordChoices(listOf(c, "social_cases"), "cas", {{"", "Tous"}}), f.casSocialId,
              opts("casSocialId"));
  h.open("div", {{"class", "orp-field"}});
  h.element("span", {{"class", "orp-label"}, {"id", "cases-personnel-label"}}, "Personnel");
  // The selector sends events of its own instead of kCasesFilterAction, which is why onAction
  // offers an event to personnel_ before looking at the action name.
  personnel.write(h, personnelOptions(c), f.personnelUserId);
  h.close("div");
  h.open("button", {{"type", "button"},
                    {"class", "orp-button light orp-wide"},
                    {"id", "cases-reset"},
                    {"data-action", kCasesResetAction}});
  widgets::writeIcon(h, "rotate");
  h.text(" Réinitialiser");
  h.close("button");
  h.close("div");
  h.close("aside");
}

// Writes one row as a card. The student and assignment pointers are followed without a check,
// which relies on socialCaseRows building rows only for records that exist. The fee titles are
// passed in so that they are read once for the whole grid and not once per card.
void writeCard(Html& h, const SocialCaseRow& r, const FeeTitles& titles,
               const session::SessionRecord* s) {
  const auto& st = *r.student;
  const catalog::Student student(st);
  const auto id = student.id().text();
  const auto name = student.fullName();
  // The element id joins student and case type: student 12 with type 3 gives "case-12-3".
  h.open("article", {{"class", "orp-case-card"},
                     {"id", "case-" + id + "-" +
                                catalog::SocialCaseAssignment(*r.assignment).typeId().text()}});
  h.open("div", {{"class", "orp-case-top"}});
  h.open("a", {{"class", "orp-student-avatar"},
               {"href", Url::route("/eleves/" + id + "/dossier")},
               {"title", "Voir le dossier"}});
  // With no photo address the link shows the initials of the name, so it never ends up without
  // content to click because of a missing picture.
  if (const auto url = photoAddress(st))
    h.empty("img", {{"src", *url}, {"alt", name}});
  else
    h.text(session::initials(name));
  h.close("a");
  h.open("div", {{"class", "orp-case-name"}});
  h.element("strong", name);
  auto line = r.parcoursLabel.empty() ? std::string("Parcours non renseigné") : r.parcoursLabel;
  if (const auto code = student.code(); !code.empty()) line += " · " + code;
  h.element("small", line);
  h.close("div");
  h.element("span", {{"class", "orp-badge info"}}, r.socialCaseName);
  h.close("div");
  h.open("div", {{"class", "orp-case-zone"}});
  h.element("span", {{"class", "orp-case-label"}}, "Personnel associé");
  if (r.personnelName.empty()) {
    h.element("span", {{"class", "orp-muted"}}, "Aucun personnel");
  } else {
    h.open("span", {});
    h.text(r.personnelName);
    if (!r.personnelFonction.empty())
      h.element("small", {{"class", "orp-muted"}}, " · " + r.personnelFonction);
    h.close("span");
  }
  h.close("div");
  h.open("div", {{"class", "orp-case-zone"}});
  h.element("span", {{"class", "orp-case-label"}}, "Contraintes");
  if (r.rules.empty()) h.element("span", {{"class", "orp-muted"}}, "Aucune contrainte");
  h.open("div", {{"class", "orp-chips left"}});
  // constraintMode answers "percent", "fixed" or "exempt", so the style sheet needs exactly
  // is-percent, is-fixed and is-exempt. An unknown mode in the data takes the exempt style.
  for (const auto* rule : r.rules)
    h.element("span", {{"class", "orp-case-pill is-" + std::string(constraintMode(*rule))}},
              constraintLabel(*rule, titles));
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "orp-case-zone"}});
  h.element("span", {{"class", "orp-case-label"}}, "Observation");
  h.element("span", r.notes.empty() ? std::string("—") : r.notes);
  h.close("div");
  h.open("div", {{"class", "orp-case-actions"}});
  h.element("a",
            {{"class", "orp-button light"}, {"href", Url::route("/eleves/" + id + "/dossier")}},
            " Dossier");
  // The payment link needs the module as well as a permission, while the edit link below depends
  // on permissions alone.
  if (session::hasModule(s, "paiements") &&
      session::hasAnyPermission(s, {"paiements.voir", "paiements.gerer"}))
    h.element("a",
              {{"class", "orp-button light"}, {"href", Url::route("/eleves/" + id + "/paiements")}},
              " Paiement");
  if (session::hasAnyPermission(s, {"eleves.modifier", "eleves.gerer"}))
    h.element("a",
              {{"class", "orp-button light"}, {"href", Url::route("/eleves/" + id + "/modifier")}},
              " Modifier");
  h.close("div");
  h.close("article");
}

}  // namespace

void SocialCasesScreen::entered(shell::ScreenContext& ctx) {
  applySectionLock(ctx);
}

// Puts the imposed section into the filter and drops the class, option and indice, which were
// chosen under another section. The comparison matters because render calls this each time:
// without it every redraw would wipe the class the user has just picked.
void SocialCasesScreen::applySectionLock(shell::ScreenContext& ctx) {
  const auto scope = scopeOf(ctx.services().sessions->session(), ctx.services().catalog->catalog());
  if (!scope.section || filters_.sectionId == *scope.section) return;
  filters_.sectionId = *scope.section;
  filters_.classeId.clear();
  filters_.optionId.clear();
  filters_.indiceId.clear();
}

Html SocialCasesScreen::render(shell::ScreenContext& ctx) {
  // Repeated here although entered has done it, since the session scope or the catalog may have
  // changed while the screen stayed open.
  applySectionLock(ctx);
  const auto* s = ctx.services().sessions->session();
  const auto& c = ctx.services().catalog->catalog();
  const auto scope = scopeOf(s, c);
  // The entries of shown point into rows, and the rows point into the catalog document, so rows
  // must stay alive and unmoved until the last card is written.
  const auto rows = socialCaseRows(c);
  const auto shown = filterSocialCaseRows(rows, filters_);
  const bool on = socialCasesEnabled(c);
  Html h;
  h.open("div", {{"class", "orp-students orp-social-cases"}, {"id", "social-cases"}});
  writeHeader(h, s);
  writeTiles(h, shown, activeSocialCaseFilters(filters_, scope.sectionFixed));
  if (!on) {
    h.open("div", {{"class", "orp-banner warning"}, {"id", "cases-disabled"}});
    h.element("strong", "Les cas sociaux sont désactivés pour cette école.");
    h.element("p",
              "Les dossiers restent visibles, mais aucune réduction n’est appliquée aux paiements "
              "tant que l’option n’est pas réactivée sur le web.");
    h.close("div");
  }
  h.open("div", {{"class", "orp-students-layout"}});
  writeFilters(h, c, filters_, scope, personnel_);
  h.open("section", {{"class", "orp-panel orp-list-card"}, {"id", "cases-list"}});
  h.open("div", {{"class", "orp-panel-head row"}});
  h.open("div", {});
  h.element("h2", "Liste des cas sociaux");
  h.element("p", {{"id", "cases-count"}},
            format::formatNumber(double(shown.size()), 0) + " dossier(s) affiché(s).");
  h.close("div");
  h.element("span", {{"class", on ? "orp-chip green" : "orp-chip orange"}},
            on ? " Actifs cette année" : " Module désactivé");
  h.close("div");
  // The test on rows comes first because an empty catalog also makes shown empty. The order
  // decides whether the user is told to assign a case or to loosen the filters.
  if (rows.empty()) {
    h.open("div", {{"class", "orp-empty"}, {"id", "cases-empty"}});
    h.element("strong", "Aucun cas social actif pour cette année.");
    h.element("p",
              "Assignez un profil depuis le dossier d’un élève. Les types de cas se "
              "configurent sur le web.");
    h.close("div");
  } else if (shown.empty()) {
    h.open("div", {{"class", "orp-empty"}, {"id", "cases-empty"}});
    h.element("strong", "Aucun dossier ne correspond.");
    h.element("p", "Modifiez la recherche ou les filtres.");
    h.close("div");
  } else {
    const auto titles = feeTitles(c);
    h.open("div", {{"class", "orp-case-grid"}});
    for (const auto* r : shown) writeCard(h, *r, titles, s);
    h.close("div");
  }
  h.close("section");
  h.close("div");
  h.close("div");
  return h;
}

bool SocialCasesScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                 std::vector<web::Effect>& effects) {
  std::string chosen;
  bool changed = false;
  // An event the selector handles ends here even when changed is false, and the filter then keeps
  // its value.
  if (personnel_.onAction(event, chosen, changed)) {
    if (changed) filters_.personnelUserId = chosen;
    return true;
  }
  if (event.action == kCasesFilterAction) {
    const auto key = fields::text(event.args, "key");
    // The key names both the member of filters_ and the posted field to read. A key without a
    // member ends the action with nothing changed.
    auto* slot = filters_.byKey(key);
    if (!slot) return true;
    *slot = fields::text(event.fields, key);
    // A class or option of the old section would go on filtering the new one. Going from section 2
    // to 3 with class 14 chosen empties class, option and indice; changing only the class empties
    // only the indice.
    if (key == "sectionId") filters_.classeId.clear(), filters_.optionId.clear();
    if (key == "sectionId" || key == "classeId") filters_.indiceId.clear();
    return true;
  }
  if (event.action == kCasesResetAction) {
    // Clearing everything also clears an imposed section, so the lock has to follow at once.
    filters_ = {};
    applySectionLock(ctx);
    return true;
  }
  if (event.action == kCasesCsvAction || event.action == kCasesXlsxAction ||
      event.action == kCasesPrintAction) {
    exportRows(event.action, ctx, effects);
    return true;
  }
  return false;
}

void SocialCasesScreen::exportRows(std::string_view action, shell::ScreenContext& ctx,
                                   std::vector<web::Effect>& effects) {
  const auto* s = ctx.services().sessions->session();
  const auto& c = ctx.services().catalog->catalog();
  // The rows are built afresh with the filters on screen, so an export follows the catalog as it
  // is at the click, which may be newer than the list last drawn.
  const auto rows = socialCaseRows(c);
  const auto shown = filterSocialCaseRows(rows, filters_);
  if (shown.empty()) {
    effects.push_back(web::Effect::alert(std::string(kNothingToExport)));
    return;
  }
  const auto titles = feeTitles(c);
  const auto now = ctx.services().sessions->nowMs();
  if (action == kCasesCsvAction) {
    effects.push_back(
        print::downloadCsv(socialCasesCsvName(now), socialCasesCsvRows(shown, titles)));
    return;
  }
  if (action == kCasesXlsxAction) {
    auto name = socialCasesCsvName(now);
    // Swaps the last four characters, so it relies on the name ending in ".csv":
    // "cas-sociaux-2030-01-15.csv" becomes "cas-sociaux-2030-01-15.xlsx".
    name.replace(name.size() - 4, 4, ".xlsx");
    effects.push_back(print::downloadXlsx(
        name, {print::textSheet("Cas sociaux", socialCasesCsvRows(shown, titles))}));
    return;
  }
  // onAction lets through three action names and two have returned above, so what reaches this
  // point is the print.
  const auto logo = session::brandingOf(s).schoolLogoUrl;
  effects.push_back(print::printDocument(
      socialCasesDocument(shown, titles,
                          {.school = shell::sessionText(s, "school", "designation"),
                           .year = shell::yearLabel(s),
                           .logoUrl = logo,
                           .generatedAt = format::formatDateTimeSeconds(now)}),
      print::Paper::A4Landscape));
}

}  // namespace orp::students
