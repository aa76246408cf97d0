/*
 * Holds the results screen's state changes, draws the screen, and sends its requests to the school
 * server. A page event reaches onAction, which changes the filters through a setter and then
 * schedules a load, or opens, closes or prints a student's result, or prints the class coupons.
 * Answers come back through callbacks into the state, and the next render draws from it. List and
 * student requests each carry the generation current when they left, and an answer whose
 * generation is no longer current is dropped. The thermal and A4 sheets are built by the same
 * functions for preview and for print.
 */
#include "results/results_screen.hpp"

#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/numbers.hpp"
#include "print/documents.hpp"
#include "print/exports.hpp"
#include "print/qr.hpp"
#include "session/identity.hpp"
#include "shell/boot.hpp"
#include "shell/images.hpp"
#include "shell/session_fields.hpp"
#include "shell/sign_in_first.hpp"

#include <boost/asio/steady_timer.hpp>

namespace orp::results {

namespace json = boost::json;
using web::Html;

namespace {

// A missing key or a value of another type reads as an empty array, so callers can loop without
// checking. The result refers into `o` or to the static empty array, so `o` has to outlive it; a
// temporary object must not be passed.
const json::array& arrayOf(const json::object& o, std::string_view key) {
  static const json::array empty;
  const auto* v = o.if_contains(key);
  return v && v->is_array() ? v->get_array() : empty;
}

// Same contract as arrayOf. Because a missing object reads as an empty one, calls can be nested,
// as in objectOf(objectOf(x, "a"), "b"), without a check at each level.
const json::object& objectOf(const json::object& o, std::string_view key) {
  static const json::object empty;
  const auto* v = o.if_contains(key);
  return v && v->is_object() ? v->get_object() : empty;
}

// The texts are listed in order of preference. All of them are computed before the call, so a
// later fallback costs its work even when the first one wins. The result is a copy, empty when
// every text is empty.
std::string firstNonEmpty(std::initializer_list<std::string> texts) {
  for (const auto& t : texts)
    if (!t.empty()) return t;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// State

bool ResultsState::nursery() const {
  // Read from the list answer, so it is false until a list has arrived and again after a failed
  // load. An open student result uses its own `is_maternelle` flag instead; see studentView.
  return answer && fields::isTruthy(*answer, "isMaternelle");
}

// Looks at each student's own flag, not at the `hasNotes` of the whole answer that writeMain
// reads. The coupons button is disabled while this is false.
bool ResultsState::anyStudentHasNotes() const {
  if (!answer) return false;
  for (const auto& e : arrayOf(*answer, "eleves"))
    if (e.is_object() && fields::isTruthy(e.get_object(), "hasNotes")) return true;
  return false;
}

// Every filter setter ends here once its value is stored. Closing the student also moves
// studentGeneration on, so a student answer still on its way for the old filters is dropped when
// it arrives.
void ResultsState::filtersChanged() {
  ++filterGeneration;
  closeStudent();
}

void ResultsState::setSearch(std::string text) {
  filters.search = std::move(text);
  filtersChanged();
}

// Options and classes are offered per section, so ids chosen under the old section may not exist
// under the new one. Only the search text survives the change.
void ResultsState::setSection(std::string id) {
  filters.section = std::move(id);
  filters.option.clear();
  filters.classe.clear();
  filters.index.clear();
  filters.semester.clear();
  filters.period.clear();
  filtersChanged();
}

// The class has to be chosen again after the option changes. Until it is, writeMain shows no
// table, whatever rows the answer holds.
void ResultsState::setOption(std::string id) {
  filters.option = std::move(id);
  filters.classe.clear();
  filtersChanged();
}

// The index is cleared with the class, while semester and period are kept, so the same term can be
// compared from one class to the next.
void ResultsState::setClass(std::string id) {
  filters.classe = std::move(id);
  filters.index.clear();
  filtersChanged();
}

void ResultsState::setIndex(std::string id) {
  filters.index = std::move(id);
  filtersChanged();
}

void ResultsState::setSemester(std::string id) {
  filters.semester = std::move(id);
  filtersChanged();
}

void ResultsState::setPeriod(std::string id) {
  filters.period = std::move(id);
  filtersChanged();
}

void ResultsState::answerList(std::uint64_t generation, Result<json::object> received) {
  // This check comes before listLoading is touched: a late answer must not switch off the loading
  // notice of the newer request. With listGeneration at 8, an answer carrying 7 changes nothing.
  if (generation != listGeneration) return;
  listLoading = false;
  if (received) {
    answer = std::move(*received);
    return;
  }
  // The previous rows go as well, so a table loaded for other filters does not stand under the
  // error. An error without a message gets the general text.
  answer.reset();
  error = received.error().message.empty() ? kResultsUnavailable : received.error().message;
}

// closeStudent must run first: it resets studentLoading and moves the generation on, and the value
// returned is the one after that move. If studentGeneration was 4, the request leaves with 5, and
// opening another student makes it 6, so the answer carrying 5 is ignored. Each opening starts on
// the A4 tab.
std::uint64_t ResultsState::openStudent() {
  closeStudent();
  studentLoading = true;
  tab = "a4";
  return studentGeneration;
}

void ResultsState::closeStudent() {
  student.reset();
  studentError.reset();
  studentLoading = false;
  // Moving the generation on even when nothing is open is what cancels a request in flight: its
  // answer no longer matches in answerStudent.
  ++studentGeneration;
}

// Exactly one of `student` and `studentError` is set by a current answer, since openStudent
// cleared both beforehand. writeMain relies on this to show either the result or the alert.
void ResultsState::answerStudent(std::uint64_t generation, Result<json::object> received) {
  if (generation != studentGeneration) return;
  studentLoading = false;
  if (received) {
    student = std::move(*received);
    return;
  }
  studentError =
      received.error().message.empty() ? kStudentResultUnavailable : received.error().message;
}

// The flag disables the coupons button and makes printCoupons return early until answerCoupons
// clears it, so each call needs a matching answer.
void ResultsState::startCoupons() {
  printingCoupons = true;
  error.clear();
}

// Returns the markup to print, or nothing after storing the error for writeMain to show. There is
// no generation here: printingCoupons lets a single request run at a time, and its answer is used
// even if the filters have changed meanwhile.
std::optional<std::string> ResultsState::answerCoupons(Result<std::string> html) {
  printingCoupons = false;
  if (html) return std::move(*html);
  error = html.error().message.empty() ? kCouponsUnavailable : html.error().message;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The open student result

namespace {

// What both sheets and the detail panel need from one student answer, read once. The three
// references point into ResultsState::student or to the static empty object, so a view is built
// for one drawing and must not be kept after the student is closed or replaced.
struct StudentView {
  const json::object& answer;  // {eleve: {...}, notes: [...]}
  const json::object& outer;   // answer.eleve
  const json::object& result;  // answer.eleve.eleve
  std::string name;
  bool nursery;
  // The members from here on have initialisers because studentView builds the aggregate from the
  // first five only and fills in the rest afterwards. The first five are given by position, so
  // their order must match that call.
  std::string classText = {};
  std::string periodLabel = {};
  std::string schoolName = {};
  std::string schoolLine = {};
  std::string logoUrl = {};
  double totalNote = 0, totalCours = 0, percentage = 0;
};

// Requires state.student to be set, as it is dereferenced without a check; the callers test it
// first. Missing parts of the answer turn into empty texts, zeros or the fallbacks chosen below.
StudentView studentView(const ResultsState& state, const ResultsView& view) {
  const auto& answer = *state.student;
  const auto& outer = objectOf(answer, "eleve");
  const auto& result = objectOf(outer, "eleve");
  StudentView v{answer, outer, result, resultName(result),
                fields::isTruthy(result, "is_maternelle")};
  // Class and index are joined by a space: class "4e" with index "A" reads "4e A", and a missing
  // class reads "N/A" in its place.
  const auto classe = fields::text(objectOf(outer, "classe"), "classe");
  v.classText =
      (classe.empty() ? "N/A" : classe) + " " + fields::text(objectOf(outer, "indice"), "indice");
  // For a nursery pupil the label comes from the filter and not from the answer: semester id "2"
  // gives "Trimestre 2", and no choice gives "Tous". Otherwise the answer decides, the narrowest
  // span first: its period, then its semester, then the whole year.
  if (v.nursery) {
    v.periodLabel = state.filters.semester.empty() ? "Tous" : "Trimestre " + state.filters.semester;
  } else {
    const auto semestre = fields::text(objectOf(outer, "semestre"), "semestre");
    v.periodLabel =
        firstNonEmpty({fields::text(objectOf(outer, "periode"), "periode"),
                       semestre.empty() ? "" : "Semestre " + semestre, "Résultat annuel"});
  }
  // The school named in the answer is preferred; the session's school fills in when the answer
  // leaves the texts empty. The logo is taken from the session's branding alone.
  const auto& ecole = objectOf(outer, "ecole");
  v.schoolName =
      firstNonEmpty({fields::text(ecole, "designation"), fields::text(ecole, "nom"),
                     shell::sessionText(view.session, "school", "designation"), "École"});
  v.schoolLine = firstNonEmpty({fields::text(ecole, "devise"), fields::text(ecole, "description"),
                                shell::sessionText(view.session, "school", "description")});
  v.logoUrl = session::brandingOf(view.session).schoolLogoUrl;
  v.totalNote = fields::numberOr0(result, "totalNote");
  v.totalCours = fields::numberOr0(result, "totalCours");
  v.percentage = fields::numberOr0(result, "percentage");
  return v;
}

std::string totals(const StudentView& v) {
  return format::formatMark(v.totalNote) + " / " + format::formatMark(v.totalCours);
}

// One line of the open result's marks; a course without a name reads "N/A".
struct Mark {
  std::string course;
  double note = 0, max = 0;
};

// Entries that are not objects are skipped, and a missing mark or maximum counts as 0. The
// answer's order is kept, so both sheets list the courses alike.
std::vector<Mark> marksOf(const StudentView& v) {
  std::vector<Mark> marks;
  for (const auto& n : arrayOf(v.answer, "notes")) {
    if (!n.is_object()) continue;
    const auto& mark = n.get_object();
    auto course = fields::text(mark, "cours");
    marks.push_back({course.empty() ? "N/A" : std::move(course), fields::numberOr0(mark, "note"),
                     fields::numberOr0(mark, "max")});
  }
  return marks;
}

// Only the code is shown, with a dash when the result has no qualification or the code is empty.
// The detail panel and the thermal sheet share it so that they agree.
std::string qualificationCode(const json::object& result) {
  const auto code = fields::text(objectOf(result, "qualification"), "code");
  return code.empty() ? "—" : code;
}

void writeLabelled(Html& h, std::string_view label, std::string_view value) {
  h.open("div", {});
  h.element("span", {{"class", "label"}}, label);
  h.text(" ");
  h.element("strong", value);
  h.close("div");
}

}  // namespace

// Serves both as the preview in the detail panel and as the sheet sent to the printer, so a change
// here shows in both. Without an open student it returns empty markup.
Html thermalResult(const ResultsState& state, const ResultsView& view) {
  Html h;
  if (!state.student) return h;
  const auto v = studentView(state, view);
  h.open("div", {{"class", "receipt"}, {"id", "printable-receipt"}});
  h.open("div", {{"class", "receipt-header"}});
  h.open("div", {{"class", "receipt-school-logo"}});
  h.empty("img", {{"src", print::printableLogo(v.logoUrl)}, {"alt", "Logo"}});
  h.close("div");
  h.element("div", {{"class", "school-name"}}, text::upperCase(v.schoolName));
  if (!v.schoolLine.empty()) h.element("div", {{"class", "school-line"}}, v.schoolLine);
  h.close("div");
  h.element("h3", {{"class", "receipt-title"}}, "RÉSULTAT DE PROCLAMATION");
  h.empty("hr", {{"class", "separator"}});
  h.open("div", {{"class", "student-info"}});
  // The name is cut to the length thermalName allows; the A4 sheet prints it in full.
  writeLabelled(h, "Nom complet :", thermalName(v.name));
  h.open("div", {{"class", "student-info-row"}});
  writeLabelled(h, "Classe :", v.classText);
  writeLabelled(h, v.nursery ? "Trimestre :" : "Période :", v.periodLabel);
  h.close("div");
  h.open("div", {{"class", "student-info-row"}});
  // A nursery class has no application, conduct or place: its percentage and qualification fill
  // those spots, here and in the cards below.
  if (v.nursery) {
    writeLabelled(h, "Pourcentage :", format::formatPercent(v.percentage, 1));
    writeLabelled(h, "Qualification :", qualificationCode(v.result));
  } else {
    const auto application = fields::text(v.result, "application");
    const auto conduite = fields::text(v.result, "conduite");
    writeLabelled(h, "Application :", application.empty() ? "-" : application);
    // An empty conduct prints as "Bonne", whereas an empty application prints as a dash.
    writeLabelled(h, "Conduite :", conduite.empty() ? "Bonne" : conduite);
  }
  h.close("div");
  h.close("div");
  h.empty("hr", {{"class", "separator dotted"}});
  h.open("div", {{"class", "results-summary"}});
  writeLabelled(h, "Total Points :", totals(v));
  h.open("div", {{"class", "result-cards"}});
  h.open("div", {{"class", "card percentage"}});
  h.element("div", {{"class", "label"}}, "Pourcentage");
  h.element("div", {{"class", "value"}}, format::formatPercent(v.percentage, 1));
  h.close("div");
  h.open("div", {{"class", "card ranking"}});
  if (v.nursery) {
    h.element("div", {{"class", "label"}}, "Qualification");
    h.element("div", {{"class", "value"}}, qualificationCode(v.result));
  } else {
    // The place is printed as the server wrote it, without the ordinal ending that the detail
    // panel adds through detailPlace.
    const auto place = fields::text(v.result, "place");
    h.element("div", {{"class", "label"}}, "Classement");
    h.element("div", {{"class", "value"}}, place.empty() ? "N/A" : place);
  }
  h.close("div");
  h.close("div");
  h.close("div");
  h.open("table", {{"class", "notes-table"}});
  h.open("thead", {}).open("tr", {});
  h.element("th", v.nursery ? "Activité" : "Cours");
  h.element("th", {{"style", "text-align:center;width:52px"}}, "Note");
  h.close("tr").close("thead").open("tbody", {});
  for (const auto& mark : marksOf(v)) {
    h.open("tr", {});
    h.element("td", mark.course);
    h.element("td", {{"style", "text-align:center"}},
              format::formatMark(mark.note) + "/" + format::formatMark(mark.max));
    h.close("tr");
  }
  h.close("tbody").close("table");
  // Without a drawing in the answer the whole block is left out, caption included, so the sheet
  // does not invite anyone to scan an empty space. The drawing sits beside the inner result, in
  // `eleve`, not inside it.
  if (const auto svg = fields::text(v.outer, "qrCodeSvg"); !svg.empty()) {
    // The drawing comes from the server: shown as an image, its scripts and links never run.
    h.open("div", {{"class", "qr-code"}});
    h.empty("img", {{"src", print::svgImageUrl(svg)}, {"alt", "QR code"}});
    h.element("div", "Scannez pour accéder au dossier de l'élève");
    h.close("div");
  }
  h.element("div", {{"class", "receipt-footer"}}, "Document généré par ORP Tamuri");
  h.close("div");
  return h;
}

// Like thermalResult, used for both preview and print, and empty without an open student. The
// percentage is formatted with 2 here and with 1 on the thermal sheet.
Html a4Result(const ResultsState& state, const ResultsView& view) {
  Html h;
  if (!state.student) return h;
  const auto v = studentView(state, view);
  h.open("div", {{"class", "a4-result"}, {"id", "printable-a4-result"}});
  h.open("div", {{"class", "a4-head"}});
  h.open("div", {});
  h.element("small", "Résultat de proclamation");
  h.element("h2", v.name);
  h.element("p", v.classText + " · " + v.periodLabel);
  h.close("div");
  h.open("div", {{"class", "a4-logo"}});
  h.empty("img", {{"src", print::printableLogo(v.logoUrl)}, {"alt", "Logo"}});
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "a4-title"}});
  h.element("span", v.schoolName);
  h.element("strong", format::formatPercent(v.percentage, 2));
  h.close("div");
  h.open("table", {{"class", "a4-notes-table"}});
  h.open("thead", {}).open("tr", {});
  h.element("th", "#");
  h.element("th", v.nursery ? "Activité" : "Cours");
  h.element("th", "Note Obtenu");
  h.element("th", "Maximum");
  h.close("tr").close("thead").open("tbody", {});
  // Numbers the lines that are printed, not the entries received: marksOf has already dropped
  // unusable ones, so the numbers run 1, 2, 3 without gaps.
  long long position = 0;
  for (const auto& mark : marksOf(v)) {
    h.open("tr", {});
    h.element("td", std::to_string(++position));
    h.element("td", mark.course);
    h.element("td", format::formatMark(mark.note));
    h.element("td", format::formatMark(mark.max));
    h.close("tr");
  }
  h.close("tbody").close("table");
  h.close("div");
  return h;
}

// ---------------------------------------------------------------------------------------------
// Drawing the screen

namespace {

// The pointers refer into `list` and are valid only while it lives unchanged. Callers use them
// within the same drawing.
std::vector<const json::object*> objectsOf(const json::array& list) {
  std::vector<const json::object*> out;
  for (const auto& item : list)
    if (item.is_object()) out.push_back(&item.get_object());
  return out;
}

// Draws the fields from the catalog, the chosen filters and the last list answer. Section, class,
// option and index choices come from the catalog; semesters and periods come from the answer.
void writeFilters(Html& h, const ResultsState& state, const ResultsView& view) {
  const auto& catalog = *view.catalog;
  const catalog::Catalog records(catalog);
  const auto& f = state.filters;
  const auto fieldsShown = filterFields(catalog, f, state.nursery());
  // With a single section in the catalog the field has no "Sélectionnez" entry and is disabled.
  // entered has already chosen that section, and onAction ignores changes to it.
  const bool single = !singleSectionId(catalog).empty();
  h.open("aside", {{"class", "results-filters"}, {"id", "resultats-filters"}});
  h.element("h2", "Filtres");
  h.element("p", {{"class", "results-muted"}}, "Sélectionnez les critères");
  h.open("label", {{"class", "orp-field results-field"}});
  h.element("span", "Recherche élève");
  h.empty("input", {{"type", "search"},
                    {"id", "resultats-search"},
                    {"name", "search"},
                    {"value", f.search},
                    {"placeholder", "Nom, postnom ou prénom..."},
                    {"autocomplete", "off"},
                    {"data-input", kResultsSearchAction}});
  h.close("label");
  using widgets::writeSelect;
  writeSelect(h, "resultats-section", "section", "Section",
              choicesOf(records.sections(), single ? nullptr : "Sélectionnez"), f.section,
              filterBarField(kResultsSectionAction, single));
  if (fieldsShown.option)
    writeSelect(h, "resultats-option", "option", "Option",
                choicesOf<catalog::Option>(optionsOfSection(catalog, f.section), "Toutes"),
                f.option, filterBarField(kResultsOptionAction, f.section.empty()));
  // Classes depend on the section, so the field stays disabled until one is chosen, as does the
  // option field above.
  writeSelect(h, "resultats-classe", "classe", "Classe",
              choicesOf<catalog::SchoolClass>(classesOfSection(catalog, f.section), "Sélectionnez"),
              f.classe, filterBarField(kResultsClassAction, f.section.empty()));
  if (fieldsShown.index)
    writeSelect(h, "resultats-indice", "indice", "Indice",
                choicesOf(records.indices(), "Tous les indices"), f.index,
                filterBarField(kResultsIndexAction));
  // Before the first answer, or after a failed load, only "Tous" is offered.
  widgets::Choices semesters{{"", "Tous"}};
  static const json::object noAnswer;
  // Both branches are const objects, so the reference binds to one of them without copying the
  // answer. The empty object is static to give the reference something that outlives the
  // expression.
  const auto& answer = state.answer ? *state.answer : noAnswer;
  for (const auto* s : objectsOf(arrayOf(answer, "semestres"))) {
    const auto id = fields::text(*s, "id");
    // For a nursery class the caption is built from the id, so id "1" reads "Trimestre 1";
    // otherwise the semester's own name is shown. The value sent back is the id in both cases.
    semesters.emplace_back(id, state.nursery() ? "Trimestre " + id : fields::text(*s, "semestre"));
  }
  writeSelect(h, "resultats-semestre", "semestre", fieldsShown.semesterCaption, semesters,
              f.semester, filterBarField(kResultsSemesterAction));
  if (fieldsShown.period) {
    widgets::Choices periods{{"", "Toutes"}};
    for (const auto* p : objectsOf(arrayOf(answer, "periodes")))
      periods.emplace_back(fields::text(*p, "id"), fields::text(*p, "periode"));
    writeSelect(h, "resultats-periode", "periode", "Période", periods, f.period,
                filterBarField(kResultsPeriodAction));
  }
  h.close("aside");
}

void writeStat(Html& h, const char* id, std::string_view label, std::string_view value,
               const char* tone) {
  h.open("div", {{"class", "results-stat"}, {"id", id}, {"data-tone", tone}});
  h.element("span", label);
  h.element("strong", value);
  h.close("div");
}

// Missing statistics show as 0. The average and the pass rate turn to "success" from 50 upwards,
// so exactly 50 is a success and 49.99 a warning; the other two stay plain.
void writeStats(Html& h, const json::object& answer) {
  const auto& stats = objectOf(answer, "globalStats");
  const double average = fields::numberOr0(stats, "moyenneClasse");
  const double passRate = fields::numberOr0(stats, "tauxReussite");
  h.open("div", {{"class", "results-stats"}});
  writeStat(h, "stat-eleves", "Nombre d'élèves",
            format::formatNumber(fields::numberOr0(stats, "totalEleves")), "plain");
  writeStat(h, "stat-moyenne", "Moyenne de classe", format::formatPercent(average, 2),
            average >= 50 ? "success" : "warning");
  writeStat(h, "stat-reussite", "Taux de réussite", format::formatPercent(passRate, 2),
            passRate >= 50 ? "success" : "warning");
  writeStat(h, "stat-meilleur", "Meilleur résultat",
            format::formatPlainPercent(fields::numberOr0(stats, "meilleurPourcentage")), "plain");
  h.close("div");
}

// A student without notes still gets a row, but with "N/A" for the place and dashes for the
// figures: numberOr0 would otherwise show missing marks as real zeros.
void writeRow(Html& h, const json::object& e, bool nursery) {
  const bool notes = fields::isTruthy(e, "hasNotes");
  const auto id = fields::text(e, "id");
  const auto name = resultName(e);
  // The id appears twice in the row: here as a plain attribute, and on the button as the `id`
  // argument that onAction hands to open.
  h.open("tr", {{"data-student", id}});
  h.open("td", {{"class", "results-rank"}});
  if (const auto place = tablePlace(e.if_contains("place"), notes)) {
    h.text(place->number);
    h.element("sup", place->suffix);
  } else {
    h.element("span", {{"class", "results-badge"}}, "N/A");
  }
  h.close("td");
  h.open("td", {}).open("div", {{"class", "results-student"}});
  h.element("span", {{"class", "results-initials"}}, session::initials(name));
  h.open("div", {});
  h.element("strong", name);
  if (!notes) h.element("small", "Pas encore noté");
  h.close("div").close("div").close("td");
  h.element("td", fields::text(e, "sexe"));
  h.open("td", {});
  h.element("strong", notes ? format::formatMark(fields::numberOr0(e, "totalNote")) : "-");
  h.close("td");
  h.element("td", notes ? format::formatMark(fields::numberOr0(e, "totalCours")) : "-");
  // These two cells must be present exactly when tableColumns(nursery) gives their titles, or the
  // cells shift under the wrong headings. Both get the same flag from writeTable.
  if (nursery) {
    const auto& qualification = objectOf(e, "qualification");
    const auto code = fields::text(qualification, "code");
    h.element("td", code.empty() ? "—" : code);
    // The colour goes into a style attribute, so it is written only when isColorHex accepts it:
    // "#0a0" or "#00aa00" draws a swatch, while "red" or an empty text draws a dash.
    const auto colour = fields::text(qualification, "color_hex");
    h.open("td", {});
    if (isColorHex(colour))
      h.element("span",
                {{"class", "results-swatch"}, {"style", "background:" + colour}, {"title", colour}},
                "");
    else
      h.text("—");
    h.close("td");
  }
  h.open("td", {});
  if (notes) {
    const double percentage = fields::numberOr0(e, "percentage");
    // The same limit of 50 as in writeStats: 50 gives the good pill.
    h.element("span", {{"class", percentage >= 50 ? "results-pill good" : "results-pill bad"}},
              format::formatPercent(percentage, 2));
  } else {
    h.text("-");
  }
  h.close("td");
  h.open("td", {});
  h.open("button", {{"type", "button"},
                    {"class", "orp-button soft results-eye"},
                    {"title", "Voir le résultat"},
                    {"aria-label", "Voir le résultat de " + name},
                    {"data-action", kResultsOpenAction},
                    {"data-arg-id", id}});
  h.raw("&#128065;");
  h.close("button").close("td");
  h.close("tr");
}

// Rows keep the order of the answer; nothing is sorted here, though the caption speaks of merit.
// writeMain calls this only with a class chosen, at least one entry and notes present in the
// answer.
void writeTable(Html& h, const ResultsState& state, const json::object& answer) {
  const auto& eleves = arrayOf(answer, "eleves");
  const bool nursery = state.nursery();
  h.open("section", {{"class", "results-card"}, {"id", "resultats-table-card"}});
  h.open("div", {{"class", "results-table-head"}});
  h.open("div", {});
  h.element("h2", "Tableau des Résultats");
  // Twelve entries read "12 résultat(s) trié(s) par ordre de mérite."; with the search "ka" the
  // ending becomes pour "ka". The number is the size of the received array.
  std::string count = std::to_string(eleves.size()) + " résultat(s)";
  count += state.filters.search.empty() ? " trié(s) par ordre de mérite."
                                        : " pour \"" + state.filters.search + "\"";
  h.element("p", {{"class", "results-muted"}, {"id", "resultats-count"}}, count);
  h.close("div");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button primary"},
             {"id", "resultats-coupons"},
             {"disabled", state.printingCoupons || !state.anyStudentHasNotes()},
             {"data-action", kResultsCouponsAction}},
            state.printingCoupons ? " Préparation..." : " Imprimer coupons");
  h.close("div");
  h.open("div", {{"class", "results-table-wrap"}});
  h.open("table", {{"class", "results-table"}, {"id", "resultats-table"}});
  h.open("thead", {}).open("tr", {});
  for (const auto title : tableColumns(nursery)) h.element("th", title);
  h.close("tr").close("thead").open("tbody", {});
  for (const auto& e : eleves)
    if (e.is_object()) writeRow(h, e.get_object(), nursery);
  h.close("tbody").close("table").close("div");
  h.close("section");
}

// Requires an open student, since studentView dereferences it. It takes the place of the table in
// writeMain until the student is closed.
void writeStudent(Html& h, const ResultsState& state, const ResultsView& view) {
  const auto v = studentView(state, view);
  h.open("section", {{"class", "results-card results-detail"}, {"id", "resultats-detail"}});
  h.open("div", {{"class", "results-detail-head"}});
  h.element("span", {{"class", "results-initials big"}}, session::initials(v.name));
  h.open("div", {{"class", "results-detail-title"}});
  h.element("small", "Résultat de proclamation");
  h.element("h2", {{"id", "resultats-detail-name"}}, v.name);
  h.open("div", {{"class", "results-pills"}});
  h.element("span", {{"class", "results-pill"}}, v.classText);
  // Each pair names the object in `eleve` and the text inside it, so the first reads
  // eleve.option.option. An empty text gets no pill, which suits students without an option.
  for (const auto& [key, label] : {std::pair{"option", "option"}, std::pair{"section", "section"}})
    if (auto text = fields::text(objectOf(v.outer, key), label); !text.empty())
      h.element("span", {{"class", "results-pill"}}, text);
  h.element("span", {{"class", "results-pill"}}, v.periodLabel);
  if (auto year = shell::yearLabel(view.session); !year.empty())
    h.element("span", {{"class", "results-pill"}}, year);
  h.close("div").close("div");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button light"},
             {"id", "resultats-close"},
             {"data-action", kResultsCloseAction}},
            " Fermer");
  h.close("div");
  h.open("div", {{"class", "results-stats"}});
  writeStat(h, "detail-total", "Total", totals(v), "plain");
  writeStat(h, "detail-pourcentage", "Pourcentage", format::formatPercent(v.percentage, 2),
            "plain");
  if (v.nursery)
    writeStat(h, "detail-qualification", "Qualification", qualificationCode(v.result), "plain");
  else
    writeStat(h, "detail-rang", "Rang", detailPlace(v.result.if_contains("place")), "plain");
  h.close("div");
  h.open("div", {{"class", "results-tabs"}, {"role", "tablist"}});
  for (const auto& [tab, label] :
       {std::pair{"thermal", "Impression Thermique"}, std::pair{"a4", "Impression A4"}})
    h.element("button",
              {{"type", "button"},
               {"role", "tab"},
               {"id", std::string("resultats-tab-") + tab},
               {"class", state.tab == tab ? "results-tab active" : "results-tab"},
               {"aria-selected", state.tab == tab ? "true" : "false"},
               {"data-action", kResultsTabAction},
               {"data-arg-tab", tab}},
              label);
  h.close("div");
  // Picks the preview, the button's id and its action together, so the button prints the sheet
  // that is on view. Any tab other than "thermal" means A4.
  const bool thermal = state.tab == "thermal";
  h.open("div", {{"class", thermal ? "results-thermal-preview" : "results-a4-preview"}});
  h.append(thermal ? thermalResult(state, view) : a4Result(state, view));
  h.open("div", {{"class", "print-actions"}});
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button primary print-btn"},
             {"id", thermal ? "resultats-print-thermal" : "resultats-print-a4"},
             {"data-action", thermal ? kResultsPrintThermalAction : kResultsPrintA4Action}},
            thermal ? " Imprimer" : " Imprimer A4");
  h.close("div").close("div");
  h.close("section");
}

// Errors and the loading notices come first; the list is drawn only when no student is open,
// loading or failed. Closing the student therefore brings the table back from the answer still
// held, without a new request.
void writeMain(Html& h, const ResultsState& state, const ResultsView& view) {
  h.open("div", {{"class", "results-main"}});
  if (!state.error.empty())
    h.element("div", {{"class", "orp-alert"}, {"id", "resultats-error"}, {"role", "alert"}},
              state.error);
  if (state.studentLoading)
    h.element("p", {{"class", "results-muted"}}, "Chargement du résultat...");
  if (state.studentError) {
    h.open("div", {{"class", "orp-alert"}, {"id", "resultats-student-error"}, {"role", "alert"}});
    h.text(*state.studentError);
    h.text(" ");
    h.element(
        "button",
        {{"type", "button"}, {"class", "orp-button light"}, {"data-action", kResultsCloseAction}},
        "Fermer");
    h.close("div");
  }
  if (state.student) writeStudent(h, state, view);
  if (!state.student && !state.studentError && !state.studentLoading) {
    const auto* answer = state.answer ? &*state.answer : nullptr;
    const auto message = answer ? fields::text(*answer, "messageErreur") : std::string();
    const bool chosen = !state.filters.classe.empty();
    const bool rows = answer && !arrayOf(*answer, "eleves").empty();
    // A message from the server takes precedence over any rows. Next, rows without notes for the
    // class as a whole mean that results are not proclaimed; only after that are the statistics
    // and table drawn.
    if (!message.empty()) {
      h.element("div", {{"class", "orp-alert"}, {"id", "resultats-message"}, {"role", "alert"}},
                message);
    } else if (chosen && rows && !fields::isTruthy(*answer, "hasNotes")) {
      h.element("div", {{"class", "orp-alert"}, {"id", "resultats-message"}, {"role", "alert"}},
                kNotProclaimed);
    } else if (chosen && rows) {
      writeStats(h, *answer);
      writeTable(h, state, *answer);
    }
    // The prompt to choose a class is held back during a load and after an error, so it does not
    // compete with those messages.
    if (!state.listLoading && !chosen && state.error.empty())
      h.element("div", {{"class", "results-empty"}, {"id", "resultats-empty"}},
                "Sélectionnez une section et une classe pour afficher les résultats.");
    if (state.listLoading)
      h.element("p", {{"class", "results-muted"}, {"id", "resultats-loading"}},
                "Chargement des résultats...");
  }
  h.close("div");
}

}  // namespace

// Builds the markup from its arguments alone: it sends no request and changes no state, so it can
// be called for each drawing.
Html renderResults(const ResultsState& state, const ResultsView& view) {
  Html h;
  h.open("div", {{"class", "results-screen"}, {"id", "resultats-screen"}});
  h.open("header", {{"class", "results-head"}});
  h.open("div", {});
  h.element("small", {{"class", "results-kicker"}}, "Système de délibération");
  h.element("h1", "Statistiques des Résultats");
  h.element("p", "Analysez les performances scolaires, moyennes de classe et taux de réussite.");
  h.close("div");
  h.close("header");
  h.open("div", {{"class", "results-layout"}});
  writeFilters(h, state, view);
  writeMain(h, state, view);
  h.close("div");
  h.close("div");
  return h;
}

// ---------------------------------------------------------------------------------------------
// The screen

namespace {

// The executor is taken by value so that the coroutine holds its own copy across the suspension;
// the timer lives in the coroutine frame for the same reason. With use_awaitable, a wait that ends
// in an error throws.
Task<void> pause(Executor executor, std::chrono::milliseconds delay) {
  asio::steady_timer timer(executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// Reduces a response to its body so that list and student requests fit the same kind of callback;
// an error passes through unchanged. The task is taken by value because the coroutine must own it
// while suspended.
Task<Result<json::object>> bodyOf(Task<Result<api::JsonResponse>> request) {
  auto response = co_await std::move(request);
  if (!response) co_return response.error();
  co_return std::move(response->body);
}

std::string yearIdOf(shell::ScreenContext& ctx) {
  return shell::yearId(ctx.services().sessions->session());
}

}  // namespace

// Built afresh for each use, as it holds a pointer to the catalog held by the services. It is
// meant for one drawing, not for keeping.
ResultsView ResultsScreen::view(shell::ScreenContext& ctx) const {
  const auto& s = ctx.services();
  return {&s.catalog->catalog(), s.sessions->session()};
}

// A single section is chosen at once, as its disabled field gives the user no way to do so; with
// several the section starts empty. The load does not wait for a class, because the semester and
// period choices come from the list answer.
void ResultsScreen::entered(shell::ScreenContext& ctx) {
  state_.filters.section = singleSectionId(ctx.services().catalog->catalog());
  scheduleLoad(ctx);
}

Html ResultsScreen::render(shell::ScreenContext& ctx) {
  return renderResults(state_, view(ctx));
}

// Filter actions fall through to scheduleLoad at the end; the others return true by themselves,
// since they do not change what the list should contain. False means the action is not one of this
// screen's.
bool ResultsScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                             std::vector<web::Effect>& effects) {
  const auto& a = event.action;
  if (a == kResultsSearchAction) {
    // An event that repeats the current text is dropped here, as setSearch would close the open
    // student and a needless load would follow.
    if (event.field("search") == state_.filters.search) return true;
    state_.setSearch(event.field("search"));
  } else if (a == kResultsSectionAction) {
    // A single section stays chosen: its field is disabled.
    if (!singleSectionId(ctx.services().catalog->catalog()).empty()) return true;
    state_.setSection(event.field("section"));
  } else if (a == kResultsOptionAction) {
    state_.setOption(event.field("option"));
  } else if (a == kResultsClassAction) {
    state_.setClass(event.field("classe"));
  } else if (a == kResultsIndexAction) {
    state_.setIndex(event.field("indice"));
  } else if (a == kResultsSemesterAction) {
    state_.setSemester(event.field("semestre"));
  } else if (a == kResultsPeriodAction) {
    state_.setPeriod(event.field("periode"));
  } else if (a == kResultsOpenAction) {
    open(ctx, event.arg("id"));
    return true;
  } else if (a == kResultsCloseAction) {
    state_.closeStudent();
    return true;
  } else if (a == kResultsTabAction) {
    // The argument is reduced to one of the two known tabs, so an unexpected value falls back to
    // A4 and one tab is always marked active.
    state_.tab = event.arg("tab") == "thermal" ? "thermal" : "a4";
    return true;
  } else if (a == kResultsPrintThermalAction) {
    // Printing works on the student held in the state, so no request is made. If the result was
    // closed in the meantime the action counts as handled and nothing is printed.
    if (state_.student)
      effects.push_back(print::printThermalSheet(thermalResult(state_, view(ctx))));
    return true;
  } else if (a == kResultsPrintA4Action) {
    if (state_.student) effects.push_back(print::printResultA4(a4Result(state_, view(ctx))));
    return true;
  } else if (a == kResultsCouponsAction) {
    printCoupons(ctx);
    return true;
  } else {
    return false;
  }
  // Reached by the filter branches only, after the setter has stored the new value that the query
  // will carry.
  scheduleLoad(ctx);
  return true;
}

void ResultsScreen::scheduleLoad(shell::ScreenContext& ctx) {
  // Taken before the sign-in check, so that answers to earlier filters are outdated even when no
  // new request can leave.
  const auto generation = state_.nextLoad();
  if (shell::signInFirst(ctx) || ctx.services().sessions->token().empty()) return;
  // Without search text the load starts at once, so drop-downs respond without delay. With text,
  // every filter change waits for kSearchPause. If two keys get generations 7 and 8, the pause of
  // 7 ends while listGeneration is 8 and loads nothing.
  if (state_.filters.search.empty()) return load(ctx, generation);
  // Each key moves the generation on, so only the pause after the last key starts a load.
  launch(ctx, pause(ctx.executor(), kSearchPause), [this, &ctx, generation] {
    if (generation == state_.listGeneration) load(ctx, generation);
  });
}

// The query is built here and not when the key was pressed. The generation only travels with the
// callback, where answerList compares it with the current one.
void ResultsScreen::load(shell::ScreenContext& ctx, std::uint64_t generation) {
  auto& s = ctx.services();
  state_.loadStarted();
  launch(ctx,
         bodyOf(s.api.results(std::string(s.sessions->token()),
                              resultQuery(state_.filters, yearIdOf(ctx)))),
         [this, generation](Result<json::object> answer) {
           state_.answerList(generation, std::move(answer));
         });
}

void ResultsScreen::open(shell::ScreenContext& ctx, std::string studentId) {
  auto& s = ctx.services();
  // Checked before openStudent: otherwise the loading notice would appear with no request under
  // way to end it.
  if (shell::signInFirst(ctx) || s.sessions->token().empty()) return;
  // The id arrives as text from the button's argument, and integerOr0 reads JSON values, so the
  // text is wrapped in one first.
  const json::value id(studentId);
  const auto generation = state_.openStudent();
  launch(ctx,
         bodyOf(s.api.studentResult(std::string(s.sessions->token()), fields::integerOr0(&id),
                                    resultQuery(state_.filters, yearIdOf(ctx)))),
         [this, generation](Result<json::object> answer) {
           state_.answerStudent(generation, std::move(answer));
         });
}

// Coupons are for a whole class, so nothing happens until one is chosen. All checks come before
// startCoupons, because a flag set without a request would never be cleared and would leave the
// button disabled.
void ResultsScreen::printCoupons(shell::ScreenContext& ctx) {
  auto& s = ctx.services();
  if (state_.filters.classe.empty() || state_.printingCoupons) return;
  if (shell::signInFirst(ctx) || s.sessions->token().empty()) return;
  state_.startCoupons();
  launch(
      ctx,
      s.api.coupons(std::string(s.sessions->token()), resultQuery(state_.filters, yearIdOf(ctx))),
      [this, &ctx](Result<std::string> html) {
        // The action has long returned when the answer comes, and its `effects` list cannot be
        // used any more, so the print effect goes out through ctx.emit. On failure nothing is
        // emitted, and the error is already in the state for the next drawing.
        if (auto coupons = state_.answerCoupons(std::move(html)))
          ctx.emit(print::printThermalSheet(print::ServerMarkup{std::move(*coupons)}));
      });
}

}  // namespace orp::results
