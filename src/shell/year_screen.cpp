/*
 * Draws the school-year selection and answers its search, choose and continue actions. A page
 * event goes through onAction, which changes state_ or starts the download; render then turns the
 * session record and that state into HTML, filtering the years anew. The choice is kept as an id,
 * not as a pointer, and is looked up in the session's years only when the user continues online. A
 * refused choice or a failed download leaves its message in state_.error for the next drawing.
 */
#include "shell/year_screen.hpp"

#include "core/text.hpp"

#include "core/json_fields.hpp"
#include "shell/boot.hpp"
#include "shell/images.hpp"
#include "shell/session_fields.hpp"
#include "shell/sign_in_first.hpp"
#include "sync/year_download.hpp"
#include "widgets/icons.hpp"

namespace orp::shell {

namespace json = boost::json;
using web::Html;

namespace {

std::string trimmedLower(std::string_view text) {
  return text::lowerCase(text::trim(text));
}

}  // namespace

// A blank search gives an empty needle, which is found in any label, so the list is not narrowed.
// The search " 2025 " becomes "2025" and matches the label "2025-2026". The pointers refer into
// `years` and are valid only while that array stays unchanged.
std::vector<const json::object*> visibleYears(const json::array& years, std::string_view search) {
  const auto needle = trimmedLower(search);
  std::vector<const json::object*> shown;
  for (const auto& year : years) {
    const auto* record = year.if_object();
    if (!record) continue;
    if (trimmedLower(fields::text(*record, "annee")).find(needle) == std::string::npos) continue;
    shown.push_back(record);
  }
  return shown;
}

// When two years share an id, the first one wins. Null means that the id is not in the list.
const json::object* findYear(const json::array& years, std::string_view id) {
  for (const auto& year : years) {
    const auto* record = year.if_object();
    if (record && fields::text(*record, "id") == id) return record;
  }
  return nullptr;
}

namespace {

void writeHeader(Html& h, const session::Branding& branding) {
  h.open("header", {{"class", "year-topbar"}});
  h.open("div", {{"class", "year-row"}});
  h.open("div", {{"class", "orp-auth-brand"}});
  h.open("div", {{"class", "orp-logo-tile"}});
  writeImage(h, branding.logoUrl, branding.appName);
  h.close("div");
  h.open("div", {{"class", "orp-auth-brand-text"}});
  h.element("strong", branding.appName);
  h.element("span", "Choix de session");
  h.close("div");
  h.close("div");
  h.close("div");
  h.close("header");
}

// The search narrows only what is drawn: a chosen year that it hides stays in chosenId, and
// continuing still uses it.
void writeYearList(Html& h, const session::SessionRecord* session, const YearState& state) {
  const auto shown = visibleYears(sessionYears(session), state.search);
  h.element("span", {{"class", "orp-field-label"}, {"id", "year-list-label"}}, "Année scolaire");
  h.open("div", {{"class", "orp-year-list"},
                 {"id", "year-list"},
                 {"role", "listbox"},
                 {"aria-labelledby", "year-list-label"}});
  for (const auto* year : shown) {
    const auto id = fields::text(*year, "id");
    const bool chosen = state.chosenId && *state.chosenId == id;
    h.open("button", {{"type", "button"},
                      {"class", chosen ? "orp-year-option active" : "orp-year-option"},
                      {"id", "year-option-" + id},
                      {"role", "option"},
                      {"aria-selected", chosen ? "true" : "false"},
                      {"data-action", kYearChooseAction},
                      {"data-arg-id", id}});
    h.element("span", {{"class", "orp-year-label"}}, fields::text(*year, "annee"));
    h.element("span", {{"class", chosen ? "orp-year-tag chosen" : "orp-year-tag"}},
              chosen ? "Sélectionnée" : "Choisir");
    h.close("button");
  }
  h.close("div");
  if (shown.empty())
    h.element("div", {{"class", "orp-year-error"}, {"id", "year-no-match"}}, kYearNoMatchMessage);
}

// view.state is dereferenced without a test, so it must be set; YearScreen::render passes its own
// state_.
void writeCard(Html& h, const YearView& view, const session::Branding& branding) {
  const auto* s = view.session;
  const auto& state = *view.state;
  const auto designation = sessionText(s, "school", "designation");
  h.open("section", {{"class", "year-card"}, {"id", "year-card"}});
  h.open("div", {{"class", "year-card-head"}});
  h.open("div", {{"class", "orp-logo-tile large"}});
  writeImage(h, branding.schoolLogoUrl, designation);
  h.close("div");
  h.open("div", {});
  h.element("h2", sessionText(s, "user", "name"));
  h.element("span", designation.empty() ? "Établissement scolaire" : designation);
  h.close("div");
  h.close("div");

  h.open("form",
         {{"class", "orp-year-form"}, {"id", "year-form"}, {"data-submit", kYearContinueAction}});
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Rechercher une année");
  h.open("span", {{"class", "orp-search"}});
  widgets::writeIcon(h, "search");
  h.empty("input", {{"type", "search"},
                    {"id", "year-search"},
                    {"name", "search"},
                    {"value", state.search},
                    {"placeholder", "Ex. 2025-2026"},
                    {"autocomplete", "off"},
                    {"data-input", kYearSearchAction}});
  h.close("span");
  h.close("label");
  writeYearList(h, s, state);
  if (state.error)
    h.element("div", {{"class", "orp-year-error"}, {"id", "year-error"}, {"role", "alert"}},
              *state.error);
  // The disabled button shows the user that a download runs; continueWithChoice tests busy as
  // well, for a submit that was already on its way.
  h.element("button",
            {{"type", "submit"},
             {"class", "orp-button primary wide"},
             {"id", "year-continue"},
             {"disabled", state.busy}},
            state.busy ? "Ouverture..." : "Continuer");
  h.close("form");
  h.close("section");
}

}  // namespace

Html renderYearScreen(const YearView& view) {
  const auto branding = session::brandingOf(view.session);
  Html h;
  h.open("div", {{"class", "year-shell"}, {"id", "year-screen"}});
  writeHeader(h, branding);
  h.open("main", {{"class", "year-main"}});
  h.open("section", {{"class", "year-copy"}});
  h.open("h1", {});
  h.text("Sélectionnez l'année scolaire ");
  h.element("span", {{"class", "orp-accent"}}, "à administrer.");
  h.close("h1");
  h.element("p",
            "Chaque tableau de bord, paiement et dossier élève sera chargé selon l'année choisie.");
  h.close("section");
  writeCard(h, view, branding);
  h.close("main");
  h.close("div");
  return h;
}

// ---------------------------------------------------------------------------------------------
// The screen

void YearScreen::entered(ScreenContext& ctx) {
  // An empty id must not become the choice: chosenId would then hold a value, and the test for a
  // missing choice would let it pass.
  const auto id = yearId(ctx.services().sessions->session());
  if (!id.empty()) state_.chosenId = id;
}

Html YearScreen::render(ScreenContext& ctx) {
  return renderYearScreen({ctx.services().sessions->session(), &state_});
}

bool YearScreen::onAction(const web::PageEvent& event, ScreenContext& ctx,
                          std::vector<web::Effect>& effects) {
  if (event.action == kYearSearchAction) {
    state_.search = event.field("search");
  } else if (event.action == kYearChooseAction) {
    state_.chosenId = event.arg("id");
  } else if (event.action == kYearContinueAction) {
    // The submit carries the search text too. Keeping it here makes the next drawing show what was
    // typed.
    state_.search = event.field("search");
    continueWithChoice(ctx);
  } else {
    return false;
  }
  return true;
}

void YearScreen::continueWithChoice(ScreenContext& ctx) {
  auto& s = ctx.services();
  const auto* session = s.sessions->session();
  // A second submit during a download is dropped, so this screen does not run two at once.
  if (state_.busy || !session) return;
  if (!state_.chosenId) {
    state_.error = kYearNoneChosenMessage;
    return;
  }
  state_.error.reset();
  // Offline, the session's own year needs no download, even when the list no longer holds it.
  if (!ctx.online()) {
    // With "12" as the session's year, choosing "12" opens the home page without the network,
    // while choosing "13" gives the offline message.
    if (*state_.chosenId == yearId(session))
      ctx.redirect("/home");
    else
      state_.error = kYearOfflineMessage;
    return;
  }
  // The choice may come from an older state of the list, so an id that is no longer there is
  // answered like no choice at all.
  const auto* chosen = findYear(sessionYears(session), *state_.chosenId);
  if (!chosen) {
    state_.error = kYearNoneChosenMessage;
    return;
  }
  // The download needs the token that a keyring-less restart lost.
  if (signInFirst(ctx)) return;
  // Set only after the last early return, because the completion below is what clears it. Set
  // sooner, a refused attempt would leave the screen busy and block the later ones.
  state_.busy = true;
  sync::YearDownloadStores stores{*s.sessions, *s.catalog, *s.outbox, *s.syncState, s.api};
  // The completion clears busy on success and failure alike, so a failed download can be tried
  // again. It uses this screen and ctx, which must both still exist when it runs.
  launch(ctx, sync::downloadYear(stores, *chosen), [this, &ctx](Result<void> loaded) {
    state_.busy = false;
    if (loaded)
      ctx.redirect("/home");
    else
      state_.error = kYearLoadFailedMessage;
  });
}

}  // namespace orp::shell
