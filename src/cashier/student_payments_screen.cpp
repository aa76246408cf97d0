/*
 * Draws one student's payment page and handles its actions: choosing a fee, saving a payment,
 * filtering the history, showing and printing a receipt. The write functions produce HTML from the
 * catalog, the index and the state passed to them, while the screen class keeps that state in
 * filters_, form_ and receipt_ and changes it as events arrive. Saving a payment and fetching the
 * server's receipt finish later, in callbacks. The form therefore carries a revision and the
 * receipt panel a generation, so that a repeated submit or a late answer is recognised by its old
 * number and ignored.
 */
#include "cashier/student_payments_screen.hpp"
#include "core/currency.hpp"

#include "cashier/collections_screen.hpp"
#include "cashier/receipt.hpp"
#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/dates.hpp"
#include "format/money.hpp"
#include "print/documents.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "store/catalog.hpp"
#include "store/catalog_store.hpp"
#include "store/ids.hpp"
#include "students/photo.hpp"
#include "students/social_cases.hpp"
#include "widgets/icons.hpp"

#include <algorithm>
#include <cmath>

namespace orp::cashier {

using format::formatMoney;
using web::Html;

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

using catalog::Payment;

// The chip's background and border take the status colour; its text a darker shade of it, so
// that it stays readable (the bright colour alone is too pale on its own tint).
std::string chipStyle(const std::string& colour) {
  // The colour is compared as exact text, so a value other than the green and the orange listed
  // here gets the dark red.
  const char* text = colour == "#10b981" ? "#047857" : colour == "#f97316" ? "#c2410c" : "#b91c1c";
  // The 22 and 44 are appended as alpha digits, so the colour must be in the six-digit form:
  // #10b981 becomes #10b98122, about 13 % opaque, for the background.
  return std::string("color:") + text + ";background:" + colour + "22;border:1px solid " + colour +
         "44";
}

std::string widthStyle(int percent) {
  return "width:" + std::to_string(percent) + "%";
}

// The form's fee: the one chosen while it is still offered, else the first offered fee.
std::string selectedLabel(const std::vector<const FeeLine*>& offered, const PaymentForm& form) {
  // The stored choice is checked against the offered fees at each call, so a fee that has stopped
  // being offered gives way to the first one instead of leaving the form on a label it cannot
  // list.
  for (const auto* f : offered)
    if (f->intitule == form.label) return form.label;
  return offered.empty() ? std::string() : offered.front()->intitule;
}

// Only links to screens the user may open: a refused route would send the cashier home.
void writeLinks(Html& h, const session::SessionRecord* session) {
  const bool students = session::mayOpenMenuRoute(session, "/eleves");
  const bool cashier = session::mayOpenMenuRoute(session, "/paiements");
  // Returns before the container is opened, so that no empty block is left on the page.
  if (!students && !cashier) return;
  h.open("div", {{"class", "orp-pay-links"}});
  if (students) {
    h.open(
        "a",
        {{"href", web::Url::route("/eleves")}, {"class", "orp-button soft"}, {"id", "pay-back"}});
    widgets::writeIcon(h, "arrow-left");
    h.text(" Retour aux élèves");
    h.close("a");
  }
  if (cashier)
    h.element("a",
              {{"href", web::Url::route("/paiements")},
               {"class", "orp-button soft"},
               {"id", "pay-cashier-link"}},
              "Caisse");
  h.close("div");
}

void writeAvatar(Html& h, const json::object& student, const std::string& name) {
  h.open("div", {{"class", "orp-pay-avatar"}});
  // A photo kept in the record is fetched by the student's id, not written into every render.
  if (const auto url = students::photoAddress(student))
    h.empty("img", {{"src", *url}, {"alt", name}, {"class", "orp-logo-img"}});
  else
    h.text(session::initials(name));
  h.close("div");
}

void writeHero(Html& h, const json::object& student, const PaymentPage& page) {
  const auto name = store::studentFullName(student);
  h.open("section", {{"class", "orp-pay-hero"}, {"id", "pay-hero"}});
  writeAvatar(h, student, name);
  h.open("div", {{"class", "orp-pay-hero-text"}});
  h.element("span", {{"class", "orp-pay-kicker"}}, "Espace paiement élève");
  h.element("h1", {{"id", "pay-student-name"}}, name);
  h.open("div", {{"class", "orp-pay-chips"}});
  // An empty value is replaced by its fallback, so the class, option and section chips keep their
  // places whatever the record lacks.
  auto chip = [&](std::string text, std::string_view fallback) {
    h.element("span", {{"class", "orp-pay-chip"}}, text.empty() ? std::string(fallback) : text);
  };
  const catalog::Student s(student);
  chip(s.className(), "Classe N/A");
  chip(s.option(), "Sans option");
  chip(s.section(), "Section N/A");
  // The assignment and its type are separate: a student can have a social case whose type is not
  // found, and the chip then falls back to a general wording.
  if (page.socialCase) {
    auto cas =
        page.socialCaseType ? catalog::SocialCaseType(*page.socialCaseType).name() : std::string();
    h.element("span", {{"class", "orp-pay-chip social"}}, cas.empty() ? "Cas social" : cas);
  }
  h.element("span",
            {{"class", "orp-pay-chip status"},
             {"id", "pay-status-chip"},
             {"style", chipStyle(page.chipColour)}},
            page.chipText);
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "orp-pay-progress"}});
  h.open("div",
         {{"class", "orp-pay-ring"}, {"style", "--pay-share:" + std::to_string(page.percentage)}});
  h.element("strong", {{"id", "pay-percentage"}}, std::to_string(page.percentage) + "%");
  h.element("span", "payé");
  h.close("div");
  h.open("div", {{"class", "orp-pay-bar-block"}});
  h.element("span", {{"class", "orp-pay-muted"}}, "des frais configurés payés");
  h.open("div", {{"class", "orp-progress"}});
  h.element("div", {{"class", "orp-progress-fill"}, {"style", widthStyle(page.percentage)}}, "");
  h.close("div");
  h.open("div", {{"class", "orp-pay-bar-figures"}});
  h.element("span", {{"id", "pay-total-paid"}}, page.paid.text(page.headerCurrency) + " payé");
  h.element("span", {{"id", "pay-total-rest"}}, page.rest.text(page.headerCurrency) + " reste");
  h.close("div");
  h.close("div");
  h.close("div");
  h.close("section");
}

void writePanelHead(Html& h, std::string_view title, std::string_view subtitle) {
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", title);
  h.element("p", subtitle);
  h.close("div");
}

void writeSummary(Html& h, const PaymentPage& page) {
  h.open("section", {{"class", "orp-pay-panel"}, {"id", "pay-summary"}});
  writePanelHead(h, "Résumé par type de frais",
                 "Montants configurés pour la promotion et la classe");
  h.open("div", {{"class", "orp-pay-cards"}});
  int n = 0;
  for (const auto& row : page.rows) {
    // Inactive fees keep their card, with an extra class, so payments already made for them remain
    // visible. The card's id is its position in page.rows, not something tied to the fee.
    h.open("div", {{"class", row.active ? "orp-pay-card" : "orp-pay-card inactive"},
                   {"id", "pay-card-" + std::to_string(n++)}});
    h.open("div", {{"class", "orp-pay-card-head"}});
    h.element("strong", row.label);
    h.element("span", {{"class", "orp-pay-progress-text"}}, std::to_string(row.progress) + "%");
    h.close("div");
    // statusKey, set with the status in setStatus, doubles as a CSS class here. Renaming a key
    // there changes how the card looks.
    h.element("span", {{"class", "orp-pay-status " + std::string(row.statusKey)}}, row.status);
    h.open("div", {{"class", "orp-progress"}});
    h.element("div", {{"class", "orp-progress-fill"}, {"style", widthStyle(row.progress)}}, "");
    h.close("div");
    h.open("dl", {{"class", "orp-pay-card-figures"}});
    for (const auto& [label, amount] : {std::pair<const char*, double>{"Prévu", row.expected},
                                        {"Payé", row.paid},
                                        {"Reste", row.remaining}}) {
      h.element("dt", label);
      h.element("dd", formatMoney(amount, row.currency));
    }
    h.close("dl");
    // Remaining stops at 0, so money paid beyond the due would not show in the three figures
    // above. It gets its own line.
    if (row.overpaid > 0)
      h.element("span", {{"class", "orp-pay-overpaid"}},
                "Trop-perçu " + formatMoney(row.overpaid, row.currency));
    if (row.discount > 0)
      h.element("span", {{"class", "orp-pay-discount"}},
                "Cas social −" + formatMoney(row.discount, row.currency));
    h.close("div");
  }
  h.close("div");
  h.close("section");
}

void writeFeeChoice(Html& h, const std::vector<const FeeLine*>& offered,
                    const std::string& selected) {
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Type de frais");
  h.open("select", {{"name", "fee"}, {"id", "pay-fee"}, {"data-change", kPayFeeAction}});
  for (const auto* f : offered) {
    // The option's value is the bare label, which comes back as the "fee" field and is compared
    // with intitule in findFee and selectedLabel. The amounts go into the visible text alone.
    const auto& label = f->intitule;
    auto text = label + " — " + formatMoney(f->expected, f->currency);
    // The expected amount already has the reduction taken off: a fee of 100 000 with a discount of
    // 20 000 reads 80 000, followed by the 20 000 in brackets.
    if (f->discount > 0) text += " (cas social -" + formatMoney(f->discount, f->currency) + ")";
    h.element("option", {{"value", label}, {"selected", label == selected}}, text);
  }
  h.close("select");
  h.close("label");
}

// Lays out the panel according to the state of the selected fee: a notice alone when there is no
// fee to take, a notice above the fee choice when it is exempt or settled, and the amount fields
// when something remains.
void writeForm(Html& h, const json::object& catalog, const PaymentForm& form,
               const PaymentPage& page) {
  // The placeholder card charges nothing: it is never offered.
  const auto offered =
      page.placeholder ? std::vector<const FeeLine*>() : payableFees(catalog, page.rows);
  const auto label = selectedLabel(offered, form);
  // Points into page.rows, as do the entries of `offered`, so the page must stay alive and
  // unchanged while the form is written.
  const auto* b = findFee(page.rows, label);
  h.open("section", {{"class", "orp-pay-panel"}, {"id", "pay-form-panel"}});
  writePanelHead(h, "Nouveau paiement", label.empty() ? "Type de frais" : label);
  if (!b) {
    // Nothing is charged to this class: no choice that could only be refused.
    h.element("p", {{"class", "orp-pay-notice"}, {"id", "pay-no-fee"}}, kNoPayableFeeText);
    h.close("section");
    return;
  }
  // Tested before the settled case because a fee exempted by a social case has nothing remaining
  // either, and would otherwise be announced as already paid.
  if (b->expected <= 0 && b->socialCase) {
    h.element("p", {{"class", "orp-pay-notice"}, {"id", "pay-exempt"}},
              "Ce frais est exempté par le cas social « " + *b->socialCase + " ».");
  } else if (b->remaining <= 0) {
    h.open("div", {{"class", "orp-pay-settled"}, {"id", "pay-settled"}});
    h.element("span", {{"class", "orp-pay-status settled"}}, "OK soldé");
    h.element("p", label + " est déjà soldé pour cet étudiant.");
    h.element("p", "Payé : " + formatMoney(b->paid, b->currency));
    h.close("div");
  }
  // The fee choice stays available in every state, so that another fee can still be taken.
  h.open("form", {{"class", "orp-pay-form"}, {"id", "pay-form"}, {"data-submit", kPaySaveAction}});
  // save() compares this number with form_.revision and drops the submit when they differ, so it
  // must be written from the form's current state at each render.
  h.empty("input", {{"type", "hidden"},
                    {"name", "revision"},
                    {"id", "pay-revision"},
                    {"value", std::to_string(form.revision)}});
  writeFeeChoice(h, offered, label);
  // Without anything left to pay, the form shrinks to the fee choice: no amount to type and no
  // button to submit.
  if (b->remaining > 0) {
    h.open("label", {{"class", "orp-check"}});
    h.empty("input", {{"type", "checkbox"},
                      {"name", "payAll"},
                      {"id", "pay-all"},
                      {"checked", form.payAll},
                      {"data-change", kPayAllAction}});
    h.element("span", "Payer tout le reste du frais");
    h.close("label");
    h.open("label", {{"class", "orp-field"}});
    h.element("span", "Montant (" + b->currency + ")");
    // When the whole rest is to be paid, the field shows the remaining amount and is locked, and
    // the typed text is left out of the display. Read-only is used rather than disabled, since a
    // browser does not submit a disabled field; save() reads the amount only when payAll is off.
    h.empty("input", {{"type", "text"},
                      {"inputmode", "decimal"},
                      {"name", "amount"},
                      {"id", "pay-amount"},
                      {"placeholder", "Entrer le montant"},
                      {"autocomplete", "off"},
                      {"value", form.payAll ? fields::numberText(b->remaining) : form.amountText},
                      {"readonly", form.payAll},
                      {"data-input", kPayAmountAction}});
    h.close("label");
    h.open("p", {{"class", "orp-pay-muted"}});
    h.text("Reste pour ce type: ");
    h.element("strong", {{"style", "color:#c2410c"}, {"id", "pay-remaining"}},
              formatMoney(b->remaining, b->currency));
    h.close("p");
    if (form.error)
      h.element("p",
                {{"class", "orp-pay-error"},
                 {"id", "pay-error"},
                 {"role", "alert"},
                 {"style", "color:#b91c1c"}},
                *form.error);
    // Disabled while a save is running. save() tests the same flag itself, because a second click
    // can arrive before the page is drawn again.
    h.element("button",
              {{"type", "submit"},
               {"class", "orp-button primary wide"},
               {"id", "pay-save"},
               {"disabled", form.saving}},
              "Enregistrer");
  }
  h.close("form");
  h.close("section");
}

// The filter form's selects and its search box share one action, whose handler reads the month,
// feeFilter and search fields together. The names given here must match the ones it reads.
void writeSelect(Html& h, const char* name, const char* id, const char* label,
                 const std::vector<std::string>& choices, const std::string& selected) {
  h.open("select",
         {{"name", name}, {"id", id}, {"aria-label", label}, {"data-change", kPayFilterAction}});
  for (const auto& c : choices) h.element("option", {{"value", c}, {"selected", c == selected}}, c);
  h.close("select");
}

// The name written in the assignment wins; the user it refers to by id is looked up when that name
// is empty or blank. An empty result means neither gave a name, and the caller shows its own
// wording.
std::string personnelName(const json::object& catalog, const json::object& assignment) {
  const catalog::SocialCaseAssignment a(assignment);
  auto name = std::string(text::trim(a.personnel()));
  if (!name.empty()) return name;
  const auto user = catalog::Catalog(catalog).users().find(a.personnelUserId());
  return user ? std::string(text::trim(user->name())) : std::string();
}

// Requires page.socialCase to be set, which writeHistory tests before calling. The type may still
// be null: the title then comes from takenInCharge and the list of constraints is empty.
void writeSocialCard(Html& h, const json::object& catalog, const PaymentPage& page) {
  const auto& a = *page.socialCase;
  auto title =
      page.socialCaseType ? catalog::SocialCaseType(*page.socialCaseType).name() : std::string();
  if (title.empty()) title = page.takenInCharge ? "Pris en charge" : "Cas social";
  h.open("div", {{"class", "orp-pay-social"}, {"id", "pay-social-card"}});
  h.open("div", {{"class", "orp-pay-card-head"}});
  h.element("strong", title);
  h.element("span", {{"class", "orp-pay-status exempt"}},
            page.takenInCharge ? "Pris en charge" : "Cas social");
  h.close("div");
  h.element("p", page.takenInCharge
                     ? "Cet élève est un cas social et aucun frais n’est exigible."
                     : "Cet élève est enregistré comme cas social. Les contraintes ci-dessous "
                       "s’appliquent aux frais.");
  auto personnel = personnelName(catalog, a);
  h.open("dl", {{"class", "orp-pay-card-figures"}});
  h.element("dt", "Personnel associé");
  h.element("dd", personnel.empty() ? "Aucun personnel" : personnel);
  h.element("dt", "Contraintes");
  h.open("dd");
  const auto constraints = page.socialCaseType
                               ? catalog::SocialCaseType(*page.socialCaseType).constraints()
                               : catalog::Records<catalog::FeeConstraint>();
  if (constraints.empty()) h.text("Aucune contrainte enregistrée");
  // Worded as on the student form and the social cases list.
  const auto titles = constraints.empty() ? students::FeeTitles{} : students::feeTitles(catalog);
  for (const auto c : constraints)
    h.element("span",
              {{"class", "orp-pay-pill is-" + std::string(students::constraintMode(c.record()))}},
              students::constraintLabel(c.record(), titles));
  h.close("dd");
  h.element("dt", "Observation");
  const auto notes = catalog::SocialCaseAssignment(a).notes();
  h.element("dd", notes.empty() ? "—" : notes);
  h.close("dl");
  h.close("div");
}

void writeHistory(Html& h, const json::object& catalog, const PaymentPage& page,
                  const HistoryFilters& filters) {
  h.open("section", {{"class", "orp-pay-panel orp-pay-history"}, {"id", "pay-history"}});
  // Counts the rows listed below, so the number and the table agree.
  writePanelHead(h, "Historique des paiements",
                 std::to_string(page.history.size()) + " versement(s) enregistré(s)");
  h.open("form", {{"class", "orp-pay-filters"}, {"id", "pay-history-filters"}});
  std::vector<std::string> months;
  for (const auto& [name, text] : monthChoices()) months.emplace_back(name);
  writeSelect(h, "month", "pay-filter-month", "Mois", months, filters.month);
  // The entry for all fees is no fee type of the catalog, so it is put first by hand. The rest
  // come from the catalog's fee types rather than from the fees this student is charged.
  std::vector<std::string> fees{std::string(kAllFees)};
  for (const auto fee : catalog::Catalog(catalog).fees()) fees.push_back(fee.label());
  writeSelect(h, "feeFilter", "pay-filter-fee", "Type de frais", fees, filters.fee);
  h.empty("input", {{"type", "search"},
                    {"name", "search"},
                    {"id", "pay-filter-search"},
                    {"placeholder", "Référence, montant, frais ou agent..."},
                    {"aria-label", "Rechercher un paiement"},
                    {"value", filters.search},
                    {"data-input", kPayFilterAction}});
  h.close("form");
  // Written before the test for an empty history, so a student without a payment still gets the
  // social card.
  if (page.socialCase) writeSocialCard(h, catalog, page);
  if (page.history.empty()) {
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "pay-history-empty"}},
              "Aucun paiement enregistré pour cet élève.");
    h.close("section");
    return;
  }
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "pay-history-table"}});
  h.open("thead").open("tr");
  for (const char* head :
       {"Date", "Réf.", "Frais", "Tranche", "Agent", "Montant", "Statut", "Actions"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (const auto* p : page.history) {
    const Payment payment(*p);
    const auto id = payment.id().text();
    // The id changes when the server confirms a local payment; the uuid does not, so the focus
    // stays on the same row's button across that re-render.
    auto key = payment.uuid();
    if (key.empty()) key = id;
    // The row's id is built from the payment's id, and save() builds the same text to reveal a new
    // payment's row. Change both together.
    h.open("tr", {{"id", "pay-row-" + id}, {"data-key", key}});
    h.element("td", format::formatLongDate(payment.date()));
    const auto ref = payment.reference();
    h.open("td");
    h.element("strong", ref.empty() ? "—" : ref);
    h.close("td");
    const auto frais = payment.feeLabel();
    h.element("td", frais.empty() ? "Minerval" : frais);
    const auto tranche = payment.tranche();
    // The stored value has no prefix: a tranche of 2 is shown as T2.
    h.element("td", tranche.empty() ? "—" : "T" + tranche);
    const auto agent = payment.agent();
    h.element("td", agent.empty() ? "—" : agent);
    // A payment that does not state its currency is shown in the header's currency.
    auto currency = payment.currency();
    h.element("td", formatMoney(p->if_contains("montant"),
                                currency.empty() ? page.headerCurrency : currency));
    h.open("td");
    h.element("span", {{"class", "orp-pay-status settled"}}, "Payé");
    h.close("td");
    h.open("td", {{"class", "orp-pay-actions"}});
    // Both buttons send the id and the key, because shownPayment looks for the key among the uuids
    // first and falls back to the id. For a payment without a uuid the key is the id itself.
    h.element("button",
              {{"type", "button"},
               {"class", "orp-button soft small"},
               {"title", "Voir le reçu"},
               {"id", "pay-receipt-" + id},
               {"data-action", kPayReceiptAction},
               {"data-arg-id", id},
               {"data-arg-key", key},
               {"data-key", key}},
              " Reçu");
    h.element("button",
              {{"type", "button"},
               {"class", "orp-button soft small"},
               {"title", "Imprimer le reçu"},
               {"id", "pay-print-" + id},
               {"data-action", kPayPrintAction},
               {"data-arg-id", id},
               {"data-arg-key", key},
               {"data-key", key}},
              " Imprimer");
    h.close("td");
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
  h.close("section");
}

// Gathers what the local receipt needs from the session and the payment. The result keeps the two
// pointers it is given, so it must be used while the payment and the student are alive; a null
// student is passed on as it is.
ReceiptInputs receiptInputs(const session::SessionRecord* session, const json::object& payment,
                            const json::object* student) {
  ReceiptInputs in;
  in.payment = &payment;
  in.student = student;
  in.schoolName = shell::sessionText(session, "school", "designation");
  in.schoolAddress = shell::sessionText(session, "school", "description");
  // The school's description serves as the address line, and the adresse field replaces it when it
  // is empty.
  if (in.schoolAddress.empty()) in.schoolAddress = shell::sessionText(session, "school", "adresse");
  in.logoUrl = session::brandingOf(session).schoolLogoUrl;
  in.year = shell::yearLabel(session);
  in.agent = shell::sessionText(session, "user", "name");
  return in;
}

void writeReceiptPanel(Html& h, const PageInputs& in, const ReceiptPanel& receipt,
                       const json::object* student) {
  // The panel is open exactly when it holds a payment; closing it resets that field.
  if (!receipt.payment) return;
  const auto& p = *receipt.payment;
  auto ref = Payment(p).reference();
  if (ref.empty()) ref = Payment(p).id().text();
  // A dialog over the page, where the cashier looks: it takes the focus, keeps Tab inside, and
  // Escape (or a click beside it) closes it and gives the focus back to its opener.
  h.open("div", {{"class", "orp-receipt-overlay"}, {"id", "pay-receipt-overlay"}});
  // A sibling of the dialog, so that a click inside the dialog never closes it.
  h.element("div", {{"class", "orp-receipt-backdrop"}, {"data-action", kPayReceiptCloseAction}},
            "");
  h.open("section", {{"class", "orp-pay-panel orp-pay-receipt"},
                     {"id", "pay-receipt-panel"},
                     {"role", "dialog"},
                     {"aria-modal", "true"},
                     {"aria-labelledby", "pay-receipt-title"}});
  h.open("div", {{"class", "orp-pay-panel-head row"}});
  h.open("div");
  h.element("h2", {{"id", "pay-receipt-title"}}, "Reçu");
  h.element("p", "Réf. " + ref);
  h.close("div");
  h.open("button", {{"type", "button"},
                    {"class", "orp-modal-close"},
                    {"title", "Fermer"},
                    {"aria-label", "Fermer"},
                    {"id", "pay-receipt-close"},
                    {"data-escape", true},
                    {"data-action", kPayReceiptCloseAction}});
  widgets::writeIcon(h, "close");
  h.close("button");
  h.close("div");
  // Focusable, so that the receipt can be scrolled from the keyboard.
  h.open("div", {{"class", "orp-pay-receipt-body"},
                 {"id", "pay-receipt-body"},
                 {"tabindex", "0"},
                 {"role", "region"},
                 {"aria-label", "Reçu"}});
  // The three states exclude one another in this order. openReceipt clears the server's HTML
  // before it starts a request, so an earlier payment's receipt cannot appear in this one's panel.
  // The local receipt covers the rest: no request made, a failed one, or an empty answer.
  if (receipt.loading)
    h.element("p", {{"class", "orp-pay-muted"}}, "Chargement du reçu...");
  else if (receipt.serverHtml)
    // Out of the Tab order: the focusable body around it already scrolls it, with a ring the
    // frame cannot show.
    h.sandboxedFrame({{"title", "Reçu"}, {"id", "pay-server-receipt"}, {"tabindex", "-1"}},
                     *receipt.serverHtml);
  else
    h.append(localReceipt(receiptInputs(in.session, p, student)));
  h.close("div");
  // Disabled while the receipt is loading, matching printReceipt, which does nothing in that
  // state.
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button primary wide"},
             {"id", "pay-receipt-print"},
             {"data-action", kPayReceiptPrintAction},
             {"disabled", receipt.loading}},
            " Imprimer");
  h.close("section");
  h.close("div");
}

}  // namespace

// Builds the whole page from its arguments and changes none of them. The index must be set, and
// the catalog too once the student is found, since both pointers are dereferenced here.
Html renderStudentPayments(const PageInputs& in, const HistoryFilters& filters,
                           const PaymentForm& form, const ReceiptPanel& receipt) {
  Html h;
  h.open("div", {{"class", "orp-pay-page"}, {"id", "student-payments"}});
  const auto* student = in.index->student(in.studentId);
  if (!student) {
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "pay-not-found"}}, "Élève introuvable.");
    h.close("div");
    return h;
  }
  // Computed once and handed to every part below, so that the header, the cards, the form and the
  // history show figures from the same calculation.
  const auto page = buildPaymentPage(*in.catalog, *student, filters, *in.index);
  writeLinks(h, in.session);
  writeHero(h, *student, page);
  // The form first, beside the fees and the history: on a small window the cashier reaches it
  // without scrolling past every fee card.
  h.open("div", {{"class", "orp-pay-columns"}});
  // A user who may not collect fees sees the rest of the page without the form. save() repeats the
  // test, since hiding the form does not stop an event from being sent.
  if (session::mayCollectFees(in.session)) writeForm(h, *in.catalog, form, page);
  h.open("div", {{"class", "orp-pay-main"}});
  writeSummary(h, page);
  writeHistory(h, *in.catalog, page, filters);
  h.close("div");
  h.close("div");
  writeReceiptPanel(h, in, receipt, student);
  h.close("div");
  return h;
}

std::string paymentSavedText(const json::object& payment) {
  const Payment p(payment);
  // The money formatter reads the amount itself (a damaged one prints as 0).
  return "Paiement de " + formatMoney(payment.if_contains("montant"), p.currencyOrDefault()) +
         " enregistré.";
}

// ---------------------------------------------------------------------------------------------
// The screen

namespace {

// A missing field and one that is not a boolean both count as unticked.
bool fieldFlag(const json::object& fields, std::string_view key) {
  const auto* v = fields.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// The id in the route, empty when it has none.
std::string shownStudentId(shell::ScreenContext& ctx) {
  const auto id = ctx.params().find("id");
  return id == ctx.params().end() ? std::string() : id->second;
}

}  // namespace

// Needs the catalog service to be there; render and entered return early without it. The student's
// id comes from the route at each call, so the index asked for follows the student being shown.
const PaymentIndex& StudentPaymentsScreen::index(shell::ScreenContext& ctx) {
  return index_.of(*ctx.services().catalog, shownStudentId(ctx));
}

const json::object* StudentPaymentsScreen::student(shell::ScreenContext& ctx) {
  const auto id = shownStudentId(ctx);
  // A route without an id gives null before the index is asked for.
  return id.empty() ? nullptr : index(ctx).student(id);
}

// Finds a payment of the shown student by uuid or, failing that, by id. The result points to the
// indexed record, not to a copy, so a caller that keeps the payment must copy it, as openReceipt
// does.
const json::object* StudentPaymentsScreen::shownPayment(shell::ScreenContext& ctx,
                                                        std::string_view uuid,
                                                        std::string_view id) {
  const auto* s = student(ctx);
  if (!s) return nullptr;
  const json::object* byId = nullptr;
  for (const auto* p : index(ctx).of(catalog::Student(*s).idValue())) {
    const Payment payment(*p);
    // A uuid match returns at once, while an id match is only remembered. If the first row has the
    // id asked for and the third has the uuid, the third is returned. Among several rows with the
    // same id, the first one wins.
    if (!uuid.empty() && payment.uuid() == uuid) return p;
    if (!byId && !id.empty() && payment.id() == id) byId = p;
  }
  return byId;
}

// The receipt shows its payment as the catalog holds it now: a sync gives a payment recorded
// here the server's id and takes its "local" mark away.
void StudentPaymentsScreen::followReceipt(shell::ScreenContext& ctx) {
  if (!receipt_.payment) return;
  const Payment shown(*receipt_.payment);
  const auto* now = shownPayment(ctx, shown.uuid(), shown.id().text());
  // Replaced only when the content differs. When the payment can no longer be found, the panel
  // keeps the copy it has rather than closing under the cashier.
  if (now && *now != *receipt_.payment) receipt_.payment = *now;
}

// Opens a receipt directly when the route names a payment in its "paiement" parameter. Without
// that parameter, or without a catalog, the page opens with no receipt.
void StudentPaymentsScreen::entered(shell::ScreenContext& ctx) {
  const auto payment = ctx.params().find("paiement");
  if (payment == ctx.params().end() || !ctx.services().catalog) return;
  // The receipt opens as the history row's "Reçu" opens it.
  web::PageEvent event;
  event.kind = web::PageEvent::Kind::Action;
  event.action = kPayReceiptAction;
  // No key is given, so shownPayment matches by id alone.
  event.args["id"] = payment->second;
  std::vector<web::Effect> effects;
  onAction(event, ctx, effects);
  // Below the page's first screenful: the receipt is brought into sight with the focus.
  if (receipt_.payment) effects.push_back(web::Effect::focus("pay-receipt-body"));
  // onAction collects its effects in a vector for its caller to send. Here the caller is this
  // method, so it emits them itself.
  for (auto& effect : effects) ctx.emit(std::move(effect));
}

Html StudentPaymentsScreen::render(shell::ScreenContext& ctx) {
  auto& s = ctx.services();
  if (!s.catalog) return Html{};
  // Done before drawing, so that the receipt panel and the history row show the same version of
  // the payment.
  followReceipt(ctx);
  PageInputs in{&s.catalog->catalog(), s.session(), &index(ctx), shownStudentId(ctx)};
  return renderStudentPayments(in, filters_, form_, receipt_);
}

// Returns true for an action of this screen, even when it had nothing to do, and false for one it
// does not know. The state changed here is shown by the next render.
bool StudentPaymentsScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                     std::vector<web::Effect>& effects) {
  const auto& a = event.action;
  // Must come before the actions are handled: printing compares the id of the shown receipt with
  // the row's id, and after a sync the old id would make the same payment look like another one.
  followReceipt(ctx);
  if (a == kPayFeeAction) {
    form_.label = fields::text(event.fields, "fee");
    // The amount was typed for the previous fee, so it is dropped with the tick rather than
    // carried over to the new one.
    form_.amountText.clear();
    form_.payAll = false;
  } else if (a == kPayAllAction) {
    form_.payAll = fieldFlag(event.fields, "payAll");
    form_.amountText.clear();
  } else if (a == kPayAmountAction) {
    // Kept exactly as typed, so that a render puts the same text back in the field. It is judged
    // when the form is saved.
    form_.amountText = fields::text(event.fields, "amount");
  } else if (a == kPaySaveAction) {
    save(event.fields, ctx);
  } else if (a == kPayFilterAction) {
    filters_.month = fields::text(event.fields, "month");
    filters_.fee = fields::text(event.fields, "feeFilter");
    filters_.search = fields::text(event.fields, "search");
    // An empty choice stands for no filter and is replaced by the matching "all" entry, so that
    // the select has an option to show as selected.
    if (filters_.month.empty()) filters_.month = kAllMonths;
    if (filters_.fee.empty()) filters_.fee = kAllFees;
  } else if (a == kPayReceiptAction || a == kPayPrintAction) {
    const auto* payment =
        shownPayment(ctx, fields::text(event.args, "key"), fields::text(event.args, "id"));
    // The payment may have gone since the row was drawn. The action is still this screen's, so it
    // counts as handled.
    if (!payment) return true;
    const auto id = Payment(*payment).id();
    // Without a token (the keyring lost it) the receipt built here prints: openReceipt asks the
    // server only with one, so a cashier is never sent to sign in before handing a receipt.
    if (a == kPayReceiptAction) {
      openReceipt(*payment, ctx);
      return true;
    }
    // When the panel already shows this payment and its receipt has arrived, it is printed as it
    // stands, with no second request.
    const bool sameShown = receipt_.payment && Payment(*receipt_.payment).id() == id;
    // A receipt still loading is opened afresh; the new generation makes the earlier answer stale,
    // so it cannot trigger a second print.
    if (!sameShown || receipt_.loading) openReceipt(*payment, ctx);
    // Read after openReceipt, which resets printWhenReady and decides whether a request is needed.
    // For a local payment, or without a token, nothing is loading and the print starts at once;
    // otherwise the callback prints when the answer comes.
    if (receipt_.loading)
      receipt_.printWhenReady = true;
    else
      printReceipt(ctx, effects);
  } else if (a == kPayReceiptCloseAction) {
    // The new panel is empty but its generation moves on. Starting again from a fixed number could
    // let an answer still under way match a receipt opened later.
    receipt_ = ReceiptPanel{.generation = receipt_.generation + 1};
  } else if (a == kPayReceiptPrintAction) {
    printReceipt(ctx, effects);
  } else {
    return false;
  }
  return true;
}

// Runs its checks first and changes the form only once they pass: a form not yet taken, a user who
// may collect fees, a known student. It then builds the record, and hands it to the store only if
// that succeeds.
void StudentPaymentsScreen::save(const json::object& fields, shell::ScreenContext& ctx) {
  // A second submit of a form already taken (a double click) records nothing.
  if (form_.saving || fields::text(fields, "revision") != std::to_string(form_.revision)) return;
  // Only a user who may collect fees is shown the form; a save sent without it records nothing.
  const auto* session = ctx.services().session();
  if (!session::mayCollectFees(session)) return;
  const auto* s = student(ctx);
  if (!s) return;
  if (fields.contains("fee")) form_.label = fields::text(fields, "fee");
  form_.payAll = fieldFlag(fields, "payAll");
  // With payAll on, the posted amount is just the remaining sum shown in the locked field, so it
  // is not taken over as typed text.
  if (!form_.payAll) form_.amountText = fields::text(fields, "amount");
  auto& store = *ctx.services().catalog;
  // The label posted is the one recorded, never another fee put in its place.
  auto label = form_.label;
  // Reached when no label was posted or stored; the fee the form shows by default is used, worked
  // out by the same function that writeForm calls.
  if (label.empty())
    label = selectedLabel(
        payableFees(store.catalog(), studentFees(store.catalog(), *s, index(ctx))), form_);
  PaymentEntry entry{label, form_.payAll, form_.amountText};
  auto record = buildPayment(store.catalog(), *s, entry, store::systemNowMs(), &index(ctx));
  // A refused entry leaves the revision as it is, so the cashier can correct the same form and
  // submit it again.
  if (!record) {
    form_.error = record.error().message;
    return;
  }
  form_.error.reset();
  // From here the submitted form is spent. If it was drawn with revision 4, the number is now 5,
  // and a second submit still carrying 4 is ignored by the first test, even after saving has gone
  // back to false.
  ++form_.revision;
  // Set before the launch, because the callback is what clears it, whether the save worked or not.
  form_.saving = true;
  auto payment = withPaymentDefaults(std::move(*record), session::sessionUser(session));
  launch(ctx, store.addPayment(std::move(payment)), [this, &ctx](Result<json::object> saved) {
    form_.saving = false;
    // On failure the typed amount and the tick are kept, so the cashier can try again without
    // entering them anew.
    if (!saved) {
      form_.error = saved.error().message;
      return;
    }
    form_.amountText.clear();
    form_.payAll = false;
    ctx.notify(paymentSavedText(*saved));
    // Uses the id of the record the store returned, which is the one the history row is drawn
    // with.
    ctx.emit(web::Effect::reveal("pay-row-" + Payment(*saved).id().text()));
  });
}

// Shows a payment in the panel and, where possible, asks the server for its receipt. The panel
// gets its own copy of the payment, so it does not depend on the catalog's record staying in
// place.
void StudentPaymentsScreen::openReceipt(const json::object& payment, shell::ScreenContext& ctx) {
  // Moving the number on makes the answers to earlier requests stale. The callback captures this
  // value and compares it with the panel's when it runs.
  const auto generation = ++receipt_.generation;
  receipt_.payment = payment;
  receipt_.serverHtml.reset();
  receipt_.loading = false;
  receipt_.printWhenReady = false;
  auto& s = ctx.services();
  const std::string token(s.sessions ? s.sessions->token() : std::string_view());
  // A local payment has no id from the server yet, so there is nothing to ask for. Since loading
  // stays false, the panel shows the receipt built here straight away and can print it.
  if (token.empty() || Payment(payment).isLocal()) return;
  // Must be set before the launch: the callback sets it back to false, and the caller reads it
  // right after this method returns.
  receipt_.loading = true;
  launch(ctx, s.api.cashReceipt(token, fields::integerOr0(payment, "id")),
         [this, &ctx, generation](Result<std::string> answer) {
           // An answer for a payment no longer selected, or a closed panel, is dropped.
           if (generation != receipt_.generation) return;
           receipt_.loading = false;
           // A failed or empty answer leaves serverHtml unset without an error message, and both
           // the panel and the print then use the local receipt.
           if (answer && !answer->empty()) receipt_.serverHtml = withHiddenReceiptButtons(*answer);
           // "Imprimer" on a history row prints as soon as the receipt is known (the local one
           // when the server's could not be had), without a second click.
           if (!receipt_.printWhenReady) return;
           // The event that asked for the print is over by now and its effects have been handed
           // back, so the callback gathers its own and emits them.
           std::vector<web::Effect> effects;
           printReceipt(ctx, effects);
           for (auto& effect : effects) ctx.emit(std::move(effect));
         });
}

void StudentPaymentsScreen::printReceipt(shell::ScreenContext& ctx,
                                         std::vector<web::Effect>& effects) {
  // Cleared before anything else, so that one request to print leads to one print. Calling this
  // while the receipt is loading therefore also cancels a print that was waiting for it.
  receipt_.printWhenReady = false;
  if (!receipt_.payment || receipt_.loading) return;
  // The server's receipt is preferred, as in the panel, so what is printed is what the cashier
  // sees there.
  if (receipt_.serverHtml) {
    effects.push_back(print::printHtml(*receipt_.serverHtml, print::Paper::Receipt72mm));
    return;
  }
  auto& s = ctx.services();
  // The student is looked up again at the time of printing and may be null.
  effects.push_back(printLocalReceipt(receiptInputs(s.session(), *receipt_.payment, student(ctx))));
}

}  // namespace orp::cashier
