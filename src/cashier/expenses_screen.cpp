/*
 * Draws the expenses page and carries out what is done on it: recording, deleting, filtering,
 * exporting. ExpensesScreen::render gathers the catalog and the screen's state into an
 * ExpensesView, which renderExpenses turns into HTML without changing anything. Controls name an
 * action that comes back to onAction, which changes form_, filters_ or viewedProof_, or starts a
 * store write whose outcome arrives in a callback. The form is redrawn from form_, so posted
 * fields have to be merged into it first or they are lost. List, totals and spreadsheet all start
 * from filterExpenses and so cover the same expenses.
 */
#include "cashier/expenses_screen.hpp"
#include "catalog/records.hpp"
#include "core/currency.hpp"

#include "cashier/collections_screen.hpp"
#include "cashier/expense_ledger.hpp"
#include "cashier/fee_rules.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/dates.hpp"
#include "format/money.hpp"
#include "format/numbers.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "store/catalog_store.hpp"
#include "web/pagination.hpp"
#include "widgets/form_controls.hpp"
#include "widgets/icons.hpp"
#include "widgets/page_head.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orp::cashier {

using format::formatMoney;
using web::Html;

namespace {

std::string nonEmptyOr(std::string text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

ExpenseForm freshExpenseForm(std::time_t now) {
  ExpenseForm form;
  form.date = format::localIsoDate(now);
  return form;
}

// Checks the form, then builds the record under the catalog's field names. The first failing check
// decides the message: the required fields come before the beneficiary. Nothing is stored here;
// save() hands the record to the store.
Result<json::object> buildExpense(const json::object& catalog, const ExpenseForm& form,
                                  std::string_view userName) {
  const auto amount = format::parseAmount(form.montant);
  const auto motif = text::trim(form.motif);
  // The amount test is a negated comparison so that a value that is not a number is refused along
  // with zero and negative ones: 0 > 0 is false, so "0" gives the required-fields message.
  if (motif.empty() || !amount || !(*amount > 0) || form.deviseId.empty())
    return makeError(std::string(kExpenseRequiredMessage));
  const catalog::Catalog records(catalog);
  // A beneficiary id that matches no user counts as no user, so a typed name is then needed. When
  // both are present, the user's name is the one recorded.
  const auto user = records.users().find(catalog::Id(form.beneficiaireUser));
  const auto typedName = text::trim(form.beneficiaireNom);
  if (!user && typedName.empty()) return makeError(std::string(kBeneficiaryMessage));
  const auto currency = records.currencies().find(catalog::Id(form.deviseId));
  json::object record;
  record["motif"] = motif;
  // Only the exact value for a salary advance is kept; any other posted type, an empty one
  // included, is recorded as a plain expense.
  record["type"] = form.type == "avance_salaire" ? "avance_salaire" : "depense";
  record["montant"] = fields::numberValue(*amount);
  record["beneficiaire"] = user ? user->name() : std::string(typedName);
  // A currency id that matches no record, or a record without a code, gives the default code here,
  // while the chosen id is still written to devise_id below.
  record["devise"] = nonEmptyOr(currency ? currency->code() : std::string(), kDefaultCurrency);
  // The form holds the id as text. One that reads as a number is stored as a number, so "3"
  // becomes 3, and one that does not stays the text it was.
  const json::value typedId(form.deviseId);
  const auto id = fields::number(&typedId);
  record["devise_id"] = id ? fields::numberValue(*id) : typedId;
  record["date"] = form.date;
  record["user"] = std::string(userName);
  record["preuve_url"] =
      form.preuveUrl.empty() ? json::value(nullptr) : json::value(form.preuveUrl);
  return record;
}

// Copies the posted fields into the form, then keeps the rule that a chosen user and a typed
// external name are not both held. changedKey is the control that just changed; when it is empty
// or names another field, the choice rests on what was cleared last.
void takeExpenseFields(ExpenseForm& form, const json::object& posted, std::string_view changedKey) {
  auto take = [&](std::string_view key, std::string& into) {
    // A key that is missing or not a string leaves the held value as it was, so a partial post
    // does not wipe the form. An empty string does overwrite it, which is how a field gets
    // emptied.
    if (const auto* v = posted.if_contains(key); v && v->is_string())
      into = std::string(v->as_string());
  };
  // Copied before take() overwrites it, since the last rule below compares the posted name with
  // the one held until now.
  const auto heldNom = form.beneficiaireNom;
  take("motif", form.motif);
  take("type", form.type);
  take("montant", form.montant);
  take("devise_id", form.deviseId);
  take("beneficiaire_user", form.beneficiaireUser);
  take("beneficiaire_nom", form.beneficiaireNom);
  take("date", form.date);
  const bool user = !form.beneficiaireUser.empty();
  const bool nom = !text::trim(form.beneficiaireNom).empty();
  if (!user || !nom) return;
  // Example: user 7 is held and a name N is typed, so the name wins, the user is emptied and
  // clearedUser becomes 7. A later post about the amount, from controls still showing user 7,
  // brings both again; 7 equals clearedUser, so the name wins once more. Without such an echo, a
  // name that differs from the held one wins, and an unchanged name gives way to the user.
  bool nameWins;
  if (changedKey == "beneficiaire_user")
    nameWins = false;
  else if (changedKey == "beneficiaire_nom")
    nameWins = true;
  else if (form.beneficiaireUser == form.clearedUser)
    nameWins = true;  // the user the typed name cleared, posted again
  else if (form.beneficiaireNom == form.clearedNom)
    nameWins = false;  // the name the chosen user cleared, posted again
  else
    nameWins = form.beneficiaireNom != heldNom;  // typed since the last change seen
  // Only the latest clearing can come back as an echo.
  if (nameWins) {
    form.clearedUser = std::exchange(form.beneficiaireUser, {});
    form.clearedNom.clear();
  } else {
    form.clearedNom = std::exchange(form.beneficiaireNom, {});
    form.clearedUser.clear();
  }
}

// An expense must pass each filter that is set; an empty filter lets everything through. The
// result points at the catalog's own records, in the order expenses() gives them, so it is valid
// only while the catalog is not changed.
std::vector<const json::object*> filterExpenses(const json::object& catalog,
                                                const ExpenseFilters& filters) {
  const auto search = text::lowerCase(text::trim(filters.search));
  std::vector<const json::object*> out;
  for (const auto e : catalog::Catalog(catalog).expenses()) {
    // Reason and beneficiary are joined with a space and searched as one lower-case text, so a
    // search can match across the two: "encre lib" finds the reason Encre with the beneficiary
    // Librairie.
    if (!search.empty() &&
        text::lowerCase(e.reason() + " " + e.beneficiary()).find(search) == std::string::npos)
      continue;
    if (!filters.deviseId.empty()) {
      // The filter names a currency record; an expense without its id never matches it.
      const auto id = e.currencyId();
      if ((id.empty() ? e.currency() : id.text()) != filters.deviseId) continue;
    }
    if (!filters.type.empty() && e.type() != filters.type) continue;
    out.push_back(&e.record());
  }
  return out;
}

// Adds up the expenses per currency key, in the order in which the currencies first appear;
// advances are a share of the total, not an amount beside it. Example: currency record 2 has the
// code USD, an expense of 100 names id 2, and a salary advance of 40 names only USD. They make two
// entries in named, but both resolve to key "2", giving one total of 140 with advances of 40.
std::vector<CurrencyTotal> expenseTotals(const json::object& catalog,
                                         const std::vector<const json::object*>& expenses) {
  const auto currencies = catalog::Catalog(catalog).currencies();
  std::vector<CurrencyTotal> out;
  // Expenses name their currency in a few ways (an id and a code): each way is resolved to its
  // total once, not once per expense.
  struct Named {
    std::string id, code;
    // An index, not an iterator or pointer, because out may reallocate when a later currency is
    // added.
    std::size_t total;
  };
  std::vector<Named> named;
  for (const auto* record : expenses) {
    const catalog::Expense e(*record);
    auto id = e.currencyId().text();
    auto code = e.currency();
    auto way = std::find_if(named.begin(), named.end(),
                            [&](const Named& n) { return n.id == id && n.code == code; });
    if (way == named.end()) {
      const auto key = expenseCurrencyKey(e, currencies);
      auto at = std::find_if(out.begin(), out.end(), [&](const auto& t) { return t.key == key; });
      if (at == out.end()) at = out.insert(out.end(), {key, currencyLabel(currencies, key), 0, 0});
      way = named.insert(named.end(), {std::move(id), std::move(code),
                                       static_cast<std::size_t>(at - out.begin())});
    }
    auto& total = out[way->total];
    const auto amount = e.amount();
    total.total += amount;
    if (e.isSalaryAdvance()) total.advances += amount;
  }
  return out;
}

bool mayManageExpenses(const session::SessionRecord* session) {
  // The school administrator records and deletes expenses without holding the permissions.
  const auto* user = session::sessionUser(session);
  if (user && fields::isTruthy(user->if_contains("is_admin_ecole"))) return true;
  return session::hasAnyPermission(session, {"depenses.gerer", "depenses.creer"});
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

void writeField(Html& h, std::string_view label) {
  h.element("span", {{"class", "orp-field-label"}}, std::string(label));
}

// The form's controls send each change under their name; the filters' under none.
void writeTextInput(Html& h, const char* id, const char* name, std::string_view label,
                    const std::string& value, const char* placeholder, const char* type = "text") {
  widgets::writeTextInput(h, id, name, label, value, placeholder,
                          {.changeAction = kExpenseFieldAction, .argKey = name}, type);
}

using widgets::Choices;

// A form select sends its name as the key, which onAction passes on as the changed field; a filter
// select sends an empty one, because the filter action reads all its fields anew.
void writeSelect(Html& h, const char* id, const char* name, std::string_view label,
                 const Choices& choices, const std::string& selected, const char* action,
                 bool formField) {
  widgets::writeSelect(h, id, name, label, choices, selected,
                       {.changeAction = action, .argKey = formField ? name : ""});
}

std::string proofQuality() {
  char quality[16];
  std::snprintf(quality, sizeof quality, "%.2f", kProofJpegQuality);
  return quality;
}

void writeForm(Html& h, const ExpensesView& v) {
  const auto& c = *v.catalog;
  const auto& f = *v.form;
  h.open("section", {{"class", "orp-pay-panel orp-expense-form"}, {"id", "expense-form-panel"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Nouvelle depense");
  h.element("p", "Motif, montant, devise et beneficiaire.");
  h.close("div");
  h.open("form", {{"id", "expense-form"}, {"data-submit", kExpenseSaveAction}});
  // The revision the form was drawn with goes back with the submit, where save() compares it with
  // the current one.
  h.empty("input", {{"type", "hidden"},
                    {"name", "revision"},
                    {"id", "expense-revision"},
                    {"value", std::to_string(v.revision)}});
  writeTextInput(h, "expense-motif", "motif", "Motif", f.motif, "Ex: Achat fournitures");
  writeSelect(h, "expense-type", "type", "Type",
              {{"depense", "Depense"}, {"avance_salaire", "Avance sur salaire"}}, f.type,
              kExpenseFieldAction, true);
  h.open("label", {{"class", "orp-field"}, {"for", "expense-montant"}});
  writeField(h, "Montant");
  // A text field: a number field refuses "2 500,50", which is how the application writes amounts.
  h.empty("input", {{"type", "text"},
                    {"inputmode", "decimal"},
                    {"autocomplete", "off"},
                    {"id", "expense-montant"},
                    {"name", "montant"},
                    {"placeholder", "0"},
                    {"value", f.montant},
                    {"data-change", kExpenseFieldAction},
                    {"data-arg-key", "montant"}});
  h.close("label");
  // The empty first choice leaves deviseId empty until a currency is picked, and buildExpense
  // refuses an empty one.
  Choices currencies{{"", "Choisir"}};
  for (const auto currency : catalog::Catalog(c).currencies())
    currencies.emplace_back(currency.id().text(),
                            currency.code() + " (" + currency.displayName() + ")");
  writeSelect(h, "expense-devise", "devise_id", "Devise", currencies, f.deviseId,
              kExpenseFieldAction, true);
  Choices users{{"", "Beneficiaire externe"}};
  for (const auto user : catalog::Catalog(c).users())
    users.emplace_back(user.id().text(), user.name());
  writeSelect(h, "expense-user", "beneficiaire_user", "Beneficiaire utilisateur", users,
              f.beneficiaireUser, kExpenseFieldAction, true);
  writeTextInput(h, "expense-nom", "beneficiaire_nom", "Nom beneficiaire externe",
                 f.beneficiaireNom, "Nom complet");
  writeTextInput(h, "expense-date", "date", "Date", f.date, "", "date");
  h.open("div", {{"class", "orp-field"}});
  writeField(h, "Preuve photo");
  // The photo reaches the screen through its own action, as an argument, and is kept in
  // form_.preuveUrl until the expense is saved. The side limit and the quality are handed to the
  // page as attributes.
  h.empty("input", {{"type", "file"},
                    {"id", "expense-proof-file"},
                    {"accept", "image/jpeg,image/png,image/webp"},
                    {"aria-label", "Preuve photo"},
                    {"data-photo-input", kExpensePhotoAction},
                    {"data-photo-refused", kExpensePhotoRefusedAction},
                    {"data-max-side", std::to_string(kProofMaxSide)},
                    {"data-quality", proofQuality()}});
  if (!f.preuveUrl.empty())
    if (const auto url = web::Url::external(f.preuveUrl)) {
      h.empty("img", {{"src", *url},
                      {"alt", "Preuve"},
                      {"id", "expense-proof-preview"},
                      {"class", "orp-expense-preview"}});
      // The file field is emptied after each choice, so the held photo is dropped here.
      h.element("button",
                {{"type", "button"},
                 {"class", "orp-button soft small"},
                 {"id", "expense-proof-remove"},
                 {"data-action", kExpensePhotoClearAction}},
                "Retirer la photo");
    }
  h.close("div");
  if (v.error)
    h.element("p", {{"class", "orp-expense-error"}, {"id", "expense-error"}, {"role", "alert"}},
              *v.error);
  h.open("div", {{"class", "orp-expense-buttons"}});
  h.element("button",
            {{"type", "submit"},
             {"class", "orp-button primary"},
             {"id", "expense-save"},
             {"disabled", v.saving}},
            "Enregistrer");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "expense-cancel"},
             {"data-action", kExpenseCancelAction}},
            "Annuler");
  h.close("div");
  h.close("form");
  h.close("section");
}

void writeTotals(Html& h, const std::vector<CurrencyTotal>& totals) {
  h.open("div", {{"class", "orp-expense-totals"}, {"id", "expense-totals"}});
  if (totals.empty()) {
    h.open("div", {{"class", "orp-figure"}});
    h.element("span", "Depenses");
    h.element("strong", "Aucune");
    h.close("div");
  }
  for (const auto& t : totals) {
    h.open("div", {{"class", "orp-figure"}, {"data-currency", t.key}});
    h.element("span", "Total " + t.label);
    h.element("strong", format::formatNumber(t.total));
    h.close("div");
    h.open("div", {{"class", "orp-figure"}});
    h.element("span", "Avances salaire");
    h.element("strong", {{"class", "orp-expense-advance"}},
              format::formatNumber(t.advances) + " " + t.label);
    h.close("div");
  }
  h.close("div");
}

void writeFilters(Html& h, const json::object& catalog, const ExpenseFilters& f) {
  h.open("form", {{"class", "orp-expense-filters"}, {"id", "expense-filters"}});
  h.open("label", {{"class", "orp-field"}, {"for", "expense-search"}});
  writeField(h, "Recherche");
  h.empty("input", {{"type", "search"},
                    {"id", "expense-search"},
                    {"name", "search"},
                    {"placeholder", "Motif ou beneficiaire..."},
                    {"value", f.search},
                    {"data-input", kExpenseFilterAction}});
  h.close("label");
  Choices currencies{{"", "Toutes"}};
  for (const auto currency : catalog::Catalog(catalog).currencies())
    currencies.emplace_back(currency.id().text(), currency.displayName());
  writeSelect(h, "expense-filter-devise", "devise", "Devise", currencies, f.deviseId,
              kExpenseFilterAction, false);
  writeSelect(h, "expense-filter-type", "type", "Type",
              {{"", "Tous"}, {"depense", "Depense"}, {"avance_salaire", "Avance salaire"}}, f.type,
              kExpenseFilterAction, false);
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "expense-reset"},
             {"data-action", kExpenseResetAction}},
            "Réinitialiser");
  h.close("form");
}

// The button shows only when the address passes web::Url::external, the test the viewer makes too;
// a missing or unusable proof gives a dash. The button carries just the expense's id, and the
// address is looked up again on the click.
void writeProofCell(Html& h, const catalog::Expense& e) {
  const auto proof = e.proofUrl();
  if (proof.empty() || !web::Url::external(proof)) {
    h.element("td", "-");
    return;
  }
  h.open("td");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft small"},
             {"id", "expense-proof-" + e.id().text()},
             {"data-action", kExpenseProofAction},
             {"data-arg-id", e.id().text()}},
            "Voir");
  h.close("td");
}

// The row's element id is also what save() reveals after recording, so the two must keep the same
// form. The cells follow the order of the heads in writeList.
void writeRow(Html& h, const catalog::Expense& e, bool manager) {
  const auto id = e.id().text();
  h.open("tr", {{"id", "expense-row-" + id}});
  const auto date = e.date();
  h.element("td", date.empty() ? "—" : format::formatShortDate(date));
  h.open("td");
  h.element("strong", e.reason());
  h.close("td");
  h.element("td", nonEmptyOr(e.beneficiary(), "—"));
  h.open("td");
  h.element("span", {{"class", e.isSalaryAdvance() ? "orp-badge warning" : "orp-badge success"}},
            std::string(expenseTypeLabel(e)));
  h.close("td");
  h.open("td");
  h.element("span", {{"class", "orp-badge danger"}},
            formatMoney(e.amount(), e.currencyOrDefault()));
  h.close("td");
  writeProofCell(h, e);
  h.element("td", nonEmptyOr(e.user(), "-"));
  // This cell and the Action head in writeList depend on the same flag; if only one changed, the
  // columns would no longer line up.
  if (manager) {
    h.open("td");
    h.open("button", {{"type", "button"},
                      {"class", "orp-button danger small"},
                      {"title", "Supprimer"},
                      {"aria-label", "Supprimer"},
                      {"id", "expense-delete-" + id},
                      {"data-action", kExpenseDeleteAction},
                      {"data-arg-id", id},
                      {"data-arg-uuid", e.uuid()},
                      {"data-confirm", std::string(kDeleteExpenseQuestion)}});
    widgets::writeIcon(h, "close");
    h.close("button");
    h.close("td");
  }
  h.close("tr");
}

void writeList(Html& h, const ExpensesView& v, const std::vector<const json::object*>& rows) {
  h.open("section", {{"class", "orp-pay-panel orp-expense-list"}, {"id", "expense-list"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Depenses enregistrees");
  h.element("p", {{"id", "expense-count"}}, std::to_string(rows.size()) + " operation(s)");
  h.close("div");
  // Drawn before the empty case returns, so that filters that match nothing can still be changed
  // or reset.
  writeFilters(h, *v.catalog, *v.filters);
  const auto slice = web::paginate(rows.size(), v.filters->page);
  if (rows.empty()) {
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "expense-empty"}},
              "Aucune depense trouvee.");
    h.close("section");
    return;
  }
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "expense-table"}});
  h.open("thead").open("tr");
  for (const char* head :
       {"Date", "Motif", "Beneficiaire", "Type", "Montant", "Preuve", "Enregistre par"})
    h.element("th", head);
  if (v.manager) h.element("th", "Action");
  h.close("tr").close("thead").open("tbody");
  for (std::size_t i = slice.first; i < slice.first + slice.count; ++i)
    writeRow(h, catalog::Expense(*rows[i]), v.manager);
  h.close("tbody").close("table").close("div");
  web::writePaginationBar(h, slice.page, slice.lastPage, kExpensePageAction, "expense-",
                          web::PageBar::WindowOnly);
  h.close("section");
}

// Draws nothing when the address is not accepted, rather than a dialog without an image. The close
// button's action clears viewedProof_; until then each redraw of the page shows the viewer again.
void writeProofViewer(Html& h, const std::string& proof) {
  const auto url = web::Url::external(proof);
  if (!url) return;
  h.open("div", {{"class", "orp-proof-backdrop"}, {"id", "expense-proof-viewer"}});
  h.open("div", {{"class", "orp-modal orp-proof-viewer"},
                 {"role", "dialog"},
                 {"aria-modal", "true"},
                 {"aria-label", "Preuve"}});
  h.open("div", {{"class", "orp-pay-panel-head row"}});
  h.element("h2", "Preuve");
  h.open("button", {{"type", "button"},
                    {"class", "orp-modal-close"},
                    {"title", "Fermer"},
                    {"aria-label", "Fermer"},
                    {"id", "expense-proof-close"},
                    {"data-escape", true},
                    {"data-action", kExpenseProofCloseAction}});
  widgets::writeIcon(h, "close");
  h.close("button");
  h.close("div");
  h.empty("img", {{"src", *url}, {"alt", "Preuve"}, {"id", "expense-proof-image"}});
  h.close("div");
  h.close("div");
}

}  // namespace

// Filters once and gives the same rows to the totals and the list, so the totals cover all pages
// of the list and not just the one shown. The view's catalog, form and filters must be set and
// outlive the call.
Html renderExpenses(const ExpensesView& v) {
  Html h;
  const auto rows = filterExpenses(*v.catalog, *v.filters);
  h.open("div", {{"class", "orp-expense-page"}, {"id", "expenses"}});
  widgets::openPageHead(
      h, {.kicker = "Gestion Depense",
          .title = "Depenses",
          .lead = "Enregistrez les sorties de caisse, preuves et avances sur salaire par devise."});
  if (v.manager)
    h.element("button",
              {{"type", "button"},
               {"class", "orp-button primary"},
               {"id", "expense-toggle"},
               {"data-action", kExpenseToggleAction}},
              v.formOpen ? " Masquer" : " Nouvelle depense");
  if (v.inventoryLink) {
    h.open("a", {{"href", web::Url::route("/inventaire-depenses")},
                 {"class", "orp-button soft"},
                 {"id", "expense-inventory-link"}});
    h.text(" Inventaire");
    h.close("a");
  }
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "expense-xlsx"},
             {"data-action", kExpenseXlsxAction}},
            " Exporter Excel");
  widgets::closePageHead(h);
  writeTotals(h, expenseTotals(*v.catalog, rows));
  const bool withForm = v.manager && v.formOpen;
  h.open("div", {{"class", withForm ? "orp-expense-columns with-form" : "orp-expense-columns"}});
  if (withForm) writeForm(h, v);
  writeList(h, v, rows);
  h.close("div");
  if (v.viewedProof) writeProofViewer(h, *v.viewedProof);
  h.close("div");
  return h;
}

// Goes through the expenses twice: the first pass notes each currency that occurs, since the
// amount columns have to be laid out before a row can be filled, and the second builds the rows.
std::vector<print::XlsxSheet> expensesSheets(const json::object& catalog,
                                             const std::vector<const json::object*>& expenses) {
  const auto currencies = catalog::Catalog(catalog).currencies();
  using print::XlsxCell;
  using print::XlsxKind;
  print::XlsxSheet sheet{
      .name = "Dépenses",
      .columns = {{"Date", XlsxKind::Date}, {"Motif"}, {"Bénéficiaire"}, {"Type"}}};
  print::MoneyColumns amounts;
  for (const auto* e : expenses)
    amounts.note(expenseCurrencyCode(catalog::Expense(*e), currencies));
  // The amount columns go in after the four fixed ones and before the last, and the cells below
  // are pushed in the same order; change one and the other has to follow.
  amounts.addColumns(sheet, "Montant");
  sheet.columns.push_back({"Enregistré par"});
  for (const auto* record : expenses) {
    const catalog::Expense e(*record);
    print::XlsxRow row{XlsxCell::text(e.date()), XlsxCell::text(e.reason()),
                       XlsxCell::text(e.beneficiary()),
                       XlsxCell::text(std::string(expenseTypeLabel(e)))};
    amounts.addCells(row, expenseCurrencyCode(e, currencies), e.amount());
    row.push_back(XlsxCell::text(e.user()));
    sheet.rows.push_back(std::move(row));
  }
  return {std::move(sheet)};
}

// ---------------------------------------------------------------------------------------------
// The screen

namespace {

// The proof the script made: a base64 JPEG data address within the size bound.
bool isProofDataUrl(std::string_view url) {
  // The prefix is 23 characters long; a text of just those has no image data and is refused. The
  // test is of form only: the characters are checked but nothing is decoded.
  constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  if (!url.starts_with(kPrefix) || url.size() == kPrefix.size()) return false;
  // Checked before the scan below, so an oversized text is not walked through.
  if (url.size() > kProofMaxDataUrlBytes) return false;
  return std::all_of(url.begin() + kPrefix.size(), url.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  });
}

}  // namespace

void ExpensesScreen::entered(shell::ScreenContext&) {
  form_ = freshExpenseForm(std::time(nullptr));
}

Html ExpensesScreen::render(shell::ScreenContext& ctx) {
  if (!ctx.services().catalog) return Html{};
  ExpensesView view{
      .catalog = &ctx.services().catalog->catalog(),
      .manager = mayManageExpenses(ctx.services().session()),
      .formOpen = formOpen_,
      .form = &form_,
      .error = error_,
      .revision = revision_,
      .saving = saving_,
      .filters = &filters_,
      .viewedProof = viewedProof_,
      .inventoryLink = session::mayOpenMenuRoute(ctx.services().session(), "/inventaire-depenses")};
  return renderExpenses(view);
}

// For posts that name no changed control: the empty key makes takeExpenseFields settle a clash of
// user and name from what it remembers.
void ExpensesScreen::mergeFields(const json::object& f) {
  takeExpenseFields(form_, f, "");
}

// Returns true for each action of this page, also when it was refused or had nothing to do, and
// false only for one it does not know, which leaves that event to the caller.
bool ExpensesScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                              std::vector<web::Effect>& effects) {
  const auto& a = event.action;
  const bool manager = mayManageExpenses(ctx.services().session());
  if (a == kExpenseFieldAction) {
    if (!manager) return true;
    takeExpenseFields(form_, event.fields, fields::text(event.args, "key"));
  } else if (a == kExpenseSaveAction) {
    if (manager) save(event.fields, ctx);
  } else if (a == kExpenseCancelAction) {
    form_ = freshExpenseForm(std::time(nullptr));
    error_.reset();
    formOpen_ = false;
  } else if (a == kExpenseToggleAction) {
    formOpen_ = !formOpen_;
  } else if (a == kExpensePhotoAction) {
    if (!manager) return true;
    // Merged before the photo is judged, so that typed text survives the redraw even when the
    // photo is refused.
    mergeFields(event.fields);
    const auto photo = fields::text(event.args, "photo");
    if (!isProofDataUrl(photo)) {
      effects.push_back(web::Effect::alert("Cette photo ne peut pas être lue."));
      return true;
    }
    form_.preuveUrl = photo;
  } else if (a == kExpensePhotoClearAction) {
    if (!manager) return true;
    mergeFields(event.fields);
    form_.preuveUrl.clear();
  } else if (a == kExpensePhotoRefusedAction) {
    mergeFields(event.fields);
    effects.push_back(web::Effect::alert("Choisissez une photo au format JPG, PNG ou WEBP."));
  } else if (a == kExpenseFilterAction) {
    filters_.search = fields::text(event.fields, "search");
    filters_.deviseId = fields::text(event.fields, "devise");
    filters_.type = fields::text(event.fields, "type");
    // A new filter can leave fewer pages than the one being viewed, so the list starts again at
    // the first.
    filters_.page = 1;
  } else if (a == kExpenseResetAction) {
    filters_ = ExpenseFilters{};
  } else if (a == kExpensePageAction) {
    filters_.page = static_cast<int>(fields::integerOr0(event.args.if_contains("page")));
  } else if (a == kExpenseDeleteAction) {
    if (!manager || !ctx.services().catalog) return true;
    // The store finds the expense by its uuid, else by its id, and refuses one it cannot name.
    store::RecordKey key{json::value(fields::text(event.args, "id")),
                         fields::text(event.args, "uuid")};
    launch(ctx, ctx.services().catalog->deleteExpense(std::move(key)), [&ctx](Result<void> done) {
      if (done) ctx.notify("Dépense supprimée.");
      shell::sayIfRefused(ctx, done);
    });
  } else if (a == kExpenseProofAction) {
    const catalog::Id id(fields::text(event.args, "id"));
    if (!ctx.services().catalog) return true;
    for (const auto e : catalog::Catalog(ctx.services().catalog->catalog()).expenses())
      if (id.matches(e.idValue())) {
        const auto proof = e.proofUrl();
        // A server address opens in the system browser; a photo held here is shown in the
        // application, never handed to the system opener.
        if (proof.starts_with("http://") || proof.starts_with("https://"))
          effects.push_back(web::Effect::openExternal(proof));
        else if (web::Url::external(proof))
          viewedProof_ = proof;
      }
  } else if (a == kExpenseProofCloseAction) {
    viewedProof_.reset();
  } else if (a == kExpenseXlsxAction) {
    if (!ctx.services().catalog) return true;
    // Exports all expenses under the current filters, not just the page on screen, in a file named
    // with today's local date.
    effects.push_back(print::downloadXlsx(
        "depenses-" + format::localIsoDate(std::time(nullptr)) + ".xlsx",
        expensesSheets(ctx.services().catalog->catalog(),
                       filterExpenses(ctx.services().catalog->catalog(), filters_))));
  } else {
    return false;
  }
  return true;
}

// Takes the posted form through merge, check and store. Example: the form was drawn with revision
// 4; the first submit that passes the checks raises revision_ to 5, so a second post still
// carrying 4 is dropped.
void ExpensesScreen::save(const json::object& fields, shell::ScreenContext& ctx) {
  // A second submit of a form already taken (a double click) records nothing.
  if (saving_ || fields::text(fields, "revision") != std::to_string(revision_)) return;
  mergeFields(fields);
  auto& store = *ctx.services().catalog;
  std::string userName;
  if (const auto* user = session::sessionUser(ctx.services().session()))
    userName = fields::text(*user, "name");
  auto record = buildExpense(store.catalog(), form_, userName);
  if (!record) {
    // revision_ is left alone here, so the corrected form can be submitted with the number it
    // already has, and form_ keeps what was typed.
    error_ = record.error().message;
    return;
  }
  error_.reset();
  // Raised before the write starts and not taken back if it fails: the redrawn form carries the
  // new number, so a retry passes the check above.
  ++revision_;
  // Has to be set before launch(): if the callback ran at once, setting the flag afterwards would
  // leave the form locked.
  saving_ = true;
  launch(ctx, store.addExpense(std::move(*record)), [this, &ctx](Result<json::object> saved) {
    saving_ = false;
    if (!saved) {
      error_ = saved.error().message;
      return;
    }
    form_ = freshExpenseForm(std::time(nullptr));
    formOpen_ = false;
    ctx.notify("Dépense enregistrée.");
    // Uses the record the store returned, since the one built from the form has no id.
    ctx.emit(web::Effect::reveal("expense-row-" + catalog::Expense(*saved).id().text()));
  });
}

}  // namespace orp::cashier
