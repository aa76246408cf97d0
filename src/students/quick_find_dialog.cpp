/*
 * Runs a modal dialog that is closed, searching or scanning, and turns a chosen student or receipt
 * into a page change. Page events enter through onAction(), which updates the mode, query and
 * selection and appends effects for the page; render() then draws from that state. Camera frames
 * enter through cameraFrame() and meet the codes of a card reader in readCode(). hits() computes
 * results on demand and keeps them until the query, the catalog revision or the payment right
 * changes. close() only resets state, so the code that calls it here pushes the camera stop first,
 * while mode_ still says Scan.
 */
#include "students/quick_find_dialog.hpp"

#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "session/identity.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "students/card_scan.hpp"
#include "students/photo.hpp"
#include "widgets/icons.hpp"

#include <chrono>
#include <utility>

namespace orp::students {

using web::Effect;
using web::Html;

namespace {

// These two ids are shared between the rendered elements and the focus effects in open(), so both
// sides must use the constants.
constexpr const char* kInputId = "quick-find-input";
constexpr const char* kScanCloseId = "quick-find-scan-close";

// A steady clock keeps the interval between frames right even when the system time is changed.
std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What Enter opens for that hit: a receipt on its payment page, else the payment page for a
// user who records payments, else the dossier, else the payment page.
struct Target {
  std::string path;
  // Holds views of string literals, so it stays valid after the Target is gone.
  std::string_view label;
};

}  // namespace

std::string noStudentWithCode(std::string_view code) {
  // A code QR can hold three thousand characters; a card's code is a few.
  constexpr std::size_t kShown = 60;
  auto shown = fields::cutChars(code, kShown);
  // The sizes differ only when something was cut, so a short code is shown without an ellipsis.
  if (shown.size() < code.size()) shown += "…";
  return "Aucun élève ne porte le code " + shown + ".";
}

QuickFindDialog::QuickFindDialog(const shell::Router& router, std::filesystem::path scanTestFrame)
    : router_(router), scanTestFrame_(std::move(scanTestFrame)) {}

QuickFindTargets QuickFindDialog::targets(shell::ScreenContext& ctx) const {
  const auto* session = ctx.services().sessions->session();
  // The route table's own guards decide, so the dialog never offers a page that would send the
  // user back home.
  const auto allowed = [&](std::string_view path) {
    // The 0 merely fills the place of a student id in the path: access is decided from the route's
    // spec and the session, so one answer serves all students.
    const auto route = router_.resolve(path);
    return route && shell::accessAllowed(*route->spec, session);
  };
  return {.payments = allowed("/eleves/0/paiements"),
          .dossier = allowed("/eleves/0/dossier"),
          .collect = session::mayCollectFees(session)};
}

namespace {

// Gives nothing when the user may not open the page, and the callers then stay where they are.
// With both pages allowed, a user who does not collect fees gets the dossier; if the dossier is
// not allowed, the same user gets the payment page. A receipt has no such fallback: it needs the
// payment right.
std::optional<Target> targetOf(const QuickFindHit& hit, const QuickFindTargets& t) {
  const auto base = "/eleves/" + catalog::Student(*hit.student).id().text();
  if (hit.payment) {
    if (!t.payments) return std::nullopt;
    return Target{base + "/paiements/recu/" + catalog::Payment(*hit.payment).id().text(), "Reçu"};
  }
  if (t.payments && (t.collect || !t.dossier)) return Target{base + "/paiements", "Paiements"};
  if (t.dossier) return Target{base + "/dossier", "Dossier"};
  return std::nullopt;
}

}  // namespace

const std::vector<QuickFindHit>& QuickFindDialog::hits(shell::ScreenContext& ctx) {
  // Static because the function returns a reference, which must still be valid after the call.
  static const std::vector<QuickFindHit> kNone;
  // Opening the dialog builds nothing: the index waits for the first keystroke.
  if (query_.find_first_not_of(" \t") == std::string::npos) return kNone;
  auto& store = *ctx.services().catalog;
  const bool payments = targets(ctx).payments;
  // The payment right is part of the key because it decides whether receipts are among the hits.
  // The returned reference is good only until found_ is reset, by a later call with a changed key
  // or by close().
  if (!found_ || found_->query != query_ || found_->revision != store.revision() ||
      found_->payments != payments) {
    // The hits point into the catalog: they are dropped before its index is looked at again.
    found_.reset();
    const auto& index = index_.of(store);
    found_ = Found{query_, store.revision(), payments, index.find(query_, payments)};
  }
  return found_->hits;
}

void QuickFindDialog::close() {
  mode_ = Mode::Closed;
  query_.clear();
  selected_ = 0;
  message_.clear();
  found_.reset();
}

void QuickFindDialog::open(Mode mode, std::vector<Effect>& effects) {
  // Leaving the scan for the search must release the camera here, since mode_ is overwritten just
  // below.
  if (mode_ == Mode::Scan && mode != Mode::Scan) effects.push_back(Effect::cameraStop());
  // Has to be read before mode_ changes, as it records the mode the scan was opened from.
  scanFromFind_ = mode == Mode::Scan && mode_ == Mode::Find;
  mode_ = mode;
  message_.clear();
  // The query is left alone: coming back from a scan shows the earlier search again, and a caller
  // that wants an empty field clears it beforehand.
  if (mode == Mode::Find) {
    effects.push_back(Effect::focus(kInputId));
    return;
  }
  // Zero means no frame has been handled yet, so the first one of this scan is not held back by
  // the interval.
  lastFrameMs_ = 0;
  // The button that opened the scan is gone: the focus goes to the dialog's own way out.
  effects.push_back(Effect::focus(kScanCloseId));
  // When the camera cannot start, the action passed here comes back through onAction(), which
  // shows the failure message.
  effects.push_back(Effect::cameraStart(kScanVideoId, kCameraIdealWidth, kCameraIdealHeight,
                                        kQuickFindScanFailedAction));
}

// The path is taken by value because close() drops the hits and the query. The mode is tested
// before close(), which would otherwise hide that a scan was running.
void QuickFindDialog::leaveFor(std::string path, std::vector<Effect>& effects) {
  if (mode_ == Mode::Scan) effects.push_back(Effect::cameraStop());
  close();
  effects.push_back(Effect::navigate(path));
}

bool QuickFindDialog::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                               std::vector<Effect>& effects) {
  const auto& a = event.action;
  const bool ours =
      a == kQuickFindOpenAction || a == kQuickFindQueryAction || a == kQuickFindMoveAction ||
      a == kQuickFindGoAction || a == kQuickFindCloseAction || a == kQuickFindScanAction ||
      a == kQuickFindScanBackAction || a == kQuickFindScanFailedAction || a == kCardReaderAction;
  // False leaves the event to others; from here on the event counts as handled even when nothing
  // happens.
  if (!ours) return false;
  // A user who may open no student page is offered nothing.
  if (!ctx.services().catalog || !targets(ctx).any()) return true;
  if (a == kQuickFindOpenAction) {
    // Opening again while already searching keeps the text and the selection and only returns the
    // focus to the field.
    if (mode_ != Mode::Find) {
      query_.clear();
      selected_ = 0;
    }
    open(Mode::Find, effects);
  } else if (a == kQuickFindScanAction) {
    open(Mode::Scan, effects);
  } else if (a == kQuickFindScanBackAction) {
    open(Mode::Find, effects);
  } else if (a == kCardReaderAction) {
    // Tested before the closed mode below, because a card reader may be used while no dialog is
    // open.
    readCode(fields::text(event.args, "code"), ctx, effects);
  } else if (mode_ == Mode::Closed) {
    return true;  // a late event of a dialog already closed
  } else if (a == kQuickFindQueryAction) {
    query_ = fields::text(event.fields, "query");
    selected_ = 0;
    message_.clear();
  } else if (a == kQuickFindMoveAction) {
    const auto count = hits(ctx).size();
    // An empty list has nothing to select, and the remainder below would divide by zero.
    if (count == 0) return true;
    const bool up = fields::text(event.args, "step") == "-1";
    // The selection wraps at both ends. With 3 hits, going up from 0 gives (0 + 2) % 3 = 2, and
    // going down from 2 gives (2 + 1) % 3 = 0. Adding count - 1 avoids going below zero in an
    // unsigned type.
    selected_ = (selected_ + (up ? count - 1 : 1)) % count;
  } else if (a == kQuickFindGoAction) {
    go(event, ctx, effects);
  } else if (a == kQuickFindScanFailedAction) {
    message_ = std::string(kCameraFailedMessage);
    // The dialog stays in Scan mode with the message, so the user can still close it or go back to
    // the search.
    effects.push_back(Effect::cameraStop());
  } else if (a == kQuickFindCloseAction) {
    if (mode_ == Mode::Scan) effects.push_back(Effect::cameraStop());
    close();
  }
  return true;
}

void QuickFindDialog::go(const web::PageEvent& event, shell::ScreenContext& ctx,
                         std::vector<Effect>& effects) {
  // Enter carries the text as it is in the field: the last keystrokes may not have arrived yet.
  if (const auto* typed = event.fields.if_contains("query"); typed && typed->is_string()) {
    if (query_ != typed->as_string()) {
      query_ = std::string(typed->as_string());
      // The old selection belonged to another list, so the first hit of the new text is taken.
      selected_ = 0;
    }
  }
  std::size_t chosen = selected_;
  // A clicked row carries its index and wins over the keyboard selection; a plain Enter has none
  // and uses selected_.
  if (const auto index = fields::text(event.args, "index"); !index.empty())
    chosen = static_cast<std::size_t>(fields::integerOr0(event.args, "index"));
  const auto& found = hits(ctx);
  // Covers an empty list and a click on a row that has since gone. A negative index becomes a huge
  // unsigned number in the cast above and is refused here too.
  if (chosen >= found.size()) return;
  // The target owns its path, which matters because leaveFor() clears the hits that `found` refers
  // to.
  if (auto target = targetOf(found[chosen], targets(ctx)))
    leaveFor(std::move(target->path), effects);
}

void QuickFindDialog::readCode(std::string_view code, shell::ScreenContext& ctx,
                               std::vector<Effect>& effects) {
  auto& store = *ctx.services().catalog;
  const auto matches = index_.of(store).byCode(code);
  // A single match opens at once, without a list. If the user may open no page for that student,
  // nothing changes.
  if (matches.size() == 1) {
    if (auto target = targetOf({matches.front(), nullptr}, targets(ctx)))
      leaveFor(std::move(target->path), effects);
    return;
  }
  // The camera keeps looking for another card; a reader's code stays in the search.
  if (matches.empty() && mode_ == Mode::Scan) {
    message_ = noStudentWithCode(code);
    return;
  }
  // Must come before the assignments below, since it clears the message. It also stops the camera
  // when several students were found during a scan. The code then becomes the query, so the next
  // render lists its matches.
  open(Mode::Find, effects);
  query_ = std::string(code);
  selected_ = 0;
  // Two students carrying the same code: both are listed, for the user to choose.
  if (matches.empty()) message_ = noStudentWithCode(code);
}

void QuickFindDialog::cameraFrame(const web::CameraFrame& frame, shell::ScreenContext& ctx) {
  if (mode_ != Mode::Scan || !ctx.services().catalog) return;
  const auto now = steadyMs();
  if (lastFrameMs_ != 0 && now - lastFrameMs_ < kScanFrameMinIntervalMs) return;
  // Set before the decoding, so the interval runs from the start of one attempt to the start of
  // the next, whether or not a code is found.
  lastFrameMs_ = now;
  std::optional<web::CameraFrame> stand;
  if (!scanTestFrame_.empty()) stand = readPgmFile(scanTestFrame_);
  // The test picture replaces the frame only if it could be read; otherwise the camera's own frame
  // is used.
  const auto code = readQrCode(stand ? *stand : frame);
  if (!code) return;
  // A copy of the state, taken before readCode() may change it, to be compared afterwards.
  const auto before = std::pair(mode_, message_);
  // onAction() receives its effect list from the caller; a frame has none, so the effects are
  // gathered here and emitted through the context.
  std::vector<Effect> effects;
  readCode(*code, ctx, effects);
  // The same unknown card held in front of the camera changes nothing on the screen.
  if (effects.empty() && std::pair(mode_, message_) == before) return;
  for (auto& effect : effects) ctx.emit(std::move(effect));
  ctx.requestRerender();
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

// The backdrop is a sibling of the dialog, so a click inside the dialog never closes it.
void writeBackdrop(Html& h) {
  h.element("div", {{"class", "orp-qf-backdrop"}, {"data-action", kQuickFindCloseAction}}, "");
}

// Leaves the dialog's div open: the caller writes the content and then closes both this div and
// the overlay around it. The title's id also names the search field for screen readers.
void openDialog(Html& h, bool scanning) {
  h.open("div", {{"class", scanning ? "orp-qf-dialog scan" : "orp-qf-dialog"},
                 {"id", "quick-find-dialog"},
                 {"role", "dialog"},
                 {"aria-modal", "true"},
                 {"aria-labelledby", "quick-find-title"}});
  h.element("h2", {{"class", "orp-qf-title"}, {"id", "quick-find-title"}},
            scanning ? "Scanner une carte" : "Rechercher un élève");
}

void writeHit(Html& h, const QuickFindHit& hit, std::size_t i, bool selected,
              std::string_view label) {
  const catalog::Student s(*hit.student);
  const auto name = s.fullName();
  const auto code = s.code();
  const auto classe = s.className();
  // The id must keep the form that renderQuickFind() uses in aria-activedescendant, and the index
  // is what go() reads when the row is clicked.
  h.open("li", {{"class", selected ? "orp-qf-option selected" : "orp-qf-option"},
                {"id", "quick-find-option-" + std::to_string(i)},
                {"role", "option"},
                {"aria-selected", selected ? "true" : "false"},
                {"data-action", kQuickFindGoAction},
                {"data-arg-index", std::to_string(i)}});
  h.element("span", {{"class", "orp-qf-avatar"}, {"aria-hidden", "true"}}, session::initials(name));
  h.open("span", {{"class", "orp-qf-text"}});
  h.element("strong", name.empty() ? "Élève sans nom" : name);
  h.open("span", {{"class", "orp-qf-line"}});
  // A receipt row still shows the student's class and code, with the reference put in front of
  // them.
  if (hit.payment) {
    h.element("span", {{"class", "orp-qf-reference"}},
              "Reçu " + catalog::Payment(*hit.payment).reference());
    h.text(" · ");
  }
  h.text(classe.empty() ? "Classe N/A" : classe);
  h.text(" · ");
  h.text(code.empty() ? "Code non défini" : code);
  h.close("span");
  h.close("span");
  // Empty when the user may not open the hit, so the row is listed without naming a page.
  h.element("span", {{"class", "orp-qf-target"}}, label);
  h.close("li");
}

}  // namespace

// Draws from the view alone, without touching the dialog's state or the catalog store. The field,
// the list and the status line share ids and the selected index, which must agree for assistive
// technology to announce the right row.
Html renderQuickFind(const QuickFindView& view) {
  const auto& found = view.hits;
  // An index past the end falls back to the first row: 5 with 3 hits gives 0.
  const auto selected = view.selected < found.size() ? view.selected : 0;
  Html h;
  h.open("div", {{"class", "orp-qf-overlay"}, {"id", "quick-find"}});
  writeBackdrop(h);
  openDialog(h, false);
  // Submitting the form with Enter sends the same action as clicking a row, but without an index.
  h.open(
      "form",
      {{"class", "orp-qf-form"}, {"id", "quick-find-form"}, {"data-submit", kQuickFindGoAction}});
  h.open("span", {{"class", "orp-qf-search-icon"}, {"aria-hidden", "true"}});
  widgets::writeIcon(h, "search");
  h.close("span");
  // The focus stays in this field while the arrows move the selection; aria-activedescendant tells
  // a screen reader which option is current, and is empty when there are no hits.
  h.empty("input",
          {{"type", "text"},
           {"id", kInputId},
           {"name", "query"},
           {"value", view.query},
           {"role", "combobox"},
           {"aria-labelledby", "quick-find-title"},
           {"aria-autocomplete", "list"},
           {"aria-expanded", found.empty() ? "false" : "true"},
           {"aria-controls", "quick-find-results"},
           {"aria-activedescendant",
            found.empty() ? std::string() : "quick-find-option-" + std::to_string(selected)},
           {"placeholder", "Nom, code élève, code famille, téléphone ou référence…"},
           {"autocomplete", "off"},
           {"spellcheck", "false"},
           {"data-input", kQuickFindQueryAction},
           {"data-arrow-action", kQuickFindMoveAction}});
  h.close("form");
  h.open("ul", {{"class", "orp-qf-results"},
                {"id", "quick-find-results"},
                {"role", "listbox"},
                {"aria-label", "Élèves trouvés"}});
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto target = targetOf(found[i], view.targets);
    writeHit(h, found[i], i, i == selected, target ? target->label : std::string_view());
  }
  h.close("ul");
  // Uses the same test as hits(), so a query of spaces or tabs shows the typing advice rather than
  // "no student found".
  const bool blank = view.query.find_first_not_of(" \t") == std::string_view::npos;
  std::string status;
  // The message comes first: an unknown card code also leaves an empty list, and the general text
  // would hide which code was read.
  if (!view.message.empty())
    status = view.message;
  else if (blank)
    status =
        "Tapez un nom, un code élève, un code famille, un numéro de téléphone ou une "
        "référence de reçu.";
  else if (found.empty())
    status = "Aucun élève trouvé.";
  else
    status = std::to_string(found.size()) + (found.size() > 1 ? " résultats" : " résultat");
  h.element("p",
            {{"class", view.message.empty() ? "orp-qf-status" : "orp-qf-status orp-qf-message"},
             {"id", "quick-find-status"},
             {"role", "status"}},
            status);
  h.open("div", {{"class", "orp-qf-foot"}});
  h.open("button", {{"type", "button"},
                    {"class", "orp-button light"},
                    {"id", "quick-find-scan"},
                    {"data-action", kQuickFindScanAction}});
  widgets::writeIcon(h, "camera");
  h.text(" Scanner une carte");
  h.close("button");
  h.open("span", {{"class", "orp-qf-keys"}, {"aria-hidden", "true"}});
  h.element("kbd", "↑");
  h.element("kbd", "↓");
  h.text(" choisir · ");
  h.element("kbd", "Entrée");
  h.text(" ouvrir · ");
  h.element("kbd", "Échap");
  h.text(" fermer");
  h.close("span");
  h.close("div");
  widgets::writeDialogClose(h, "quick-find-close", kQuickFindCloseAction);
  // Closes the dialog, then the overlay.
  h.close("div").close("div");
  return h;
}

Html QuickFindDialog::render(shell::ScreenContext& ctx) {
  if (mode_ == Mode::Closed || !ctx.services().catalog) return {};
  if (mode_ == Mode::Find) {
    const auto& found = hits(ctx);
    // The list may have shrunk since the last key, for example after a catalog change. Correcting
    // the member, not just the view, makes the next arrow key start from the row shown.
    if (selected_ >= found.size()) selected_ = 0;
    // The view refers to the dialog's own strings and hits, so it is used at once and not kept.
    return renderQuickFind({query_, found, selected_, message_, targets(ctx)});
  }
  Html h;
  h.open("div", {{"class", "orp-qf-overlay"}, {"id", "quick-find"}});
  writeBackdrop(h);
  openDialog(h, true);
  h.element("p", {{"class", "orp-qf-hint"}},
            "Présentez le code QR de la carte d’élève à la webcam.");
  h.open("div", {{"class", "orp-camera-stage orp-qf-stage"}});
  // cameraStart was given this same id, so the element must be present under it for the picture to
  // appear. The data attributes pass the page the frame size and interval; cameraFrame() applies a
  // minimum interval of its own as well.
  h.open("video", {{"id", kScanVideoId},
                   {"autoplay", true},
                   {"playsinline", true},
                   {"muted", true},
                   {"aria-label", "Image de la webcam"},
                   {"data-scan-frames", "true"},
                   {"data-scan-size", web::kMaxCameraFrameSide},
                   {"data-scan-interval", kScanFramePageIntervalMs}});
  h.close("video");
  h.element("div", {{"class", "orp-qf-aim"}, {"aria-hidden", "true"}}, "");
  h.close("div");
  // Shows either a camera failure or a card that no student carries; the alert role has it
  // announced as soon as it appears.
  if (!message_.empty())
    h.element("p", {{"class", "orp-qf-message"}, {"id", "quick-find-message"}, {"role", "alert"}},
              message_);
  h.open("div", {{"class", "orp-qf-foot"}});
  // A scan opened from another screen has no search to return to, so it offers only the ways to
  // close.
  if (scanFromFind_)
    h.element("button",
              {{"type", "button"},
               {"class", "orp-button light"},
               {"id", "quick-find-back"},
               {"data-action", kQuickFindScanBackAction}},
              "Retour à la recherche");
  // open() puts the focus on this button when a scan starts, so it is drawn whatever the message
  // or the origin of the scan.
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", kScanCloseId},
             {"data-action", kQuickFindCloseAction}},
            "Fermer");
  h.close("div");
  widgets::writeDialogClose(h, "quick-find-close", kQuickFindCloseAction);
  h.close("div").close("div");
  return h;
}

}  // namespace orp::students
