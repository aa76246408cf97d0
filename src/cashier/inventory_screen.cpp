#include "cashier/inventory_screen.hpp"

#include "cashier/fee_rules.hpp"
#include "cashier/figures.hpp"
#include "core/json_fields.hpp"
#include "format/dates.hpp"
#include "format/numbers.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "store/catalog_store.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace orp::cashier {

using web::Html;

namespace {

constexpr const char* kMonthNames[] = {"Janvier",   "Février", "Mars",     "Avril",
                                       "Mai",       "Juin",    "Juillet",  "Août",
                                       "Septembre", "Octobre", "Novembre", "Décembre"};

std::string textOf(const json::object& r, std::string_view key) {
  return fields::text(r, key);
}

std::vector<const json::object*> recordsOf(const json::object& catalog, std::string_view list) {
  std::vector<const json::object*> out;
  for (const auto& v : listOf(catalog, list))
    if (const auto* r = v.if_object()) out.push_back(r);
  return out;
}

const json::object* paymentCurrency(const std::vector<const json::object*>& currencies,
                                    const json::object& p) {
  const auto id = textOf(p, "devise_id");
  const auto code = textOf(p, "devise");
  for (const auto* c : currencies)
    if ((!id.empty() && textOf(*c, "id") == id) ||
        (!code.empty() && textOf(*c, "devise") == code) ||
        (!code.empty() && textOf(*c, "label") == code))
      return c;
  return nullptr;
}

std::string expenseKey(const std::vector<const json::object*>& currencies, const json::object& e) {
  if (auto id = textOf(e, "devise_id"); !id.empty()) return id;
  const auto code = textOf(e, "devise");
  for (const auto* c : currencies)
    if (!code.empty() && textOf(*c, "devise") == code) return textOf(*c, "id");
  return "na";
}

bool ticked(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int localMonth(const std::string& date) {
  const auto when = format::readLocalDateTime(date);
  return when ? when->month : 0;
}

bool withinBounds(const std::string& day, const InventoryFilters& f) {
  if (!f.start.empty() && day < f.start) return false;
  if (!f.end.empty() && day > f.end) return false;
  return true;
}

InventoryCard& cardOf(std::vector<InventoryCard>& cards,
                      const std::vector<const json::object*>& currencies, const std::string& key) {
  for (auto& c : cards)
    if (c.key == key) return c;
  std::string label = key;
  for (const auto* c : currencies)
    if (textOf(*c, "id") == key) {
      label = textOf(*c, "label");
      if (label.empty()) label = textOf(*c, "devise");
      if (label.empty()) label = key;
      break;
    }
  cards.push_back({key, label, 0, 0});
  return cards.back();
}

std::string nonEmptyOr(std::string text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

std::vector<std::string> allCurrencyIds(const json::object& catalog) {
  std::vector<std::string> out;
  for (const auto* c : recordsOf(catalog, "devises")) out.push_back(textOf(*c, "id"));
  return out;
}

InventoryIndex::InventoryIndex(const json::object& catalog) {
  const auto currencies = recordsOf(catalog, "devises");
  const auto& payments = listOf(catalog, "payments");
  const auto& expenses = listOf(catalog, "expenses");
  operations.reserve(payments.size() + expenses.size());
  for (const auto& v : payments) {
    const auto* p = v.if_object();
    if (!p) continue;
    Operation op{.record = p, .payment = true, .sortKey = textOf(*p, "date")};
    op.day = fields::cutChars(op.sortKey, 10);  // as paymentDay reads it
    op.month = localMonth(op.sortKey);
    if (const auto* c = paymentCurrency(currencies, *p)) {
      op.key = textOf(*c, "id");
      op.tickIds.push_back(op.key);
    } else {
      op.key = nonEmptyOr(textOf(*p, "devise"), "na");
    }
    op.amount = fields::numberOr0(*p, "montant");
    operations.push_back(std::move(op));
  }
  for (const auto& v : expenses) {
    const auto* e = v.if_object();
    if (!e) continue;
    Operation op{.record = e, .payment = false, .sortKey = textOf(*e, "date")};
    op.day = op.sortKey.substr(0, 10);
    op.month = localMonth(op.sortKey);
    op.key = expenseKey(currencies, *e);
    if (auto id = textOf(*e, "devise_id"); !id.empty())
      op.tickIds.push_back(std::move(id));
    else
      for (const auto* c : currencies)
        if (textOf(*c, "devise") == textOf(*e, "devise")) op.tickIds.push_back(textOf(*c, "id"));
    op.amount = fields::numberOr0(*e, "montant");
    operations.push_back(std::move(op));
  }
}

namespace {

InventoryRow rowOf(const InventoryIndex::Operation& op) {
  const auto& r = *op.record;
  const auto& date = op.sortKey;
  const auto shown = date.empty() ? std::string("—") : format::formatShortDate(date);
  const auto currency = nonEmptyOr(textOf(r, "devise"), "FC");
  if (op.payment) {
    const auto eleve = textOf(r, "eleve");
    return {shown,     "Entrée", eleve.empty() ? "—" : "Paiement frais - " + eleve,
            op.amount, currency, date};
  }
  return {shown,
          textOf(r, "type") == "avance_salaire" ? "Avance sur salaire" : "Depense",
          nonEmptyOr(textOf(r, "motif"), "Dépense") + " - " +
              nonEmptyOr(textOf(r, "beneficiaire"), "—"),
          op.amount,
          currency,
          date};
}

}  // namespace

Inventory buildInventory(const json::object& catalog, const InventoryFilters& f) {
  return buildInventory(catalog, InventoryIndex(catalog), f);
}

Inventory buildInventory(const json::object& catalog, const InventoryIndex& index,
                         const InventoryFilters& f, std::size_t rowLimit) {
  Inventory out;
  const auto currencies = recordsOf(catalog, "devises");
  const auto tickedIds = f.currencies ? *f.currencies : allCurrencyIds(catalog);
  const bool everyCurrency = tickedIds.empty();

  std::vector<const InventoryIndex::Operation*> selected;
  for (const auto& op : index.operations) {
    if (!withinBounds(op.day, f)) continue;
    if (f.month != 0 && op.month != f.month) continue;
    if (!everyCurrency && std::none_of(op.tickIds.begin(), op.tickIds.end(),
                                       [&](const auto& id) { return ticked(tickedIds, id); }))
      continue;
    ++(op.payment ? out.paymentCount : out.expenseCount);
    auto& card = cardOf(out.cards, currencies, op.key);
    (op.payment ? card.entries : card.expenses) += op.amount;
    selected.push_back(&op);
  }
  // Most recent first; on the same key payments stay before expenses, each in catalog order (the
  // order of the index), so only the shown rows are sorted and drawn.
  const auto shown = std::min(selected.size(), rowLimit);
  std::partial_sort(selected.begin(), selected.begin() + static_cast<std::ptrdiff_t>(shown),
                    selected.end(), [](const auto* a, const auto* b) {
                      if (a->sortKey != b->sortKey) return a->sortKey > b->sortKey;
                      return a < b;
                    });
  for (std::size_t i = 0; i < shown; ++i) out.rows.push_back(rowOf(*selected[i]));

  for (const auto& c : out.cards) {
    out.totalEntries += c.entries;
    out.totalExpenses += c.expenses;
    out.totalProfit += c.profit();
    out.multiCurrencyText += (out.multiCurrencyText.empty() ? "" : " + ") +
                             format::formatNumber(c.profit()) + " " + c.label;
    const auto join = [&](std::string& text, double amount) {
      text += (text.empty() ? "" : " · ") + format::formatNumber(amount) + " " + c.label;
    };
    join(out.entriesText, c.entries);
    join(out.expensesText, c.expenses);
    join(out.profitText, c.profit());
  }
  for (auto* text : {&out.entriesText, &out.expensesText, &out.profitText})
    if (text->empty()) *text = "0";
  if (out.multiCurrencyText.empty()) out.multiCurrencyText = "0";

  out.monthSummary = std::string("Mois : ") +
                     (f.month >= 1 && f.month <= 12 ? kMonthNames[f.month - 1] : "Tous les mois");
  std::string codes;
  for (const auto* c : currencies)
    if (ticked(tickedIds, textOf(*c, "id")))
      codes += (codes.empty() ? "" : " / ") + textOf(*c, "devise");
  out.currencySummary = "Devises : " + (everyCurrency ? std::string("Toutes") : codes);
  return out;
}

std::vector<print::XlsxSheet> inventorySheets(const Inventory& inv) {
  using print::XlsxCell;
  using print::XlsxKind;
  print::XlsxSheet operations{.name = "Opérations",
                              .columns = {{"Date", XlsxKind::Date}, {"Type"}, {"Libellé"}}};
  print::MoneyColumns amounts;
  for (const auto& r : inv.rows) amounts.note(r.currency);
  amounts.addColumns(operations, "Montant");
  for (const auto& r : inv.rows) {
    print::XlsxRow row{XlsxCell::text(r.sortKey), XlsxCell::text(r.type), XlsxCell::text(r.label)};
    amounts.addCells(row, r.currency, r.amount);
    operations.rows.push_back(std::move(row));
  }
  // A card's three amounts share its currency; no line adds two currencies.
  print::XlsxSheet cards{.name = "Synthèse par devise",
                         .columns = {{"Devise"},
                                     {"Entrées", XlsxKind::Money},
                                     {"Dépenses", XlsxKind::Money},
                                     {"Bénéfice", XlsxKind::Money}}};
  for (const auto& c : inv.cards)
    cards.rows.push_back({XlsxCell::text(c.label), XlsxCell::number(c.entries),
                          XlsxCell::number(c.expenses), XlsxCell::number(c.profit())});
  return {std::move(operations), std::move(cards)};
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

void writeResetButton(Html& h, const char* id) {
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", id},
             {"data-action", kInventoryResetAction}},
            " Réinitialiser");
}

void writeCards(Html& h, const Inventory& inv) {
  h.open("div", {{"class", "orp-inventory-cards"}, {"id", "inventory-cards"}});
  if (inv.cards.empty()) {
    h.open("div", {{"class", "orp-figure"}});
    h.element("span", "Inventaire");
    h.element("strong", "Aucune donnée");
    h.element("small", "Les paiements et dépenses apparaîtront ici.");
    h.close("div");
  }
  for (const auto& c : inv.cards) {
    h.open("div", {{"class", "orp-figure"}, {"data-currency", c.key}});
    h.element("span", c.label);
    h.element("strong", format::formatNumber(c.profit()) + " " + c.label);
    h.element("small", "Entrées " + format::formatNumber(c.entries) + " - Dépenses " +
                           format::formatNumber(c.expenses));
    h.close("div");
  }
  h.close("div");
}

void writeFilters(Html& h, const json::object& catalog, const InventoryFilters& f) {
  h.open("section",
         {{"class", "orp-pay-panel orp-inventory-filters"}, {"id", "inventory-filters"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Filtres");
  h.element("p", "Date et devise.");
  h.close("div");
  h.open("form", {{"id", "inventory-filter-form"}});
  for (const auto& [id, name, label, value] :
       {std::tuple{"inventory-start", "start", "Date debut", f.start},
        std::tuple{"inventory-end", "end", "Date fin", f.end}}) {
    h.open("label", {{"class", "orp-field"}, {"for", id}});
    h.element("span", label);
    h.empty("input", {{"type", "date"},
                      {"id", id},
                      {"name", name},
                      {"value", value},
                      {"data-change", kInventoryFilterAction}});
    h.close("label");
  }
  h.open("label", {{"class", "orp-field"}, {"for", "inventory-month"}});
  h.element("span", "Mois");
  h.open("select", {{"class", "orp-select"},
                    {"id", "inventory-month"},
                    {"name", "month"},
                    {"data-change", kInventoryFilterAction}});
  h.element("option", {{"value", ""}, {"selected", f.month == 0}}, "Tous les mois");
  for (int m = 1; m <= 12; ++m)
    h.element("option", {{"value", std::to_string(m)}, {"selected", f.month == m}},
              kMonthNames[m - 1]);
  h.close("select");
  h.close("label");
  const auto tickedIds = f.currencies ? *f.currencies : allCurrencyIds(catalog);
  h.open("fieldset", {{"class", "orp-inventory-currencies"}});
  h.element("legend", "Devise");
  // Every box is posted (hidden marker) so that unticking the last one is seen as "none".
  h.empty("input", {{"type", "hidden"}, {"name", "currencies_present"}, {"value", "1"}});
  for (const auto& v : listOf(catalog, "devises")) {
    const auto* c = v.if_object();
    if (!c) continue;
    const auto id = textOf(*c, "id");
    const auto code = textOf(*c, "devise");
    h.open("label", {{"class", "orp-check"}});
    h.empty("input",
            {{"type", "checkbox"},
             {"name", "currency_" + id},
             {"id", "inventory-currency-" + id},
             {"checked", std::find(tickedIds.begin(), tickedIds.end(), id) != tickedIds.end()},
             {"data-change", kInventoryFilterAction}});
    h.element("span", code + " (" + nonEmptyOr(textOf(*c, "label"), code) + ")");
    h.close("label");
  }
  h.element("small", "Sélectionnez les devises affichées ou laissez tout coché.");
  h.close("fieldset");
  writeResetButton(h, "inventory-reset-bottom");
  h.close("form");
  h.close("section");
}

void writeOperations(Html& h, const Inventory& inv) {
  h.open("section", {{"class", "orp-pay-panel orp-inventory-ops"}, {"id", "inventory-operations"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Synthèse et opérations");
  h.element("p", {{"id", "inventory-counts"}},
            std::to_string(inv.paymentCount) + " entrée(s), " + std::to_string(inv.expenseCount) +
                " dépense(s).");
  h.close("div");
  h.element("p", {{"class", "orp-pay-muted"}, {"id", "inventory-summary"}},
            inv.monthSummary + " · " + inv.currencySummary);
  h.open("div", {{"class", "orp-inventory-figures"}});
  // Francs and dollars are never added together: each total is kept per currency.
  writeFigure(h, "inventory-total-entries", "Total entrées", inv.entriesText);
  writeFigure(h, "inventory-total-expenses", "Total dépenses", inv.expensesText);
  writeFigure(h, "inventory-total-profit", "Total bénéfice", inv.profitText);
  writeFigure(h, "inventory-multi", "Total global multi-devise", inv.multiCurrencyText);
  h.close("div");
  if (inv.rows.empty()) {
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "inventory-empty"}},
              "Aucune opération pour cette sélection.");
    h.close("section");
    return;
  }
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "inventory-table"}});
  h.open("thead").open("tr");
  for (const char* head : {"Date", "Type", "Libellé", "Montant"}) h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (const auto& r : inv.rows) {
    h.open("tr");
    h.element("td", r.date);
    h.element("td", r.type);
    h.element("td", r.label);
    h.open("td", {{"class", "orp-amount"}});
    h.element("strong", format::formatNumber(r.amount) + " " + r.currency);
    h.close("td");
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
  h.close("section");
}

}  // namespace

Html renderInventory(const json::object& catalog, const InventoryIndex& index,
                     const InventoryFilters& filters, const session::SessionRecord* session) {
  const auto inv = buildInventory(catalog, index, filters);
  Html h;
  h.open("div", {{"class", "orp-expense-page"}, {"id", "inventory"}});
  h.open("header", {{"class", "orp-page-head"}});
  h.open("div");
  h.element("span", {{"class", "orp-pay-kicker"}}, "Gestion Depense");
  h.element("h1", "Inventaire financier");
  h.element("p",
            "Entrées issues des frais scolaires, dépenses enregistrées, avances sur salaire et "
            "bénéfices par devise.");
  h.close("div");
  h.open("div", {{"class", "orp-pay-links"}});
  if (session::mayOpenMenuRoute(session, "/depenses"))
    h.element("a",
              {{"href", web::Url::route("/depenses")},
               {"class", "orp-button soft"},
               {"id", "inventory-expenses-link"}},
              " Depenses");
  writeResetButton(h, "inventory-reset");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "inventory-xlsx"},
             {"data-action", kInventoryXlsxAction}},
            " Exporter Excel");
  h.close("div");
  h.close("header");
  writeCards(h, inv);
  h.open("div", {{"class", "orp-expense-columns with-form"}});
  writeFilters(h, catalog, filters);
  writeOperations(h, inv);
  h.close("div");
  h.close("div");
  return h;
}

Html InventoryScreen::render(shell::ScreenContext& ctx) {
  const auto* store = ctx.services().catalog.get();
  if (!store) return Html{};
  const auto& sessions = ctx.services().sessions;
  return renderInventory(store->catalog(), index_.of(*store), filters_,
                         sessions ? sessions->session() : nullptr);
}

bool InventoryScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                               std::vector<web::Effect>& effects) {
  if (event.action == kInventoryXlsxAction) {
    if (const auto* store = ctx.services().catalog.get()) {
      const auto inventory =
          buildInventory(store->catalog(), index_.of(*store), filters_, SIZE_MAX);
      effects.push_back(print::downloadXlsx(
          "inventaire-financier-" + format::localIsoDate(std::time(nullptr)) + ".xlsx",
          inventorySheets(inventory)));
    }
    return true;
  }
  if (event.action == kInventoryResetAction) {
    filters_ = InventoryFilters{};
    return true;
  }
  if (event.action != kInventoryFilterAction) return false;
  const auto& f = event.fields;
  filters_.start = fields::text(f, "start");
  filters_.end = fields::text(f, "end");
  const auto month = fields::integerOr0(f, "month");
  filters_.month = month >= 1 && month <= 12 ? static_cast<int>(month) : 0;
  if (f.contains("currencies_present") && ctx.services().catalog) {
    std::vector<std::string> ids;
    for (const auto& id : allCurrencyIds(ctx.services().catalog->catalog()))
      if (fields::isTruthy(f.if_contains("currency_" + id))) ids.push_back(id);
    filters_.currencies = std::move(ids);
  }
  return true;
}

}  // namespace orp::cashier
