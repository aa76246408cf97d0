/*
 * Builds and draws the financial inventory: payments as entries and expenses as outgoings,
 * filtered by day, month and currency, with one card of totals per currency. InventoryIndex holds
 * what is costly to derive from the catalog (months, expense currencies, both lists sorted by
 * date) and patches itself through apply() when a record changes. buildInventory() marks the
 * records that pass the filters, adds them to their cards, then merges the two date orders into
 * rows. The resulting Inventory feeds both the page and the spreadsheet. Records are addressed by
 * slot, their place counted from the end of their list, so a record put first leaves the other
 * slots unchanged.
 */
#include "cashier/inventory_screen.hpp"
#include "catalog/records.hpp"

#include "cashier/collections_screen.hpp"
#include "cashier/expense_ledger.hpp"
#include "cashier/fee_rules.hpp"
#include "core/json_fields.hpp"
#include "format/dates.hpp"
#include "format/numbers.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "store/catalog_cache.hpp"
#include "store/catalog_store.hpp"
#include "widgets/page_head.hpp"
#include "widgets/stat_tiles.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>

namespace orp::cashier {

using web::Html;

namespace {

// Indexed by month number minus one: month 3 reads kMonthNames[2], "Mars". Month 0 stands for no
// month filter and must be handled before indexing.
constexpr const char* kMonthNames[] = {"Janvier",   "Février", "Mars",     "Avril",
                                       "Mai",       "Juin",    "Juillet",  "Août",
                                       "Septembre", "Octobre", "Novembre", "Décembre"};

// The first currency record a payment names: by its `devise_id`, or by its `devise` read as a
// code or as a label.
std::optional<catalog::Currency> paymentCurrency(
    const catalog::Records<catalog::Currency>& currencies, const std::string& id,
    const std::string& code) {
  // Both tests are made on each record in turn, so an earlier currency matching by code or label
  // wins over a later one matching by id. The emptiness checks keep a payment without id or code
  // from matching a currency whose own text is empty.
  for (const auto c : currencies)
    if ((!id.empty() && c.id() == id) || (!code.empty() && (c.code() == code || c.label() == code)))
      return c;
  return std::nullopt;
}

bool ticked(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Gives 0 when the date cannot be read. Such a record is kept while no month is chosen and dropped
// as soon as one is.
int localMonth(std::string_view date) {
  const auto when = format::readLocalDateTime(date);
  return when ? when->month : 0;
}

// Days are compared as text, which follows the calendar when all are written year-month-day. Both
// bounds are inclusive. A record with an empty day fails any start bound, since the empty text
// sorts before it, but passes when just an end bound is set.
bool withinBounds(const std::string& day, const InventoryFilters& f) {
  if (!f.start.empty() && day < f.start) return false;
  if (!f.end.empty() && day > f.end) return false;
  return true;
}

// Finds the card of a currency key or appends an empty one, so cards stand in the order their
// currencies are first met. The reference points into the vector: the next card appended may move
// it, so use it at once or keep the position instead.
InventoryCard& cardOf(std::vector<InventoryCard>& cards,
                      const catalog::Records<catalog::Currency>& currencies,
                      const std::string& key) {
  for (auto& c : cards)
    if (c.key == key) return c;
  cards.push_back({key, currencyLabel(currencies, key), 0, 0});
  return cards.back();
}

std::string nonEmptyOr(std::string text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

std::vector<std::string> allCurrencyIds(const json::object& catalog) {
  std::vector<std::string> out;
  for (const auto c : catalog::Catalog(catalog).currencies()) out.push_back(c.id().text());
  return out;
}

namespace {

// A record's date as the inventory sorts it: the raw text. The view (a payment or an expense)
// says where the date is.
template <class View>
std::string dateOf(const json::array& list, std::uint32_t slot) {
  // Slot 0 is the last record of the list and slot size - 1 the first: in a list of 5, slot 4 is
  // at position 0. A slot is therefore meaningful just with the list at the size it was computed
  // for.
  const auto* r = list[list.size() - 1 - slot].if_object();
  return r ? View(*r).date() : std::string();
}

// Greatest date first; equal dates in catalog order (the higher slot first).
bool comesBefore(std::string_view date, std::uint32_t slot, std::string_view otherDate,
                 std::uint32_t otherSlot) {
  // Two records never share a slot, so this is a strict total order: the full sort and a later
  // single insertion agree on one place for each record.
  return date != otherDate ? date > otherDate : slot > otherSlot;
}

// A date's first sixteen bytes as two numbers that compare as the text does (big-endian, a
// shorter text padded with zeros), so that a sort rarely reads the text itself.
struct DateKey {
  // The text "2024-03-05" puts "2024-03-" in `high` and "05" followed by six zero bytes in `low`.
  // The defaulted comparison reads the members in the order declared, so `high` must stay first.
  // The cast to unsigned char keeps bytes above 127 from turning negative and spoiling the order.
  std::uint64_t high = 0, low = 0;
  explicit DateKey(std::string_view date) {
    for (std::size_t i = 0; i < 16; ++i) {
      const auto byte = i < date.size() ? static_cast<unsigned char>(date[i]) : 0u;
      (i < 8 ? high : low) |= std::uint64_t{byte} << (8 * (7 - i % 8));
    }
  }
  auto operator<=>(const DateKey&) const = default;
};

// With `months`, each record's month in local time as well (by slot).
template <class View>
std::vector<std::uint32_t> byDate(const json::array& list,
                                  std::vector<std::int8_t>* months = nullptr) {
  // Sorted in place of the bare slots so that a comparison does not have to look the record up in
  // the JSON list again.
  struct Dated {
    DateKey key;
    std::string_view date;  // the stored text, or one of `written`
    std::uint32_t slot;
  };
  std::vector<Dated> dated;
  // `Dated` keeps views into these strings. A deque leaves its elements where they are when it
  // grows at the end; a vector would move them and leave the views dangling.
  std::deque<std::string> written;  // dates stored as something else than text
  dated.reserve(list.size());
  // Sized for the whole list, with 0 for entries that are not objects: those get no place in the
  // date order but still occupy a slot.
  if (months) months->assign(list.size(), 0);
  // The list does not change while it is sorted: its dates are read in place.
  for (std::uint32_t slot = 0; slot < list.size(); ++slot) {
    const auto* r = list[list.size() - 1 - slot].if_object();
    if (!r) continue;
    const auto* stored = View(*r).dateValue();
    const auto date = stored && stored->is_string()
                          ? std::string_view(stored->get_string())
                          : std::string_view(written.emplace_back(fields::text(stored)));
    dated.push_back({DateKey(date), date, slot});
    if (months) (*months)[slot] = static_cast<std::int8_t>(localMonth(date));
  }
  // The numeric keys settle most comparisons. "2024-03-05T10:15:30" and "2024-03-05T10:15:45"
  // share their first sixteen bytes, so their keys are equal and the full text, then the slot,
  // decides.
  std::sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
    if (a.key != b.key) return a.key > b.key;
    return comesBefore(a.date, a.slot, b.date, b.slot);
  });
  std::vector<std::uint32_t> slots;
  slots.reserve(dated.size());
  for (const auto& d : dated) slots.push_back(d.slot);
  return slots;
}

// Puts the slot in its place by date, reading the dates of the records it is compared with.
template <class View>
void placeByDate(std::vector<std::uint32_t>& order, const json::array& list, std::uint32_t slot) {
  // The list must already hold the record, and `order` must be sorted and not contain the slot
  // yet. The binary search then reads the dates of a few records instead of sorting everything
  // again.
  const auto date = dateOf<View>(list, slot);
  const auto at = std::partition_point(order.begin(), order.end(), [&](std::uint32_t other) {
    return comesBefore(dateOf<View>(list, other), other, date, slot);
  });
  order.insert(at, slot);
}

// Takes the slot out; with `shift`, the slots above it come down by one (the record was erased).
void removeSlot(std::vector<std::uint32_t>& order, std::uint32_t slot, bool shift) {
  // Does nothing to the order when the slot is absent, as for an entry that was not an object.
  // With `shift`, erasing slot 2 from 4, 2, 0, 3 leaves 3, 0, 2.
  std::erase(order, slot);
  if (shift)
    for (auto& s : order)
      if (s > slot) --s;
}

}  // namespace

// Expenses are described by slot, and an entry that is not an object keeps a default description
// so that positions in `expenses` still equal slots. Payments need just their months and date
// order here, as their amounts, days and currencies come from PaymentIndex.
InventoryIndex::InventoryIndex(const json::object& catalog) {
  const auto& list = catalog::listOf(catalog, "expenses");
  expenses.resize(list.size());
  for (std::size_t slot = 0; slot < list.size(); ++slot)
    if (const auto* e = list[list.size() - 1 - slot].if_object())
      expenses[slot] = describe(*e, catalog);
  paymentsByDate = byDate<catalog::Payment>(catalog::listOf(catalog, "payments"), &paymentMonths);
  expensesByDate = byDate<catalog::Expense>(list);
}

// Reduces an expense to what filtering and totalling need. The result depends on the currency list
// as well as on the record, which is why apply() gives up when "devises" changes.
InventoryIndex::Expense InventoryIndex::describe(const json::object& record,
                                                 const json::object& catalog) const {
  const auto currencies = catalog::Catalog(catalog).currencies();
  const catalog::Expense e(record);
  Expense op;
  const auto date = e.date();
  op.day = date.substr(0, 10);
  op.month = localMonth(date);
  // `key` chooses the card and is always set from the expense, while `tickId` stays unset when no
  // currency record has that id. Such an expense can pass just when no currency filter applies.
  op.key = expenseCurrencyKey(e, currencies);
  // The tick of the currency record it is totalled in lets it through.
  if (currencies.find(catalog::Id(op.key))) op.tickId = op.key;
  op.amount = e.amount();
  return op;
}

// Expects the catalog as it stands after the edit. False means the index could not follow the
// change and must be built again: a whole new document, or a currency change, which can alter the
// key of any expense. Edits to lists the inventory does not read return true with nothing to do.
bool InventoryIndex::apply(const store::CatalogEdit& edit, const json::object& catalog) {
  if (edit.kind == store::CatalogEdit::Kind::Document || edit.list == "devises") return false;
  if (edit.list == "payments") return applyToPayments(edit, catalog::listOf(catalog, "payments"));
  if (edit.list == "expenses") return applyToExpenses(edit, catalog);
  return true;
}

bool InventoryIndex::applyToPayments(const store::CatalogEdit& edit, const json::array& payments) {
  using Kind = store::CatalogEdit::Kind;
  // The size is the one after the edit. With 5 payments, inserting one first gives size 6 and slot
  // 5, so 5 + 1 matches; erasing it again gives size 5 and slot 5, so 5 + 0 matches. Any other
  // place would renumber slots and is left to a rebuild.
  const auto slot = static_cast<std::uint32_t>(edit.slot(payments.size()));
  // Payments are only ever put first (a new one) or taken back from there (its undo).
  if (edit.kind != Kind::Replace && slot + (edit.kind == Kind::Insert ? 1 : 0) != payments.size())
    return false;
  // No shift is needed: an erased payment held the highest slot, and a replaced one keeps its
  // slot. A replaced payment leaves the order too, because its date may have changed.
  if (edit.kind != Kind::Insert) removeSlot(paymentsByDate, slot, false);
  if (edit.kind == Kind::Erase) {
    paymentMonths.pop_back();
    return true;
  }
  // The new payment has the highest slot, so one element at the end makes paymentMonths[slot]
  // valid for the writes below.
  if (edit.kind == Kind::Insert) paymentMonths.push_back(0);
  // Cleared first so that a payment replaced by something other than an object does not keep its
  // former month.
  paymentMonths[slot] = 0;
  if (payments[edit.position].is_object()) {
    placeByDate<catalog::Payment>(paymentsByDate, payments, slot);
    paymentMonths[slot] =
        static_cast<std::int8_t>(localMonth(dateOf<catalog::Payment>(payments, slot)));
  }
  return true;
}

// Unlike payments, expenses may be inserted or erased anywhere, so the slots above the change are
// renumbered here. `expenses` and `expensesByDate` must be changed together, since the second
// holds positions in the first.
bool InventoryIndex::applyToExpenses(const store::CatalogEdit& edit, const json::object& catalog) {
  using Kind = store::CatalogEdit::Kind;
  const auto& list = catalog::listOf(catalog, "expenses");
  const auto slot = static_cast<std::uint32_t>(edit.slot(list.size()));
  if (edit.kind == Kind::Erase) {
    expenses.erase(expenses.begin() + slot);
    removeSlot(expensesByDate, slot, true);
    return true;
  }
  const auto* e = list[edit.position].if_object();
  if (edit.kind == Kind::Insert) {
    // Makes room before the record is placed: inserting at slot 2 turns 2, 3, 4 into 3, 4, 5. This
    // has to come before placeByDate(), which reads the dates through the list as it is after the
    // insertion and would otherwise compare with the wrong records.
    for (auto& s : expensesByDate)
      if (s >= slot) ++s;
    expenses.insert(expenses.begin() + slot, Expense{});
  } else {
    removeSlot(expensesByDate, slot, false);
  }
  // An entry that is not an object gets an empty description and no place in the date order, the
  // same state the constructor gives it.
  expenses[slot] = e ? describe(*e, catalog) : Expense{};
  if (e) placeByDate<catalog::Expense>(expensesByDate, list, slot);
  return true;
}

namespace {

// The raw date is kept last in the row, beside the one formatted for display, because the
// spreadsheet needs the stored text and not the short form or the dash.
InventoryRow paymentRow(const catalog::Payment& p, double amount) {
  const auto date = p.date();
  const auto eleve = p.studentName();
  return {date.empty() ? std::string("—") : format::formatShortDate(date),
          "Entrée",
          eleve.empty() ? "—" : "Paiement frais - " + eleve,
          amount,
          p.currencyOrDefault(),
          date};
}

InventoryRow expenseRow(const catalog::Expense& e, double amount) {
  const auto date = e.date();
  return {date.empty() ? std::string("—") : format::formatShortDate(date),
          std::string(expenseTypeLabel(e)),
          nonEmptyOr(e.reason(), "Dépense") + " - " + nonEmptyOr(e.beneficiary(), "—"),
          amount,
          e.currencyOrDefault(),
          date};
}

// The card of a payment and the currency tick that lets it through, by its `devise_id` and
// `devise` (texts the payment index holds once, so pointers tell them apart).
struct PaymentCurrency {
  std::string key;
  std::optional<std::string> tickId;
  // A position rather than a pointer, because appending another card may move the whole vector.
  std::optional<std::size_t> card;  // its card's place among the cards, once counted
};

}  // namespace

// For a single use: both indexes are built for this call and dropped afterwards. Callers that draw
// repeatedly should pass shared ones to the other overload.
Inventory buildInventory(const json::object& catalog, const InventoryFilters& f) {
  return buildInventory(catalog, PaymentIndex(catalog), InventoryIndex(catalog), f);
}

// `payments` and `index` must both match the current state of `catalog`, because slots from either
// are turned into positions in its lists. `rowLimit` cuts the rows alone; counts, cards and totals
// cover the whole selection.
Inventory buildInventory(const json::object& catalog, const PaymentIndex& payments,
                         const InventoryIndex& index, const InventoryFilters& f,
                         std::size_t rowLimit) {
  Inventory out;
  const auto currencies = catalog::Catalog(catalog).currencies();
  // An unset currency filter stands for every currency of the catalog being ticked, so a record
  // whose currency is unknown is left out. A filter that is set but empty means nothing is ticked,
  // and then no currency test is made at all, which lets unknown currencies in.
  const auto tickedIds = f.currencies ? *f.currencies : allCurrencyIds(catalog);
  const bool everyCurrency = tickedIds.empty();
  const auto passes = [&](int month, const std::string& day) {
    return withinBounds(day, f) && (f.month == 0 || month == f.month);
  };

  // Resolving a currency scans the currency records, so it is done once per distinct pair of
  // texts. Map nodes do not move when others are added, which keeps `last` and the returned
  // references valid.
  std::map<std::pair<const std::string*, const std::string*>, PaymentCurrency> known;
  // Payments follow one another in a few currencies: the last one found is asked first.
  std::pair<const std::string*, const std::string*> lastShape{};
  PaymentCurrency* last = nullptr;
  const auto currencyOf = [&](const PaymentFacts& p) -> PaymentCurrency& {
    const std::pair shape{p.currencyId, p.currency};
    if (last && lastShape == shape) return *last;
    auto [at, added] = known.try_emplace(shape);
    lastShape = shape;
    last = &at->second;
    if (!added) return at->second;
    if (const auto c = paymentCurrency(currencies, *p.currencyId, *p.currency)) {
      at->second.key = c->id().text();
      at->second.tickId = at->second.key;
    } else {
      // With no matching record, the payment is totalled under its own currency text, or under
      // "na" when it has none. `tickId` stays unset, so it passes just when no currency filter
      // applies.
      at->second.key = nonEmptyOr(*p.currency, "na");
    }
    return at->second;
  };
  // Selected payments and expenses, by slot; counted in their cards in catalog order.
  const auto& all = payments.bySlot();
  // The facts are in ascending slot order, so the last one gives the size needed. Walking them
  // backwards follows the catalog from its first record, which decides the order of the cards.
  std::vector<char> paymentSelected(all.empty() ? 0 : all.back().slot + 1, 0);
  for (auto p = all.rbegin(); p != all.rend(); ++p) {
    if (!passes(index.paymentMonths[p->slot], *p->day)) continue;
    auto& currency = currencyOf(*p);
    if (!everyCurrency && !(currency.tickId && ticked(tickedIds, *currency.tickId))) continue;
    paymentSelected[p->slot] = 1;
    ++out.paymentCount;
    if (!currency.card) {
      // The position is taken from the address at once, before another card can be appended.
      // Different pairs of texts may lead to the same card, since cardOf() searches by key.
      const auto& card = cardOf(out.cards, currencies, currency.key);
      currency.card = static_cast<std::size_t>(&card - out.cards.data());
    }
    out.cards[*currency.card].entries += p->amount;
  }
  std::vector<char> expenseSelected(index.expenses.size(), 0);
  // The test reads the slot and then lowers it, so the body sees size - 1 down to 0 and an empty
  // list is skipped without the unsigned counter wrapping into the loop.
  for (std::size_t slot = index.expenses.size(); slot-- > 0;) {
    const auto& e = index.expenses[slot];
    if (!passes(e.month, e.day)) continue;
    if (!everyCurrency && !(e.tickId && ticked(tickedIds, *e.tickId))) continue;
    expenseSelected[slot] = 1;
    ++out.expenseCount;
    // Looked up by key, so an expense joins the card its currency already got from payments; a
    // currency met among expenses alone gets its card after those.
    cardOf(out.cards, currencies, e.key).expenses += e.amount;
  }

  // The most recent first, from both date orders at once; on the same date the payment first.
  const auto& paymentList = catalog::listOf(catalog, "payments");
  const auto& expenseList = catalog::listOf(catalog, "expenses");
  auto nextPayment = index.paymentsByDate.begin();
  auto nextExpense = index.expensesByDate.begin();
  // Moves to the next selected slot. The size test matters because the date order may hold a slot
  // above the last one the selection covers.
  const auto skip = [](auto& it, auto end, const std::vector<char>& selected) {
    while (it != end && !(*it < selected.size() && selected[*it])) ++it;
  };
  // The date orders hold slots of objects alone, so the entry is read as an object without a test.
  const auto recordAt = [](const json::array& list, std::uint32_t slot) -> const json::object& {
    return list[list.size() - 1 - slot].get_object();
  };
  // A merge of two sorted lists: each turn takes the later of the two next records, so rows come
  // out in order without sorting and the work stops once the limit is reached.
  while (out.rows.size() < rowLimit) {
    skip(nextPayment, index.paymentsByDate.end(), paymentSelected);
    skip(nextExpense, index.expensesByDate.end(), expenseSelected);
    const bool payment = nextPayment != index.paymentsByDate.end();
    const bool expense = nextExpense != index.expensesByDate.end();
    if (!payment && !expense) break;
    if (payment && (!expense || catalog::Payment(recordAt(paymentList, *nextPayment)).date() >=
                                    catalog::Expense(recordAt(expenseList, *nextExpense)).date())) {
      // Found without a test for null: a payment is selected above from the facts of this same
      // index.
      const auto* facts = payments.find(*nextPayment);
      out.rows.push_back(
          paymentRow(catalog::Payment(recordAt(paymentList, *nextPayment)), facts->amount));
      ++nextPayment;
    } else {
      out.rows.push_back(expenseRow(catalog::Expense(recordAt(expenseList, *nextExpense)),
                                    index.expenses[*nextExpense].amount));
      ++nextExpense;
    }
  }

  // The texts keep one amount per card with its label, joined by " · ", or by " + " for the
  // multi-currency profit. The numeric totals add the cards' plain numbers with no conversion, so
  // they carry no currency.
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
  // With the filter unset, each currency's code is listed; "Toutes" appears when the tick list is
  // empty.
  std::string codes;
  for (const auto c : currencies)
    if (ticked(tickedIds, c.id().text())) codes += (codes.empty() ? "" : " / ") + c.code();
  out.currencySummary = "Devises : " + (everyCurrency ? std::string("Toutes") : codes);
  return out;
}

// Writes the rows it is given, so the inventory must be built without a row limit for a complete
// export. The second sheet comes from the cards and does not depend on that limit.
std::vector<print::XlsxSheet> inventorySheets(const Inventory& inv) {
  using print::XlsxCell;
  using print::XlsxKind;
  print::XlsxSheet operations{.name = "Opérations",
                              .columns = {{"Date", XlsxKind::Date}, {"Type"}, {"Libellé"}}};
  print::MoneyColumns amounts;
  // The currencies are all noted before any row is written, because the columns must be fixed
  // first for the amounts of every row to line up.
  for (const auto& r : inv.rows) amounts.note(r.currency);
  amounts.addColumns(operations, "Montant");
  for (const auto& r : inv.rows) {
    // The stored date goes in here, since the column is typed as a date and the displayed text may
    // be just a dash.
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

// Drawn twice on the page, in the head and under the filters, with the same action; the id is a
// parameter so that the two stay distinct.
void writeResetButton(Html& h, const char* id) {
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", id},
             {"data-action", kInventoryResetAction}},
            " Réinitialiser");
}

// With nothing selected a placeholder figure is drawn, so the block is never empty. The large
// amount is the profit, with entries and expenses in small below it.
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

// The names given to the inputs are the ones onAction() reads back, so the two must change
// together. The form is drawn from the filters in force, which keeps the choices on screen after
// each new rendering.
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
  // "Tous les mois" posts an empty value, which onAction() turns back into month 0.
  h.element("option", {{"value", ""}, {"selected", f.month == 0}}, "Tous les mois");
  for (int m = 1; m <= 12; ++m)
    h.element("option", {{"value", std::to_string(m)}, {"selected", f.month == m}},
              kMonthNames[m - 1]);
  h.close("select");
  h.close("label");
  // The same default as in buildInventory(): an unset filter shows each box ticked, as the
  // selection treats it.
  const auto tickedIds = f.currencies ? *f.currencies : allCurrencyIds(catalog);
  h.open("fieldset", {{"class", "orp-inventory-currencies"}});
  h.element("legend", "Devise");
  // Every box is posted (hidden marker) so that unticking the last one is seen as "none".
  h.empty("input", {{"type", "hidden"}, {"name", "currencies_present"}, {"value", "1"}});
  for (const auto c : catalog::Catalog(catalog).currencies()) {
    const auto id = c.id().text();
    h.open("label", {{"class", "orp-check"}});
    h.empty("input",
            {{"type", "checkbox"},
             {"name", "currency_" + id},
             {"id", "inventory-currency-" + id},
             {"checked", std::find(tickedIds.begin(), tickedIds.end(), id) != tickedIds.end()},
             {"data-change", kInventoryFilterAction}});
    h.element("span", c.code() + " (" + c.displayName() + ")");
    h.close("label");
  }
  h.element("small", "Sélectionnez les devises affichées ou laissez tout coché.");
  h.close("fieldset");
  writeResetButton(h, "inventory-reset-bottom");
  h.close("form");
  h.close("section");
}

// The counts and figures describe the whole selection, while the table shows just the rows that
// were kept, so it can be shorter than the counts say.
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
  widgets::writeFigure(h, "inventory-total-entries", "Total entrées", inv.entriesText);
  widgets::writeFigure(h, "inventory-total-expenses", "Total dépenses", inv.expensesText);
  widgets::writeFigure(h, "inventory-total-profit", "Total bénéfice", inv.profitText);
  widgets::writeFigure(h, "inventory-multi", "Total global multi-devise", inv.multiCurrencyText);
  h.close("div");
  // This early return has to close the section itself, as the closing calls at the end are not
  // reached.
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

Html renderInventory(const json::object& catalog, const PaymentIndex& payments,
                     const InventoryIndex& index, const InventoryFilters& filters,
                     const session::SessionRecord* session) {
  // No row limit is given, so the declared default applies to the page.
  const auto inv = buildInventory(catalog, payments, index, filters);
  Html h;
  h.open("div", {{"class", "orp-expense-page"}, {"id", "inventory"}});
  widgets::openPageHead(
      h, {.kicker = "Gestion Depense",
          .title = "Inventaire financier",
          .lead = "Entrées issues des frais scolaires, dépenses enregistrées, avances sur salaire "
                  "et bénéfices par devise."});
  // The link is drawn just for a session allowed to open the expenses.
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
  widgets::closePageHead(h);
  writeCards(h, inv);
  h.open("div", {{"class", "orp-expense-columns with-form"}});
  writeFilters(h, catalog, filters);
  writeOperations(h, inv);
  h.close("div");
  h.close("div");
  return h;
}

// Without a catalog store the page is empty. The indexes are obtained from the store at each
// rendering, together with its catalog, so that slots and records agree.
Html InventoryScreen::render(shell::ScreenContext& ctx) {
  auto* store = ctx.services().catalog.get();
  if (!store) return Html{};
  return renderInventory(store->catalog(), sharedCollectionsIndex(*store).payments,
                         store::sharedIndex<InventoryIndex>(*store), filters_,
                         ctx.services().session());
}

// Returns true for the three inventory actions, even when an export finds no store and adds no
// effect, and false for anything else.
bool InventoryScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                               std::vector<web::Effect>& effects) {
  if (event.action == kInventoryXlsxAction) {
    if (auto* store = ctx.services().catalog.get()) {
      // SIZE_MAX lifts the row limit, so the file holds the whole selection made by the filters in
      // force and not just the rows on screen.
      const auto inventory =
          buildInventory(store->catalog(), sharedCollectionsIndex(*store).payments,
                         store::sharedIndex<InventoryIndex>(*store), filters_, SIZE_MAX);
      effects.push_back(print::downloadXlsx(
          "inventaire-financier-" + format::localIsoDate(std::time(nullptr)) + ".xlsx",
          inventorySheets(inventory)));
    }
    return true;
  }
  if (event.action == kInventoryResetAction) {
    // Also unsets the currency filter, which ticks each currency again.
    filters_ = InventoryFilters{};
    return true;
  }
  if (event.action != kInventoryFilterAction) return false;
  const auto& f = event.fields;
  // The dates and the month are replaced at each event, so a change to one field must be posted
  // with the rest of the form.
  filters_.start = fields::text(f, "start");
  filters_.end = fields::text(f, "end");
  const auto month = fields::integerOr0(f, "month");
  // The range is checked before narrowing to int: 13 or a negative number becomes 0, no month
  // filter, and kMonthNames is never indexed out of bounds.
  filters_.month = month >= 1 && month <= 12 ? static_cast<int>(month) : 0;
  // Without the marker the former choice is kept, since absent boxes would look unticked. Ids are
  // taken from the catalog and not from the posted names, so a box for a currency that no longer
  // exists is ignored. With each box unticked the list is set but empty, which removes the
  // currency filter.
  if (f.contains("currencies_present") && ctx.services().catalog) {
    std::vector<std::string> ids;
    for (const auto& id : allCurrencyIds(ctx.services().catalog->catalog()))
      if (fields::isTruthy(f.if_contains("currency_" + id))) ids.push_back(id);
    filters_.currencies = std::move(ids);
  }
  return true;
}

}  // namespace orp::cashier
