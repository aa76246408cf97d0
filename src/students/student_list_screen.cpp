/*
 * Draws the student list page and answers its events. A render builds the rights once from the
 * session, filters the index entries, cuts one page out of the result and writes header, figures,
 * filter panel, table and page bar from that same result, so their numbers agree. Events change
 * the state kept between renders: filters, page number, open card and revision. The next render
 * shows the effect. Section rules are applied on entry, on reset and before each render, so a
 * forced section is in place before filtering. Card and delete events check the permission again
 * when they arrive, whatever buttons were drawn earlier.
 */
#include "students/student_list_screen.hpp"

#include "print/exports.hpp"
#include "students/identity_card.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "format/numbers.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "store/catalog.hpp"
#include "store/catalog_cache.hpp"
#include "students/photo.hpp"
#include "students/section_choice.hpp"
#include "students/student_panels.hpp"
#include "web/pagination.hpp"
#include "widgets/form_controls.hpp"
#include "widgets/icons.hpp"
#include "widgets/page_head.hpp"
#include "widgets/stat_tiles.hpp"

namespace orp::students {

using widgets::Choices;
using widgets::ControlOptions;
using widgets::writeSelect;
using widgets::writeTextInput;

using web::Html;
using web::Url;

namespace {

// Either permission is enough. The row button, the dialog and the card events share this one test,
// so a drawn button and its action cannot disagree about who may use it.
bool mayShowCards(const session::SessionRecord* s) {
  return session::hasAnyPermission(s, {"eleves.carte", "eleves.gerer"});
}

// What the session may do, worked out once per render and passed down, so that the writers below
// do not query the permissions row by row. Everything starts as refused.
struct Rights {
  bool create = false;
  bool payments = false;  // " Cas sociaux" and the "Paiements" action
  bool edit = false;
  bool card = false;
  bool remove = false;
  bool paymentsModule = false;
  // The table head and each row both ask this before writing the actions column. A right that adds
  // a row button must be listed here too, or a user holding just that right would get no column.
  bool anyRowAction() const { return edit || payments || card || remove; }
};

// The specific permission or the general "eleves.gerer" grants each student right; payments have
// their own pair of permissions.
Rights rightsOf(const session::SessionRecord* s) {
  Rights r;
  r.create = session::hasAnyPermission(s, {"eleves.creer", "eleves.gerer"});
  // Kept apart from the payments right: the module alone shows the P.E filter and lets it count as
  // active, while links to payment pages also need a payments permission.
  r.paymentsModule = session::hasModule(s, "paiements");
  r.payments =
      r.paymentsModule && session::hasAnyPermission(s, {"paiements.voir", "paiements.gerer"});
  r.edit = session::hasAnyPermission(s, {"eleves.modifier", "eleves.gerer"});
  r.card = mayShowCards(s);
  r.remove = session::hasAnyPermission(s, {"eleves.supprimer", "eleves.gerer"});
  return r;
}

// The suffix of the element ids in a row: the uuid, or the id text when the record has no uuid.
// Row and buttons use the same key, so one student's elements carry matching ids.
std::string rowKey(const catalog::Student& s) {
  auto uuid = s.uuid();
  return uuid.empty() ? s.id().text() : uuid;
}

// Addresses use the id, never the row key: id 12 with "/dossier" gives "/eleves/12/dossier". The
// tail must bring its own leading slash.
std::string studentRoute(const catalog::Student& s, std::string_view tail) {
  return "/eleves/" + s.id().text() + std::string(tail);
}

// Writes the title with the school year, or "Non définie" when the session has no year label. The
// two links stand between opening and closing the page head so that they land inside it.
void writeHeader(Html& h, const session::SessionRecord* s, const Rights& rights) {
  const auto year = shell::yearLabel(s);
  widgets::openPageHead(
      h, {.kicker = " Année scolaire " + (year.empty() ? std::string("Non définie") : year),
          .title = "Dossiers élèves",
          .lead = "Gestion des inscriptions, parcours, photos, paiements, messages et "
                  "délibérations.",
          .id = "students-head"});
  if (rights.payments) {
    h.open("a", {{"class", "orp-button light"},
                 {"id", "students-social-cases"},
                 {"href", Url::route("/eleves/cas-sociaux")}});
    widgets::writeIcon(h, "heart-handshake");
    h.text(" Cas sociaux");
    h.close("a");
  }
  if (rights.create) {
    h.open("a", {{"class", "orp-button primary"},
                 {"id", "students-new"},
                 {"href", Url::route("/eleves/nouveau")}});
    widgets::writeIcon(h, "plus");
    h.text(" Nouvel élève");
    h.close("a");
  }
  widgets::closePageHead(h);
}

using Shown = std::vector<const StudentIndex::Entry*>;

// Counts over the whole filtered list, not the visible page. A student whose seniority is not
// exactly "nouveau", including an empty one, falls under "Réinscriptions": with 25 shown and 4
// new, the tiles read 25, 4 and 21.
void writeFigures(Html& h, const Shown& shown, int activeFilters) {
  long long fresh = 0;
  for (const auto* e : shown)
    if (e->anciennete == "nouveau") ++fresh;
  const auto total = static_cast<long long>(shown.size());
  // formatNumber takes a double; the 0 asks for no decimals, as these are head counts.
  const auto count = [](long long n) { return format::formatNumber(static_cast<double>(n), 0); };
  widgets::writeStatTiles(
      h, "students-figures",
      {
          {"Élèves filtrés", count(total), "", "graduation-cap", "blue",
           "students-figure-filtered"},
          {"Nouveaux inscrits", count(fresh), "", "plus", "blue", "students-figure-new"},
          {"Réinscriptions", count(total - fresh), "", "rotate", "orange",
           "students-figure-returning"},
          {"Filtres actifs", count(activeFilters), "", "filter", "orange",
           "students-figure-filters"},
      });
}

// Three radios sharing the name casId, so the browser keeps one choice. The empty value means no
// filter and is checked when casId is empty.
void writeCasRadios(Html& h, const std::string& value) {
  h.open("fieldset", {{"class", "orp-field orp-radio-group"}, {"id", "students-filter-cas"}});
  h.element("legend", {{"class", "orp-field-label"}}, "P.E");
  const std::pair<const char*, const char*> choices[] = {{"", "Tous"}, {"1", "Oui"}, {"0", "Non"}};
  for (const auto& [v, text] : choices) {
    // The empty value gets the suffix "all", giving "students-filter-cas-all" beside "-1" and
    // "-0"; the label's "for" needs this same id.
    const std::string id = std::string("students-filter-cas-") + (*v ? v : "all");
    h.open("label", {{"class", "orp-radio"}, {"for", id}});
    h.empty("input", {{"type", "radio"},
                      {"id", id},
                      {"name", "casId"},
                      {"value", v},
                      {"checked", value == v},
                      {"data-change", kListFilterAction},
                      {"data-arg-key", "casId"}});
    h.text(text);
    h.close("label");
  }
  h.close("fieldset");
}

// Writes the filter form from the current filters, so the controls show the state the list was
// filtered with. Controls that depend on the section are built from f.sectionId, which is why a
// section change alters the choices further down.
void writeFilters(Html& h, const StudentListView& view, const Rights& rights) {
  const catalog::Catalog c(view.catalog);
  const auto& f = view.filters;
  const auto scope = session::sectionScope(view.session);
  const auto settings = c.settings();

  h.open("aside", {{"class", "orp-panel orp-filter-panel"}, {"id", "students-filters"}});
  h.open("div", {{"class", "orp-panel-head"}});
  h.element("h2", "Filtres");
  h.element("p", "Affinez l’affichage des élèves.");
  h.close("div");
  h.open("form",
         {{"class", "orp-filter-form"}, {"id", "students-filter-form"}, {"autocomplete", "off"}});

  h.open("div", {{"class", "orp-field"}});
  h.element("label", {{"class", "orp-field-label"}, {"for", "students-search"}}, "Recherche");
  h.open("span", {{"class", "orp-search"}});
  widgets::writeIcon(h, "search");
  h.empty("input", {{"type", "search"},
                    {"id", "students-search"},
                    {"name", "search"},
                    {"value", f.search},
                    {"placeholder", "Nom, code élève ou code famille..."},
                    {"data-input", kListFilterAction},
                    {"data-arg-key", "search"}});
  h.close("span");
  h.close("div");

  // The selects send one common action; the argument key tells onAction which filter changed. It
  // must equal the control's name, because the new value is looked up in the event's fields under
  // that key.
  const ControlOptions on{.changeAction = kListFilterAction};
  // Copies the common options for one control, adding its key and, where needed, the disabled
  // state and a hint.
  auto with = [&](std::string_view key, bool disabled = false, std::string_view hint = {}) {
    ControlOptions o = on;
    o.argKey = key;
    o.disabled = disabled;
    o.hint = hint;
    return o;
  };
  writeSelect(h, "students-filter-etat", "etatId", "État", recordChoices(c.etats(), {{"", "Tous"}}),
              f.etatId, with("etatId"));
  writeSelect(h, "students-filter-anciennete", "anciennete", "Ancienneté",
              {{"", "Tous"}, {"nouveau", "Nouveau inscrit"}, {"ancien", "Ancien"}}, f.anciennete,
              with("anciennete"));
  writeSelect(h, "students-filter-age", "age", "Tranche d'âge",
              {{"", "Toutes"},
               {"0-5", "0 à 5 ans"},
               {"6-10", "6 à 10 ans"},
               {"11-15", "11 à 15 ans"},
               {"16-18", "16 à 18 ans"},
               {"19+", "19 ans et plus"}},
              f.age, with("age"));
  // Shown when there are families to choose from, or when family payments are enabled even though
  // the list is still empty.
  if (!c.list("families").empty() || settings.familyPaymentsEnabled()) {
    Choices choices{{"", "Toutes les familles"}};
    for (const auto family : c.families()) {
      auto text = family.name();
      // The code follows the name when there is one, which tells apart two families of the same
      // name.
      if (const auto code = family.code(); !code.empty()) text += " — " + code;
      choices.emplace_back(family.id().text(), std::move(text));
    }
    writeSelect(h, "students-filter-famille", "familleId", "Famille", choices, f.familleId,
                with("familleId"));
  }
  Choices sectionChoices;
  // With a single section there is no "Toutes" entry, since the section rules choose that section
  // anyway and an empty choice would be undone at the next render.
  if (!singleSection(view.catalog)) sectionChoices.emplace_back("", "Toutes");
  // Disabled when the section is fixed for this user or catalog; the select then just displays the
  // forced section.
  writeSelect(h, "students-filter-section", "sectionId", "Section",
              recordChoices(c.sections(), std::move(sectionChoices)), f.sectionId,
              with("sectionId", sectionFixed(scope, view.catalog)));
  // Limited to the user's own classes when the scope has a class list, so the select does not
  // offer classes outside it.
  const auto classes = offeredClasses(c, f.sectionId, scope.classeIds);
  // Disabled without a section and also when the section offers no class. The hint appears in the
  // first case alone, as choosing a section would not help in the second.
  writeSelect(h, "students-filter-classe", "classeId", "Classe",
              recordChoices(classes, {{"", "Toutes"}}), f.classeId,
              with("classeId", f.sectionId.empty() || classes.empty(),
                   f.sectionId.empty() ? "Sélectionnez d'abord une section." : ""));
  // Needs both the setting and at least one record; a select holding nothing but "Tous" would be
  // useless.
  if (settings.indicesEnabled() && !c.list("indices").empty())
    writeSelect(h, "students-filter-indice", "indiceId", "Indice",
                recordChoices(c.indices(), {{"", "Tous"}}), f.indiceId, with("indiceId"));
  // The id may match no section, for instance when none is chosen; the name is then passed as
  // empty text below.
  const auto section = c.sections().find(catalog::Id(f.sectionId));
  const auto options = optionsOfSection(c, f.sectionId);
  // Both tests count: the section must be of a kind that has options, and the catalog must hold
  // some for it. A section with id 3 passes the first test whatever its name.
  if (sectionHasOptions(f.sectionId, section ? section->name() : "") && !options.empty())
    writeSelect(h, "students-filter-option", "optionId", "Option",
                recordChoices(options, {{"", "Toutes"}}), f.optionId, with("optionId"));
  if (rights.paymentsModule) writeCasRadios(h, f.casId);

  // The type "button" keeps a click from submitting the form; the reset goes through the
  // data-action instead.
  h.open("button", {{"type", "button"},
                    {"class", "orp-button soft wide"},
                    {"id", "students-reset"},
                    {"data-action", kListResetAction}});
  widgets::writeIcon(h, "rotate");
  h.text(" Réinitialiser");
  h.close("button");
  h.close("form");
  h.close("aside");
}

// Shows the photo when the record yields an address, otherwise the initials of the name. Lazy
// loading leaves pictures outside the view unfetched until they are needed.
void writeAvatar(Html& h, const json::object& s, std::string_view name) {
  h.open("span", {{"class", "orp-student-avatar"}});
  if (const auto url = photoAddress(s))
    h.empty("img", {{"src", *url}, {"alt", std::string(name)}, {"loading", "lazy"}});
  else
    h.text(session::initials(name));
  h.close("span");
}

// Writes one cell holding a control for each granted right. The caller has checked that at least
// one is granted, so the cell matches the header column.
void writeRowActions(Html& h, const catalog::Student& s, const Rights& rights, long long revision) {
  const auto key = rowKey(s);
  h.open("td", {{"class", "orp-row-actions"}});
  if (rights.edit) {
    h.open("a", {{"class", "orp-icon-button"},
                 {"id", "student-edit-" + key},
                 {"title", "Modifier"},
                 {"aria-label", "Modifier"},
                 {"href", Url::route(studentRoute(s, "/modifier"))}});
    widgets::writeIcon(h, "pencil");
    h.close("a");
  }
  if (rights.payments) {
    h.open("a", {{"class", "orp-icon-button"},
                 {"id", "student-payments-" + key},
                 {"title", "Paiements"},
                 {"aria-label", "Paiements"},
                 {"href", Url::route(studentRoute(s, "/paiements"))}});
    widgets::writeIcon(h, "credit-card");
    h.close("a");
  }
  if (rights.card) {
    h.open("button", {{"type", "button"},
                      {"class", "orp-icon-button"},
                      {"id", "student-card-" + key},
                      {"title", "Carte"},
                      {"aria-label", "Carte"},
                      {"data-action", kCardOpenAction},
                      {"data-arg-id", s.id().text()}});
    widgets::writeIcon(h, "id-card");
    h.close("button");
  }
  // The button carries the id and uuid that name the record, plus the revision of this render.
  // deleteStudent compares that revision with the current one before doing anything.
  if (rights.remove) {
    h.open("button", {{"type", "button"},
                      {"class", "orp-icon-button danger"},
                      {"id", "student-delete-" + key},
                      {"title", "Supprimer"},
                      {"aria-label", "Supprimer"},
                      {"data-action", kListDeleteAction},
                      {"data-arg-id", s.id().text()},
                      {"data-arg-uuid", s.uuid()},
                      {"data-arg-revision", std::to_string(revision)},
                      {"data-confirm", deleteConfirmation(s.record())}});
    widgets::writeIcon(h, "trash");
    h.close("button");
  }
  h.close("td");
}

// Writes one table row. The cells must keep the order and number of the titles in writeListCard,
// with the actions cell last and under the same condition.
void writeRow(Html& h, const catalog::Student& s, const Rights& rights, long long revision) {
  const auto name = s.fullName();
  // The one test behind both badges, the one beside the name and the one in the seniority column.
  // It matches the test in writeFigures, so badges and tiles agree.
  const bool fresh = s.seniority() == "nouveau";
  h.open("tr", {{"id", "student-row-" + rowKey(s)}});
  h.open("td", {});
  h.open("div", {{"class", "orp-student-cell"}});
  writeAvatar(h, s.record(), name);
  h.open("div", {{"class", "orp-student-text"}});
  h.open("div", {{"class", "orp-student-name"}});
  h.element("a", {{"href", Url::route(studentRoute(s, "/dossier"))}, {"class", "orp-student-link"}},
            name);
  if (fresh) h.element("span", {{"class", "orp-badge success"}}, "Nouveau");
  h.close("div");
  h.open("div", {{"class", "orp-student-sub"}});
  h.text(sexLabel(s));
  h.element("span", {{"class", "orp-dot-sep"}}, "•");
  h.element("a", {{"href", Url::route(studentRoute(s, "/parcours"))}}, "Voir parcours");
  h.close("div");
  h.close("div");
  h.close("div");
  h.close("td");

  const auto code = s.code();
  h.element("td", {{"class", "orp-mono"}}, code.empty() ? "—" : code);
  h.open("td", {});
  const auto section = s.section();
  h.element("div", section.empty() ? "—" : section);
  if (const auto option = s.option(); !option.empty())
    h.element("small", {{"class", "orp-muted"}}, option);
  h.close("td");
  // A missing class becomes a dash before the indice is added, so class "5e" with indice "A" reads
  // "5e / A" and an indice without class reads "— / A".
  auto classe = s.className();
  if (classe.empty()) classe = "—";
  if (const auto indice = s.indice(); !indice.empty()) classe += " / " + indice;
  h.element("td", classe);
  h.open("td", {});
  h.element("span", {{"class", fresh ? "orp-badge success" : "orp-badge info"}},
            fresh ? "Nouveau" : "Ancien");
  h.close("td");
  if (rights.anyRowAction()) writeRowActions(h, s, rights, revision);
  h.close("tr");
}

// Writes the count, the table and the empty notice. The count is that of the filtered list, while
// the rows come from the page slice: 23 matches on the third page of ten show "23" above 3 rows.
void writeListCard(Html& h, const StudentIndex& index, const Shown& shown,
                   const web::PageSlice& page, const Rights& rights, long long revision) {
  h.open("section", {{"class", "orp-panel orp-list-card"}, {"id", "students-list"}});
  h.open("div", {{"class", "orp-panel-head row"}});
  h.open("div", {});
  h.element("h2", "Liste des élèves");
  h.element("p", {{"id", "students-count"}},
            format::formatNumber(static_cast<double>(shown.size()), 0) + " dossier(s) trouvé(s).");
  h.close("div");
  h.element("span", {{"class", "orp-chip"}}, "Tableau");
  h.close("div");
  h.open("div", {{"class", "orp-table-wrap"}});
  h.open("table", {{"class", "orp-table"}, {"id", "students-table"}});
  h.open("thead", {});
  h.open("tr", {});
  for (const auto* title : {"Élève", "Code", "Section / Option", "Classe", "Ancienneté"})
    h.element("th", title);
  if (rights.anyRowAction()) h.element("th", {{"class", "orp-right"}}, "Actions");
  h.close("tr");
  h.close("thead");
  h.open("tbody", {});
  // The slice indexes into shown, so it must have been computed from this same vector's size.
  // Records are fetched here for the visible rows; filtering has worked on the index entries
  // alone.
  for (std::size_t i = page.first; i < page.first + page.count; ++i)
    writeRow(h, catalog::Student(index.record(*shown[i])), rights, revision);
  h.close("tbody");
  h.close("table");
  h.close("div");
  if (page.count == 0) {
    h.open("div", {{"class", "orp-empty"}, {"id", "students-empty"}});
    h.element("strong", "Aucun élève trouvé.");
    h.element("p", "Modifiez vos filtres ou ajoutez un nouveau dossier.");
    h.close("div");
  }
  h.close("section");
}

}  // namespace

// The question put to the user before a deletion, carried by the button's data-confirm attribute.
std::string deleteConfirmation(const json::object& student) {
  return "Supprimer " + catalog::Student(student).fullName() + " ?";
}

// Builds the page from the view alone and changes no state. The filtering is done once, and
// figures, count, rows and page bar share its result.
Html renderStudentList(const StudentListView& view) {
  const auto rights = rightsOf(view.session);
  // Holds an index built for this call when the view brings none. It must live until the rows are
  // written, because shown holds pointers to the entries of the index.
  std::optional<StudentIndex> local;
  if (!view.index) local.emplace(listOf(view.catalog, "students"));
  const auto& index = view.index ? *view.index : *local;
  const auto shown = filterEntries(index, view.filters, view.today);
  // Pages are cut after filtering, so the page count follows the filtered list and not the whole
  // catalog.
  const auto page = web::paginate(shown.size(), view.page);
  Html h;
  h.open("div", {{"class", "orp-students"}, {"id", "students"}});
  writeHeader(h, view.session, rights);
  writeFigures(h, shown, countActiveFilters(view.filters, rights.paymentsModule));
  h.open("div", {{"class", "orp-students-layout"}});
  writeFilters(h, view, rights);
  h.open("div", {{"class", "orp-students-main"}});
  writeListCard(h, index, shown, page, rights, view.revision);
  web::writePaginationBar(h, page.page, page.lastPage, kListPageAction, "students-");
  h.close("div");
  h.close("div");
  h.close("div");
  return h;
}

// Applies the section rules as the screen opens, so a section head or a catalog with one section
// starts with the section already chosen.
void StudentListScreen::entered(shell::ScreenContext& ctx) {
  auto& services = ctx.services();
  applySectionRules(filters_, session::sectionScope(services.sessions->session()),
                    services.catalog->catalog());
}

// Runs the rules first, then the list, then the card dialog on top when a card is open. Today is
// taken from the session clock at each render, so the ages behind the age filter follow the
// calendar.
Html StudentListScreen::render(shell::ScreenContext& ctx) {
  const auto& services = ctx.services();
  const auto* session = services.sessions->session();
  const auto& catalog = services.catalog->catalog();
  // The catalog may have been replaced by a sync since the last render.
  applySectionRules(filters_, session::sectionScope(session), catalog);
  // The index is the one shared through the catalog service, which spares this render from
  // building its own out of the student records.
  auto h =
      renderStudentList({session, catalog, filters_, page_, localToday(services.sessions->nowMs()),
                         revision_, &store::sharedIndex<StudentIndex>(*services.catalog)});
  // The student is looked up again at each render, so the dialog shows the current record, and it
  // is left out once the student is gone or the right withdrawn.
  if (const auto* student = cardStudent(ctx)) writeCardDialog(h, cardInputs(*student, session));
  return h;
}

// Finds the student of the open card, or returns nullptr when no card is open, the right is
// missing or neither key matches. Callers use the record at once and keep just the id and uuid
// between events, since the catalog may be replaced meanwhile.
const json::object* StudentListScreen::cardStudent(shell::ScreenContext& ctx) const {
  // The right is read at each use: a sync may have withdrawn it while the dialog was open.
  if (!cardId_ || !mayShowCards(ctx.services().session())) return nullptr;
  const auto students = catalog::Catalog(ctx.services().catalog->catalog()).students();
  auto found = students.find(catalog::Id(*cardId_));
  // The uuid noted when the card was opened still finds the student if the id no longer matches a
  // record.
  if (!found) found = students.findByUuid(cardUuid_);
  return found ? &found->record() : nullptr;
}

// Returns true for an event this screen has dealt with, even when it changed nothing. Actions not
// recognised here go on to cardAction, whose false means that the event is not for this screen.
bool StudentListScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                 std::vector<web::Effect>& effects) {
  if (event.action == kListFilterAction) {
    const auto key = fields::text(event.args, "key");
    // A changed filter goes back to page 1, as the old page number belonged to another result. An
    // unknown key leaves filters and page as they were.
    if (changeFilter(filters_, key, fields::text(event.fields, key))) page_ = 1;
    return true;
  }
  if (event.action == kListPageAction) {
    // Pages count from 1. The check also keeps the cast to an unsigned type from turning a
    // negative number into a huge one.
    const auto page = fields::integerOr0(event.args, "page");
    if (page >= 1) page_ = static_cast<std::size_t>(page);
    return true;
  }
  if (event.action == kListResetAction) {
    filters_ = emptyStudentFilters();
    page_ = 1;
    // Must follow the clearing: the rules put back the section that the reset has just emptied for
    // a section head or a single-section catalog.
    applySectionRules(filters_, session::sectionScope(ctx.services().sessions->session()),
                      ctx.services().catalog->catalog());
    return true;
  }
  if (event.action == kListDeleteAction) {
    deleteStudent(event, ctx);
    return true;
  }
  return cardAction(event, ctx, effects);
}

// Handles opening, closing, saving as PNG and printing. The last two add an effect to the list and
// leave the dialog open.
bool StudentListScreen::cardAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                   std::vector<web::Effect>& effects) {
  if (event.action == kCardOpenAction) {
    // Without the right the event is still reported as handled, but no card is opened.
    if (mayShowCards(ctx.services().session())) {
      cardId_ = fields::text(event.args, "id");
      const auto* student = cardStudent(ctx);
      cardUuid_ = student ? catalog::Student(*student).uuid() : std::string();
    }
    return true;
  }
  if (event.action == kCardCloseAction) {
    // An empty cardId_ is what marks the dialog as closed; the uuid goes with it so that it cannot
    // name a student of an earlier card.
    cardId_.reset();
    cardUuid_.clear();
    return true;
  }
  if (event.action != kCardPngAction && event.action != kCardPrintAction) return false;
  const auto* student = cardStudent(ctx);
  // The student may have gone or the right been withdrawn since the dialog was drawn; then nothing
  // is exported.
  if (!student) return true;
  const auto inputs = cardInputs(*student, ctx.services().sessions->session());
  // The PNG is taken from the card area already on the page, under the file name from the card's
  // values. Printing instead gets a document of its own, in the 86 x 54 mm card format.
  if (event.action == kCardPngAction)
    effects.push_back(print::exportPng(kCardAreaSelector, cardValues(inputs).fileName));
  else
    effects.push_back(print::printDocument(cardDocument(inputs), print::Paper::Card86x54mm));
  return true;
}

// Checks the revision, then the right, and then starts the deletion. The result comes back later
// through the callback.
void StudentListScreen::deleteStudent(const web::PageEvent& event, shell::ScreenContext& ctx) {
  // A second click on the same rendered button (or a re-sent event) deletes nothing more.
  if (fields::text(event.args, "revision") != std::to_string(revision_)) return;
  if (!session::hasAnyPermission(ctx.services().sessions->session(),
                                 {"eleves.supprimer", "eleves.gerer"}))
    return;
  // Moves on before the deletion is launched, so a repeat cannot slip in while it runs: a button
  // drawn at revision 4 passes once, the revision becomes 5, and a second event still carrying 4
  // stops at the first check. The next render gives the buttons the new number, also when the
  // deletion was refused.
  ++revision_;
  store::RecordKey key{json::value(fields::text(event.args, "id")),
                       fields::text(event.args, "uuid")};
  launch(ctx, ctx.services().catalog->deleteStudent(std::move(key)), [&ctx](Result<void> done) {
    if (done) ctx.notify("Élève supprimé.");
    shell::sayIfRefused(ctx, done);
  });
}

}  // namespace orp::students
