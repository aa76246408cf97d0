/*
 * Narrows the catalogue's students by section, class, option and index, asks the server for the
 * chosen student's report card, then shows it in a sandboxed frame and prints it. ReportCardState
 * holds the filters, the student, the card and a generation counter. Page events change that state
 * through onAction, and a request carries the generation it was started under, so that its answer
 * counts only while that number is still current. Each render first reconciles the student with
 * the catalogue, which may have changed since the last one, and then draws from the state alone.
 */
#include "results/report_card_screen.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "print/exports.hpp"
#include "results/result_rules.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "shell/sign_in_first.hpp"

namespace orp::results {

namespace json = boost::json;
using web::Html;

namespace {

// An empty filter means no restriction; otherwise the ids must match exactly.
bool admits(std::string_view filter, const catalog::Id& id) {
  return filter.empty() || id == filter;
}

}  // namespace

// Serves both the student field's list and followStudent, so a student the list would not offer
// cannot stay chosen.
std::vector<catalog::Student> candidateStudents(const json::object& catalog,
                                                const ReportCardState& state) {
  // An option still set is ignored when the section has no options. writeFilters hides the field
  // in that case, and a filter nobody can see would otherwise empty the list.
  const bool withOptions = sectionHasOptions(state.section, sectionName(catalog, state.section));
  std::vector<catalog::Student> out;
  for (const auto s : catalog::Catalog(catalog).students()) {
    if (!admits(state.section, s.sectionId()) || !admits(state.classe, s.classId()) ||
        (withOptions && !admits(state.option, s.optionId())) || !admits(state.index, s.indiceId()))
      continue;
    out.push_back(s);
  }
  return out;
}

// An empty id leaves the section filter open; a non-empty one fixes the section, and setSection
// then refuses to change it.
void ReportCardState::start(const json::object& catalog) {
  section = singleSectionId(catalog);
}

// Raising the generation is what cancels a request under way: nothing stops the call itself, but
// its answer no longer matches and is dropped.
void ReportCardState::forgetCard() {
  card.reset();
  loading = false;
  ++generation;
}

// Keeps the chosen student valid against the current catalogue and filters. The id is tried first,
// then the uuid; when neither is found among the candidates, the choice and its card are dropped.
void ReportCardState::followStudent(const json::object& catalog) {
  if (student.empty()) return;
  std::optional<catalog::Student> sameUuid;
  for (const auto s : candidateStudents(catalog, *this)) {
    if (s.id() == student) {
      // chooseStudent leaves the uuid empty, so the first pass after a choice records it here.
      // Without it, a later change of id could not be followed.
      if (studentUuid.empty()) studentUuid = s.uuid();
      return;
    }
    // The search goes on after a uuid match, because an exact id match further down takes
    // precedence.
    if (!studentUuid.empty() && s.uuid() == studentUuid) sameUuid = s;
  }
  // A sync gave the student the server's id: still the same student, and the same card.
  if (sameUuid) {
    // Only the id is replaced. The generation stays the same, so a card already shown remains and
    // an answer still on its way is accepted.
    student = sameUuid->id().text();
    return;
  }
  clearStudent();
}

void ReportCardState::clearStudent() {
  student.clear();
  studentUuid.clear();
  forgetCard();
}

void ReportCardState::setSection(std::string id, const json::object& catalog) {
  // A single section stays chosen: its field is disabled.
  if (!singleSectionId(catalog).empty()) return;
  // The narrower filters are cleared along with the student, since their values were picked under
  // the previous section.
  section = std::move(id);
  classe.clear();
  option.clear();
  index.clear();
  clearStudent();
}

// The index is reset with the class, while the option is kept.
void ReportCardState::setClass(std::string id, const json::object& catalog) {
  classe = std::move(id);
  index.clear();
  clearStudent();
}

void ReportCardState::setOption(std::string id, const json::object& catalog) {
  option = std::move(id);
  clearStudent();
}

void ReportCardState::setIndex(std::string id, const json::object& catalog) {
  index = std::move(id);
  clearStudent();
}

// Returns the generation to hand to the request, or nothing when no request should start. For
// example, a choice made at generation 4 moves it to 5 and returns 5; choosing another student
// before the answer moves it to 6, and the answer carrying 5 is then ignored.
std::optional<std::uint64_t> ReportCardState::chooseStudent(std::string id, bool canRequest) {
  student = std::move(id);
  studentUuid.clear();
  forgetCard();
  error.clear();
  if (student.empty() || !canRequest) return std::nullopt;
  // Must come after forgetCard, which resets this flag.
  loading = true;
  return generation;
}

void ReportCardState::answer(std::uint64_t requestGeneration, Result<std::string> answer) {
  // Checked before anything is touched: the loading flag may by now belong to a newer request.
  if (requestGeneration != generation) return;
  loading = false;
  // A blank answer is no report card: shown as one, it left an empty frame and a print button
  // that printed nothing.
  if (answer && !text::trim(*answer).empty()) {
    card = std::move(*answer);
    return;
  }
  // A blank answer is a success without an error to read, so it is tested first and gets the
  // general message; a failure shows its own message when it has one.
  error = answer || answer.error().message.empty() ? std::string(kReportCardUnavailable)
                                                   : answer.error().message;
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

void writeFilters(Html& h, const ReportCardState& state, const json::object& catalog) {
  const catalog::Catalog records(catalog);
  const bool single = !singleSectionId(catalog).empty();
  const auto classes = classesOfSection(catalog, state.section);
  const auto options = optionsOfSection(catalog, state.section);
  h.open("div", {{"class", "results-filter-bar"}, {"id", "bulletin-filters"}});
  using widgets::writeSelect;
  // With a single section the "Toutes" entry is left out and the field is disabled.
  writeSelect(h, "bulletin-section", "section", "Section",
              choicesOf(records.sections(), single ? nullptr : "Toutes"), state.section,
              filterBarField(kCardSectionAction, single));
  // Classes can be picked only once a section is chosen and it has some.
  writeSelect(h, "bulletin-classe", "classe", "Classe",
              choicesOf<catalog::SchoolClass>(classes, "Toutes"), state.classe,
              filterBarField(kCardClassAction, state.section.empty() || classes.empty()));
  if (sectionHasOptions(state.section, sectionName(catalog, state.section)))
    writeSelect(h, "bulletin-option", "option", "Option",
                choicesOf<catalog::Option>(options, "Toutes"), state.option,
                filterBarField(kCardOptionAction, options.empty()));
  if (indicesOffered(catalog))
    writeSelect(h, "bulletin-indice", "indice", "Indice", choicesOf(records.indices(), "Tous"),
                state.index, filterBarField(kCardIndexAction));
  std::vector<widgets::SelectOption> candidates;
  for (const auto s : candidateStudents(catalog, state))
    candidates.push_back({s.id().text(), s.fullName()});
  h.open("div", {{"class", "orp-field results-field"}});
  h.element("span", {{"id", "bulletin-eleve-label"}}, "Élève");
  state.studentField.write(h, candidates, state.student);
  h.close("div");
  h.close("div");
}

std::string studentLine(const catalog::Student& student) {
  std::string line = student.fullName() + " · " + student.section() + " " + student.className();
  if (const auto option = student.option(); !option.empty()) line += " · " + option;
  return line;
}

}  // namespace

Html renderReportCards(const ReportCardState& state, const json::object& catalog,
                       std::string_view yearLabel) {
  Html h;
  h.open("div", {{"class", "results-screen"}, {"id", "bulletins-screen"}});
  h.open("header", {{"class", "results-head"}});
  h.open("div", {});
  h.element("small", {{"class", "results-kicker"}},
            " Année scolaire " + std::string(yearLabel.empty() ? "Non définie" : yearLabel));
  h.element("h1", "Bulletins");
  h.element("p", "Filtrez par section, classe ou option, puis sélectionnez un élève.");
  h.close("div");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button primary"},
             {"id", "bulletin-print"},
             {"disabled", !state.card.has_value()},
             {"data-action", kCardPrintAction}},
            " Imprimer A4");
  h.close("header");

  writeFilters(h, state, catalog);

  h.open("section", {{"class", "results-card"}, {"id", "bulletin-card"}});
  h.element("h2", "Bulletin");
  const auto student = catalog::Catalog(catalog).students().find(catalog::Id(state.student));
  h.element("p", {{"id", "bulletin-line"}},
            student ? studentLine(*student)
                    : "Filtrez puis sélectionnez un élève pour charger son bulletin.");
  if (!state.error.empty())
    h.element("div", {{"class", "orp-alert"}, {"id", "bulletin-error"}, {"role", "alert"}},
              state.error);
  // A card takes the place of the loading text, and the empty panel appears only when there is
  // neither.
  if (state.loading || state.card) {
    h.open("div", {{"class", "bulletin-frame-area"}});
    if (state.card)
      h.sandboxedFrame(
          {{"title", "Bulletin"}, {"id", "bulletin-frame"}, {"class", "bulletin-frame"}},
          *state.card);
    else
      h.element("p", {{"class", "results-muted"}, {"id", "bulletin-loading"}},
                "Chargement du bulletin...");
    h.close("div");
  } else {
    h.open("div", {{"class", "results-empty"}, {"id", "bulletin-empty"}});
    h.element("strong", "Aucun bulletin affiché");
    h.element("p", "Choisissez une section, une classe ou une option, puis un élève.");
    h.close("div");
  }
  h.close("section");
  h.close("div");
  return h;
}

// ---------------------------------------------------------------------------------------------
// The screen

void ReportCardScreen::entered(shell::ScreenContext& ctx) {
  state_.start(ctx.services().catalog->catalog());
}

Html ReportCardScreen::render(shell::ScreenContext& ctx) {
  const auto& s = ctx.services();
  // Has to run before drawing, so that the list, the student line and the card agree.
  state_.followStudent(s.catalog->catalog());
  return renderReportCards(state_, s.catalog->catalog(), shell::yearLabel(s.sessions->session()));
}

bool ReportCardScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                std::vector<web::Effect>& effects) {
  const auto& catalog = ctx.services().catalog->catalog();
  bool changed = false;
  if (event.action == kCardSectionAction) {
    state_.setSection(event.field("section"), catalog);
  } else if (event.action == kCardClassAction) {
    state_.setClass(event.field("classe"), catalog);
  } else if (event.action == kCardOptionAction) {
    state_.setOption(event.field("option"), catalog);
  } else if (event.action == kCardIndexAction) {
    state_.setIndex(event.field("indice"), catalog);
  } else if (std::string chosen; state_.studentField.onAction(event, chosen, changed)) {
    // The student field can handle an event without the choice changing; the current card is then
    // kept.
    if (!changed) return true;
    // Clearing the choice needs no sign-in. When sign-in is required, the event ends here and the
    // previous student and card stay.
    if (!chosen.empty() && shell::signInFirst(ctx)) return true;
    const auto* session = ctx.services().sessions->session();
    // Without a token or a selected year the student is still recorded, but nothing is loaded.
    const bool canRequest =
        !ctx.services().sessions->token().empty() && shell::hasSelectedYear(session);
    auto generation = state_.chooseStudent(std::move(chosen), canRequest);
    state_.followStudent(catalog);  // remembers its uuid; drops a choice that is no candidate
    // followStudent may just have cleared the student and raised the generation, in which case no
    // request is sent.
    if (generation && !state_.student.empty()) request(ctx, *generation);
  } else if (event.action == kCardPrintAction) {
    // The server's document prints as it came, with its own styles, from the host's view.
    if (state_.card) effects.push_back(print::printHtml(*state_.card, print::Paper::A4));
  } else {
    // Tells the caller that the action is not one of this screen's.
    return false;
  }
  return true;
}

// The generation travels with the callback, so that answer can tell a late reply from the current
// one.
void ReportCardScreen::request(shell::ScreenContext& ctx, std::uint64_t generation) {
  auto& s = ctx.services();
  const json::value idValue(state_.student);
  const json::value yearValue(shell::yearId(s.sessions->session()));
  launch(
      ctx,
      s.api.reportCard(std::string(s.sessions->token()), fields::integerOr0(&idValue),
                       fields::integerOr0(&yearValue)),
      [this, generation](Result<std::string> card) { state_.answer(generation, std::move(card)); });
}

}  // namespace orp::results
