/*
 * Builds the cash journal of one local day and shows it as a web page, a 72 mm slip, an A4
 * document or an Excel workbook. JournalIndex files payments and expenses under the day their
 * stored date names, and follows catalog edits so that a day is found without reading the whole
 * lists. buildCashJournal turns that index and a JournalQuery into rows, totals per currency and a
 * pending count, which the writers below only format. The screen keeps the chosen day and agent,
 * and works out a fresh query from the session's rights for each render and each export.
 */
#include "cashier/cash_journal_screen.hpp"
#include "catalog/records.hpp"
#include "core/text.hpp"

#include "cashier/expense_ledger.hpp"
#include "cashier/fee_rules.hpp"
#include "core/json_fields.hpp"
#include "format/dates.hpp"
#include "format/money.hpp"
#include "print/documents.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "store/catalog_cache.hpp"
#include "store/catalog_store.hpp"
#include "widgets/icons.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace orp::cashier {

using format::formatMoney;
using web::Html;

namespace {

// Zero padding gives exactly ten characters for a four-digit year, so these strings can be
// compared with the first ten characters of a stored date. For example 2024, 3, 1 gives
// "2024-03-01".
std::string isoDay(int year, int month, int day) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
  return out;
}

// The day before, the day and the day after: a date-time written in UTC names one of them, so
// only those records are read in full to find their local day.
std::vector<std::string> daysAround(std::string_view day) {
  using namespace std::chrono;
  const auto t = format::readLocalDateTime(day);
  // An empty result is also how callers learn that the day cannot be read: buildCashJournal then
  // returns an empty journal and the filter keeps its previous day.
  if (!t) return {};
  // Counting in sys_days carries the offsets over month and year ends: around "2024-03-01" the
  // three days are 2024-02-29, 2024-03-01 and 2024-03-02.
  const sys_days d{year_month_day{year{t->year}, month{static_cast<unsigned>(t->month)},
                                  std::chrono::day{static_cast<unsigned>(t->day)}}};
  std::vector<std::string> out;
  for (const int offset : {-1, 0, 1}) {
    const year_month_day shifted{d + days{offset}};
    out.push_back(isoDay(static_cast<int>(shifted.year()),
                         static_cast<int>(static_cast<unsigned>(shifted.month())),
                         static_cast<int>(static_cast<unsigned>(shifted.day()))));
  }
  return out;
}

// The local date-time of a record dated on the journal's day, or nothing.
std::optional<format::LocalDateTime> onDay(std::string_view text,
                                           const std::vector<std::string>& around,
                                           std::string_view day) {
  // A text shorter than a full date cannot name a day. The cheap prefix test comes next, so that
  // only texts dated near the day are parsed.
  if (text.size() < 10) return std::nullopt;
  if (std::find(around.begin(), around.end(), text.substr(0, 10)) == around.end())
    return std::nullopt;
  const auto local = format::readLocalDateTime(text);
  // The local day decides, not the written one. With a clock one hour ahead of UTC, a record
  // written 23:30 UTC on 2024-03-01 falls at 00:30 on 2024-03-02: it belongs to the journal of the
  // 2nd, although its text names the 1st.
  if (!local || isoDay(local->year, local->month, local->day) != day) return std::nullopt;
  return local;
}

// The day a record's stored date names, when it names one.
template <class View>
std::optional<std::string_view> storedDay(const json::value* record) {
  const auto* r = record ? record->if_object() : nullptr;
  if (!r) return std::nullopt;
  // Only the length is checked here: a malformed date is filed under its first ten characters and
  // is refused later by onDay. A record that is not an object, or whose date is too short, has no
  // day and stays out of the index.
  const auto date = View(*r).storedDate();
  if (date.size() < 10) return std::nullopt;
  return date.substr(0, 10);
}

// Slots count from the end of the list: among five records, the first has slot 4 and the last slot
// 0. A record put at the front therefore takes a new highest slot and leaves the others unchanged.
template <class View>
JournalIndex::ByDay byStoredDay(const json::array& list) {
  JournalIndex::ByDay out;
  // Walking the slots upwards leaves the slots of each day in ascending order, which the binary
  // searches in follow depend on.
  for (std::uint32_t slot = 0; slot < list.size(); ++slot)
    if (const auto day = storedDay<View>(&list[list.size() - 1 - slot]))
      out[std::string(*day)].push_back(slot);
  return out;
}

// Follows one edit of the list: the record's slot leaves the day it had and joins the day it has,
// and the slots above it move by one when a record was put in or taken out below them.
template <class View>
bool follow(JournalIndex::ByDay& byDay, const store::CatalogEdit& edit, const json::array& list) {
  using Kind = store::CatalogEdit::Kind;
  // The list is read as it stands after the edit, while edit.before gives the record as it was.
  // Each return of false happens before the first change to byDay, so a refused edit leaves the
  // index as it was.
  const auto slot = static_cast<std::uint32_t>(edit.slot(list.size()));
  // An insertion has no former record to take out. The other kinds need one, since its old date is
  // the key under which the slot is filed.
  if (edit.kind != Kind::Insert) {
    if (!edit.before) return false;
    if (const auto day = storedDay<View>(edit.before)) {
      const auto found = byDay.find(std::string(*day));
      if (found == byDay.end()) return false;
      auto& slots = found->second;
      const auto at = std::lower_bound(slots.begin(), slots.end(), slot);
      // A slot missing from the day where it should be means that the index and the list no longer
      // agree, so the edit is refused rather than applied to the wrong record.
      if (at == slots.end() || *at != slot) return false;
      slots.erase(at);
      // A day without records leaves the map, as in an index built afresh, where a day exists only
      // once a slot is pushed into it.
      if (slots.empty()) byDay.erase(found);
    }
  }
  // A new record is put first: the slots above it exist only when it was put elsewhere.
  const bool shifts = edit.kind == Kind::Erase || (edit.kind == Kind::Insert && edit.position > 0);
  // Erasing slot 1 of slots 0, 1, 2 turns slot 2 into 1. Inserting at position 2 to make a list of
  // four gives the new record slot 1, and the old slots 1 and 2 become 2 and 3. A replaced record
  // moves nothing.
  if (shifts)
    for (auto& [day, slots] : byDay)
      for (auto& s : slots) {
        // The slots above the edit all move by the same amount, so each day stays sorted. The new
        // record joins its day only after this loop, otherwise its own slot would be moved too.
        if (edit.kind == Kind::Erase && s > slot)
          --s;
        else if (edit.kind == Kind::Insert && s >= slot)
          ++s;
      }
  if (edit.kind == Kind::Erase) return true;
  // edit.position counts from the front of the list, unlike the slot. A record without a usable
  // date is left out, and the edit still counts as followed.
  if (const auto day = storedDay<View>(&list[edit.position])) {
    auto& slots = byDay[std::string(*day)];
    slots.insert(std::lower_bound(slots.begin(), slots.end(), slot), slot);
  }
  return true;
}

// The records of the list dated on one of the days, in catalog order.
template <class View>
std::vector<View> datedOn(const json::array& list, const JournalIndex::ByDay& byDay,
                          const std::vector<std::string>& days) {
  // The days must be distinct: a day given twice would return its records twice.
  std::vector<std::uint32_t> slots;
  for (const auto& day : days)
    if (const auto found = byDay.find(day); found != byDay.end())
      slots.insert(slots.end(), found->second.begin(), found->second.end());
  // The highest slot is the record nearest the front, so descending slots give the order of the
  // list itself, whichever day each slot came from.
  std::sort(slots.begin(), slots.end(), std::greater<>());
  std::vector<View> out;
  out.reserve(slots.size());
  // The bound is checked before the subtraction: with unsigned numbers, a slot past the end would
  // wrap round to a huge index.
  for (const auto slot : slots)
    if (slot < list.size())
      if (const auto* r = list[list.size() - 1 - slot].if_object()) out.emplace_back(*r);
  return out;
}

// Currencies keep the order in which they are first met. The reference returned is good only until
// the next call, because adding a currency may move the whole vector.
CurrencyDay& totalOf(std::vector<CurrencyDay>& totals, const std::string& currency) {
  for (auto& t : totals)
    if (t.currency == currency) return t;
  totals.push_back({.currency = currency});
  return totals.back();
}

}  // namespace

JournalIndex::JournalIndex(const json::object& catalog)
    : payments(byStoredDay<catalog::Payment>(catalog::listOf(catalog, "payments"))),
      expenses(byStoredDay<catalog::Expense>(catalog::listOf(catalog, "expenses"))) {}

// Returns false when the index could not follow the edit and no longer matches the catalog, as for
// a change of the whole document. Edits to other lists return true, since nothing kept here
// depends on them. The catalog passed must already contain the edit.
bool JournalIndex::apply(const store::CatalogEdit& edit, const json::object& catalog) {
  if (edit.kind == store::CatalogEdit::Kind::Document) return false;
  if (edit.list == "payments")
    return follow<catalog::Payment>(payments, edit, catalog::listOf(catalog, "payments"));
  if (edit.list == "expenses")
    return follow<catalog::Expense>(expenses, edit, catalog::listOf(catalog, "expenses"));
  return true;
}

// The rows point at the catalog's records instead of copying them, so the catalog must stay in
// place, unchanged, for as long as the journal is read. A day that cannot be read gives a journal
// with no rows, totals or agents.
CashJournal buildCashJournal(const json::object& catalog, const JournalIndex& index,
                             const JournalQuery& query) {
  CashJournal out;
  const auto around = daysAround(query.day);
  if (around.empty()) return out;
  struct Dated {
    JournalPayment payment;
    std::string sortKey;
  };
  std::vector<Dated> dated;
  std::unordered_set<std::string> agents;
  std::unordered_map<std::string, std::string> classOfStudent;  // filled below, by id
  const catalog::Catalog records(catalog);
  for (const auto p :
       datedOn<catalog::Payment>(catalog::listOf(catalog, "payments"), index.payments, around)) {
    const auto local = onDay(p.storedDate(), around, query.day);
    if (!local) continue;
    const auto agent = std::string(text::trim(p.agent()));
    // Agents are noted before the agent filter applies, so the chooser still offers everyone who
    // took a payment that day when only one of them is shown. The names come from payments alone,
    // not from expenses.
    if (!agent.empty()) agents.insert(agent);
    // No agent in the query means all of them. An empty name is a real filter, which keeps only
    // the payments that carry no agent.
    if (query.agent && agent != *query.agent) continue;
    char time[16], key[32];
    std::snprintf(time, sizeof time, "%02d:%02d", local->hour, local->minute);
    // The key holds the seconds that the displayed time leaves out, so 08:15:40 sorts after
    // 08:15:05 although both rows show 08:15.
    std::snprintf(key, sizeof key, "%02d:%02d:%02d", local->hour, local->minute, local->second);
    JournalPayment row{.record = &p.record(),
                       .time = time,
                       .classe = p.className(),
                       .currency = p.currencyOrDefault(),
                       .amount = p.amount(),
                       .pending = p.isLocal()};
    // Only students whose class is missing are noted, once each however many payments they made.
    // The pass over the students then keeps the first class that is not empty for each id.
    if (row.classe.empty()) classOfStudent.emplace(p.studentId().text(), std::string());
    dated.push_back({std::move(row), key});
  }
  // The class of the students whose payment does not carry it, in one pass over the students.
  if (!classOfStudent.empty())
    for (const auto s : records.students())
      if (const auto found = classOfStudent.find(s.id().text());
          found != classOfStudent.end() && found->second.empty())
        found->second = s.className();
  // Zero-padded times sort correctly as text, "09:05:00" before "10:00:00". The stable sort keeps
  // payments of the same second in catalog order.
  std::stable_sort(dated.begin(), dated.end(),
                   [](const Dated& a, const Dated& b) { return a.sortKey < b.sortKey; });
  for (auto& d : dated) {
    auto& row = d.payment;
    // Each row without a class had its student's id noted above, so this lookup finds an entry. It
    // stays empty when no student has that id or the student has no class, and the writers then
    // show a dash.
    if (row.classe.empty()) row.classe = classOfStudent[row.payment().studentId().text()];
    auto& total = totalOf(out.totals, row.currency);
    ++total.payments;
    total.received += row.amount;
    if (row.pending) ++out.pending;
    // The row is moved last, since the total and the pending count are taken from it first.
    out.payments.push_back(std::move(row));
  }
  // Without expenses, neither the rows nor the totals include any, and a currency used only by an
  // expense gets no total. Since payments are totalled first, such a currency comes after those of
  // the payments.
  if (query.withExpenses) {
    const auto currencies = catalog::Catalog(catalog).currencies();
    for (const auto expense :
         datedOn<catalog::Expense>(catalog::listOf(catalog, "expenses"), index.expenses, around)) {
      // Expenses are checked against the local day as payments are, but they are not sorted by
      // time: they stay in catalog order.
      if (!onDay(expense.storedDate(), around, query.day)) continue;
      if (query.agent && text::trim(expense.user()) != *query.agent) continue;
      JournalExpense row{.record = &expense.record(),
                         .currency = expenseCurrencyCode(expense, currencies),
                         .amount = expense.amount(),
                         .pending = expense.isLocal()};
      auto& total = totalOf(out.totals, row.currency);
      ++total.expenses;
      total.spent += row.amount;
      if (row.pending) ++out.pending;
      out.expenses.push_back(row);
    }
  }
  // The set has no defined order, so sorting keeps the agent list from changing order between two
  // renders.
  out.agents.assign(agents.begin(), agents.end());
  std::sort(out.agents.begin(), out.agents.end());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Documents

namespace {

// Keeps a missing value visible in tables as a dash rather than an empty cell.
std::string orDash(std::string text) {
  return text.empty() ? std::string("—") : text;
}

// The page itself has no margin and the body is fixed at 72 mm, so the side space on the paper
// comes from the body's padding.
constexpr web::Literal kSlipStyle =
    "<style>"
    "@page{size:auto;margin:0}"
    "*{box-sizing:border-box}"
    "html,body{width:72mm;margin:0 auto;padding:0;background:#fff;color:#000;"
    "font-family:Arial,sans-serif;font-size:15px;line-height:1.3}"
    "body{padding:2mm 1.4mm}"
    ".slip-head{text-align:center;border:1px solid #000;padding:4px 2px}"
    ".slip-school{font-weight:bold;font-size:16px}"
    ".slip-title{font-weight:bold;font-size:18px;margin:2px 0}"
    ".slip-rule{border-top:1px dashed #000;margin:5px 0}"
    ".slip-currency{border:1px solid #000;padding:4px;margin:6px 0}"
    ".slip-currency h2{font-size:17px;margin:0 0 3px;text-align:center}"
    ".slip-line{display:flex;justify-content:space-between;gap:4px}"
    ".slip-net{font-weight:bold;font-size:17px;border-top:1px solid #000;margin-top:3px;"
    "padding-top:2px}"
    ".slip-signature{margin-top:14mm;border-top:1px solid #000;text-align:center;"
    "font-size:13px;padding-top:2px}"
    ".slip-small{font-size:12px;text-align:center}"
    "</style>";

constexpr web::Literal kA4Style =
    "<style>"
    "body{font-family:Arial,'DejaVu Sans',sans-serif;font-size:11px;color:#111827}"
    "h1{font-size:18px;margin:0 0 2px}"
    "h2{font-size:13px;margin:14px 0 4px}"
    ".journal-meta{color:#475569;margin:0 0 8px}"
    "table{width:100%;border-collapse:collapse}"
    "th,td{border:1px solid #cbd5e1;padding:3px 5px;text-align:left}"
    "th{background:#eaf6fc;font-size:10px;text-transform:uppercase}"
    "td.amount{text-align:right;white-space:nowrap}"
    "</style>";

void slipLine(Html& h, std::string_view label, const std::string& value, bool net = false) {
  h.open("div", {{"class", net ? "slip-line slip-net" : "slip-line"}});
  h.element("span", label);
  h.element("span", value);
  h.close("div");
}

}  // namespace

// Writes a complete HTML page with its own head and style, unlike the A4 version. withExpenses
// should be the value the journal was built with, as it only decides which lines are printed and
// does not recompute the totals.
Html journalSlipDocument(const CashJournal& journal, const JournalHeading& heading,
                         bool withExpenses) {
  Html h;
  h.raw(
       "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\">"
       "<title>Journal de caisse</title>")
      .raw(kSlipStyle)
      .raw("</head><body>");
  h.open("div", {{"class", "slip-head"}});
  h.element("div", {{"class", "slip-school"}},
            heading.schoolName.empty() ? std::string("Établissement") : heading.schoolName);
  h.element("div", {{"class", "slip-title"}}, "JOURNAL DE CAISSE");
  h.element("div", format::formatLongDate(heading.day));
  h.element("div", "Agent : " + heading.agentLabel);
  h.close("div");
  if (journal.totals.empty())
    h.element("p", {{"class", "slip-small"}}, "Aucune opération ce jour.");
  // Each currency gets its own framed block, because amounts in different currencies are never
  // added together.
  for (const auto& t : journal.totals) {
    h.open("section", {{"class", "slip-currency"}});
    h.element("h2", t.currency);
    slipLine(h, "Paiements", std::to_string(t.payments));
    slipLine(h, "Total reçu", formatMoney(t.received, t.currency));
    if (withExpenses) {
      slipLine(h, "Dépenses", std::to_string(t.expenses));
      slipLine(h, "Total dépensé", formatMoney(t.spent, t.currency));
    }
    slipLine(h, "Net", formatMoney(t.net(), t.currency), true);
    h.close("section");
  }
  if (journal.pending > 0)
    slipLine(h, "En attente de synchronisation", std::to_string(journal.pending));
  h.element("div", {{"class", "slip-rule"}}, "");
  h.element("div", {{"class", "slip-small"}}, "Imprimé le " + heading.printedAt);
  h.element("div", {{"class", "slip-signature"}}, "Signature de l’agent");
  h.element("div", {{"class", "slip-signature"}}, "Signature du responsable");
  h.raw("</body></html>");
  return h;
}

// Builds only the style and the content: print::a4Document makes the final document from them at
// the end. The lists of payments and expenses follow the order of the journal.
Html journalA4Document(const CashJournal& journal, const JournalHeading& heading,
                       bool withExpenses) {
  Html f;
  f.raw(kA4Style);
  f.element("h1", "Journal de caisse — " + format::formatLongDate(heading.day));
  f.element("p", {{"class", "journal-meta"}},
            (heading.schoolName.empty() ? std::string("Établissement") : heading.schoolName) +
                " · Agent : " + heading.agentLabel + " · Imprimé le " + heading.printedAt);
  f.element("h2", "Totaux par devise");
  f.open("table").open("thead").open("tr");
  for (const char* head : {"Devise", "Paiements", "Total reçu", "Total dépensé", "Net"})
    f.element("th", head);
  f.close("tr").close("thead").open("tbody");
  for (const auto& t : journal.totals) {
    f.open("tr");
    f.element("td", t.currency);
    f.element("td", std::to_string(t.payments));
    f.element("td", {{"class", "amount"}}, formatMoney(t.received, t.currency));
    f.element("td", {{"class", "amount"}}, formatMoney(t.spent, t.currency));
    f.element("td", {{"class", "amount"}}, formatMoney(t.net(), t.currency));
    f.close("tr");
  }
  f.close("tbody").close("table");
  f.element("h2", "Paiements (" + std::to_string(journal.payments.size()) + ")");
  f.open("table").open("thead").open("tr");
  for (const char* head : {"Heure", "Référence", "Élève", "Classe", "Frais", "Montant", "Statut"})
    f.element("th", head);
  f.close("tr").close("thead").open("tbody");
  for (const auto& p : journal.payments) {
    f.open("tr");
    f.element("td", p.time);
    f.element("td", orDash(p.payment().reference()));
    f.element("td", orDash(p.payment().studentName()));
    f.element("td", orDash(p.classe));
    f.element("td", orDash(p.payment().feeLabel()));
    f.element("td", {{"class", "amount"}}, formatMoney(p.amount, p.currency));
    f.element("td", p.pending ? "En attente" : "Synchronisé");
    f.close("tr");
  }
  f.close("tbody").close("table");
  if (withExpenses) {
    f.element("h2", "Dépenses (" + std::to_string(journal.expenses.size()) + ")");
    f.open("table").open("thead").open("tr");
    for (const char* head : {"Motif", "Bénéficiaire", "Type", "Montant", "Statut"})
      f.element("th", head);
    f.close("tr").close("thead").open("tbody");
    for (const auto& e : journal.expenses) {
      f.open("tr");
      f.element("td", orDash(e.expense().reason()));
      f.element("td", orDash(e.expense().beneficiary()));
      f.element("td", std::string(expenseTypeLabel(e.expense())));
      f.element("td", {{"class", "amount"}}, formatMoney(e.amount, e.currency));
      f.element("td", e.pending ? "En attente" : "Synchronisé");
      f.close("tr");
    }
    f.close("tbody").close("table");
  }
  return print::a4Document(f);
}

// The sheets come in a fixed order: payments, then expenses when they may be seen, then totals. An
// empty day still gives its sheets, with headings and no rows.
std::vector<print::XlsxSheet> journalSheets(const CashJournal& journal, bool withExpenses) {
  using print::XlsxCell;
  using print::XlsxKind;
  std::vector<print::XlsxSheet> sheets;
  print::XlsxSheet payments{.name = "Paiements",
                            .columns = {{"Date et heure", XlsxKind::DateTime},
                                        {"Référence"},
                                        {"Élève"},
                                        {"Classe"},
                                        {"Frais"},
                                        {"Agent"}}};
  print::MoneyColumns paymentAmounts;
  // The currencies have to be known before the money columns are added, hence a first pass over
  // the payments and a second one that writes the rows.
  for (const auto& p : journal.payments) paymentAmounts.note(p.currency);
  paymentAmounts.addColumns(payments, "Montant");
  // The status column is added after the money columns, and the rows below push their cells in the
  // same order: fixed cells, amounts, status. Changing one without the other would put values
  // under the wrong heading.
  payments.columns.push_back({"Statut"});
  for (const auto& p : journal.payments) {
    // Missing texts stay empty here instead of becoming dashes, so that a filter on blank cells
    // still works in the workbook.
    print::XlsxRow row{
        XlsxCell::text(p.payment().date()),        XlsxCell::text(p.payment().reference()),
        XlsxCell::text(p.payment().studentName()), XlsxCell::text(p.classe),
        XlsxCell::text(p.payment().feeLabel()),    XlsxCell::text(p.payment().agent())};
    paymentAmounts.addCells(row, p.currency, p.amount);
    row.push_back(XlsxCell::text(p.pending ? "En attente" : "Synchronisé"));
    payments.rows.push_back(std::move(row));
  }
  sheets.push_back(std::move(payments));
  if (withExpenses) {
    print::XlsxSheet expenses{
        .name = "Dépenses",
        .columns = {
            {"Date", XlsxKind::Date}, {"Motif"}, {"Bénéficiaire"}, {"Type"}, {"Enregistré par"}}};
    // Expenses have their own set of money columns: a currency used only for payments adds none to
    // this sheet.
    print::MoneyColumns expenseAmounts;
    for (const auto& e : journal.expenses) expenseAmounts.note(e.currency);
    expenseAmounts.addColumns(expenses, "Montant");
    expenses.columns.push_back({"Statut"});
    for (const auto& e : journal.expenses) {
      print::XlsxRow row{XlsxCell::text(e.expense().date()), XlsxCell::text(e.expense().reason()),
                         XlsxCell::text(e.expense().beneficiary()),
                         XlsxCell::text(std::string(expenseTypeLabel(e.expense()))),
                         XlsxCell::text(e.expense().user())};
      expenseAmounts.addCells(row, e.currency, e.amount);
      row.push_back(XlsxCell::text(e.pending ? "En attente" : "Synchronisé"));
      expenses.rows.push_back(std::move(row));
    }
    sheets.push_back(std::move(expenses));
  }
  // One line per currency: the amounts of a line share its currency, never another's.
  print::XlsxSheet totals{.name = "Totaux",
                          .columns = {{"Devise"},
                                      {"Paiements", XlsxKind::Number},
                                      {"Total reçu", XlsxKind::Money},
                                      {"Dépenses", XlsxKind::Number},
                                      {"Total dépensé", XlsxKind::Money},
                                      {"Net", XlsxKind::Money}}};
  for (const auto& t : journal.totals)
    totals.rows.push_back({XlsxCell::text(t.currency), XlsxCell::number(t.payments),
                           XlsxCell::number(t.received), XlsxCell::number(t.expenses),
                           XlsxCell::number(t.spent), XlsxCell::number(t.net())});
  sheets.push_back(std::move(totals));
  return sheets;
}

// ---------------------------------------------------------------------------------------------
// The screen

namespace {

// The name is trimmed because buildCashJournal compares it with trimmed agent names: a stray space
// would hide a cashier's own payments. Without a user it is empty.
std::string userName(const session::SessionRecord* session) {
  const auto* user = session::sessionUser(session);
  return user ? std::string(text::trim(fields::text(*user, "name"))) : std::string();
}

// Managers see every agent's takings; a cashier only their own.
bool mayChooseAgent(const session::SessionRecord* session) {
  // Any one of the two administrator flags or the payment management permission is enough; without
  // a signed-in user the answer is no.
  const auto* user = session::sessionUser(session);
  if (!user) return false;
  return fields::isTruthy(*user, "is_admin_ecole") || fields::isTruthy(*user, "is_full_admin") ||
         session::hasAnyPermission(session, {"paiements.gerer"});
}

bool mayViewExpenses(const session::SessionRecord* session) {
  // Both conditions must hold: the expenses module, and the right to see or to manage expenses.
  // This one answer decides both what is counted and what is shown.
  return session::hasModule(session, "gestion_depenses") &&
         session::hasAnyPermission(session, {"depenses.voir", "depenses.gerer"});
}

void writeCards(Html& h, const CashJournal& j, bool withExpenses) {
  h.open("div", {{"class", "orp-journal-cards"}, {"id", "journal-totals"}});
  if (j.totals.empty()) {
    h.open("div", {{"class", "orp-journal-card"}});
    h.element("strong", "Aucune opération");
    h.element("p", {{"class", "orp-pay-muted"}}, "Rien n’a été reçu ni dépensé ce jour.");
    h.close("div");
  }
  for (const auto& t : j.totals) {
    // The currency is part of the id, which stays unique because the journal holds one total per
    // currency.
    h.open("div", {{"class", "orp-journal-card"}, {"id", "journal-total-" + t.currency}});
    h.element("span", {{"class", "orp-pay-kicker"}}, t.currency);
    h.element("strong", {{"class", "orp-journal-net"}}, formatMoney(t.net(), t.currency));
    h.open("dl");
    auto line = [&](const char* label, const std::string& value) {
      h.open("div");
      h.element("dt", label);
      h.element("dd", value);
      h.close("div");
    };
    line("Paiements", std::to_string(t.payments));
    line("Total reçu", formatMoney(t.received, t.currency));
    if (withExpenses) line("Total dépensé", formatMoney(t.spent, t.currency));
    line("Net", formatMoney(t.net(), t.currency));
    h.close("dl");
    h.close("div");
  }
  h.close("div");
}

void writeStatus(Html& h, bool pending) {
  h.element("span", {{"class", pending ? "orp-pay-status progress" : "orp-pay-status settled"}},
            pending ? "En attente" : "Synchronisé");
}

void writePayments(Html& h, const CashJournal& j) {
  h.open("section", {{"class", "orp-pay-panel"}, {"id", "journal-payments"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Paiements du jour");
  h.element("p", std::to_string(j.payments.size()) + " paiement(s)");
  h.close("div");
  // The early return has to close the section itself, otherwise the rest of the page would end up
  // nested inside it.
  if (j.payments.empty()) {
    h.element("p", {{"class", "orp-pay-empty"}}, "Aucun paiement ce jour.");
    h.close("section");
    return;
  }
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "journal-payments-table"}});
  h.open("thead").open("tr");
  for (const char* head : {"Heure", "Référence", "Élève", "Classe", "Frais", "Montant", "Statut"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (const auto& p : j.payments) {
    h.open("tr");
    h.element("td", p.time);
    h.open("td");
    h.element("strong", orDash(p.payment().reference()));
    h.close("td");
    h.element("td", orDash(p.payment().studentName()));
    h.element("td", orDash(p.classe));
    h.element("td", orDash(p.payment().feeLabel()));
    h.element("td", {{"class", "orp-journal-amount"}}, formatMoney(p.amount, p.currency));
    h.open("td");
    writeStatus(h, p.pending);
    h.close("td");
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
  h.close("section");
}

void writeExpenses(Html& h, const CashJournal& j) {
  h.open("section", {{"class", "orp-pay-panel"}, {"id", "journal-expenses"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Dépenses du jour");
  h.element("p", std::to_string(j.expenses.size()) + " dépense(s)");
  h.close("div");
  // As for payments, an empty day shows a sentence instead of a table with headings alone, and
  // closes the section before leaving.
  if (j.expenses.empty()) {
    h.element("p", {{"class", "orp-pay-empty"}}, "Aucune dépense ce jour.");
    h.close("section");
    return;
  }
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "journal-expenses-table"}});
  h.open("thead").open("tr");
  for (const char* head : {"Motif", "Bénéficiaire", "Type", "Montant", "Statut"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (const auto& e : j.expenses) {
    h.open("tr");
    h.element("td", orDash(e.expense().reason()));
    h.element("td", orDash(e.expense().beneficiary()));
    h.element("td", std::string(expenseTypeLabel(e.expense())));
    h.element("td", {{"class", "orp-journal-amount"}}, formatMoney(e.amount, e.currency));
    h.open("td");
    writeStatus(h, e.pending);
    h.close("td");
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
  h.close("section");
}

void writeFilters(Html& h, const JournalView& v) {
  h.open("form", {{"class", "orp-journal-filters"}, {"id", "journal-filter-form"}});
  h.open("label", {{"class", "orp-field"}, {"for", "journal-day"}});
  h.element("span", "Jour");
  h.empty("input", {{"type", "date"},
                    {"name", "day"},
                    {"id", "journal-day"},
                    {"value", v.query->day},
                    {"required", true},
                    {"data-change", kJournalFilterAction}});
  h.close("label");
  h.open("label", {{"class", "orp-field"}, {"for", "journal-agent"}});
  h.element("span", "Agent");
  if (v.chooser) {
    h.open("select", {{"name", "agent"},
                      {"id", "journal-agent"},
                      {"class", "orp-select"},
                      {"data-change", kJournalFilterAction}});
    // An empty value stands for the user's own takings: query reads an empty agent_ as the name in
    // the session. The label falls back to "Moi" when the session has no name.
    h.element("option", {{"value", ""}, {"selected", v.chosenAgent.empty()}},
              v.me.empty() ? std::string("Moi") : v.me);
    h.element(
        "option",
        {{"value", std::string(kAllAgentsValue)}, {"selected", v.chosenAgent == kAllAgentsValue}},
        kAllAgentsLabel);
    // The user's own name is skipped because the first option already covers it.
    for (const auto& agent : v.journal->agents)
      if (agent != v.me)
        h.element("option", {{"value", agent}, {"selected", v.chosenAgent == agent}}, agent);
    // An agent chosen on one day may have no payment on the next one picked. The name is then
    // added as an option, so the list still shows the filter in force instead of falling back to
    // its first entry.
    if (!v.chosenAgent.empty() && v.chosenAgent != kAllAgentsValue &&
        std::find(v.journal->agents.begin(), v.journal->agents.end(), v.chosenAgent) ==
            v.journal->agents.end())
      h.element("option", {{"value", v.chosenAgent}, {"selected", true}}, v.chosenAgent);
    h.close("select");
  } else {
    // This field has no name attribute, so an HTML form does not submit it: it only shows whose
    // takings are listed.
    h.empty("input",
            {{"type", "text"}, {"id", "journal-agent"}, {"value", v.me}, {"readonly", true}});
  }
  h.close("label");
  h.close("form");
}

}  // namespace

void CashJournalScreen::entered(shell::ScreenContext&) {
  // The journal opens on today's date by the local clock. The agent is not touched here.
  day_ = format::localIsoDate(std::time(nullptr));
}

// The right to choose is checked again at each call, so an agent chosen earlier has no effect once
// the right is gone. Without the right, or with nothing chosen, the user's own name applies; a
// chosen name applies as it is; the value for all agents leaves the filter unset.
JournalQuery CashJournalScreen::query(shell::ScreenContext& ctx) const {
  const auto* session = ctx.services().session();
  JournalQuery q{.day = day_, .withExpenses = mayViewExpenses(session)};
  const bool chooser = mayChooseAgent(session);
  if (!chooser || agent_.empty())
    q.agent = userName(session);
  else if (agent_ != kAllAgentsValue)
    q.agent = agent_;
  return q;
}

JournalHeading CashJournalScreen::heading(shell::ScreenContext& ctx, const JournalQuery& q) const {
  const auto* session = ctx.services().session();
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The label follows the query rather than the chosen value, so a printed document names the
  // filter that was really applied. An empty name is printed as a dash.
  return {.schoolName = shell::sessionText(session, "school", "designation"),
          .day = q.day,
          .agentLabel = q.agent ? orDash(*q.agent) : std::string(kAllAgentsLabel),
          .printedAt = format::formatDateTimeSeconds(nowMs)};
}

// Uses only what the view gives it, with no access to the session or the store. The journal and
// query pointers must not be null, as they are read without a check.
Html renderCashJournal(const JournalView& v) {
  const auto& journal = *v.journal;
  const bool withExpenses = v.query->withExpenses;
  Html h;
  h.open("div", {{"class", "orp-pay-page"}, {"id", "cash-journal"}});
  h.open("header", {{"class", "orp-collect-head"}});
  h.open("div");
  h.element("span", {{"class", "orp-pay-kicker"}}, "Caisse");
  h.element("h1", "Journal de caisse");
  h.element("p", {{"class", "orp-pay-muted"}},
            "Ce que la caisse a reçu et dépensé ce jour, devise par devise.");
  h.close("div");
  h.open("div", {{"class", "orp-pay-links"}});
  // The three buttons differ only in id, label, action and style, and their actions are the ones
  // onAction turns into a document or a file.
  for (const auto& [id, label, action, style] :
       {std::tuple{"journal-print-slip", " Imprimer (72 mm)", kJournalSlipAction,
                   "orp-button primary"},
        std::tuple{"journal-print-a4", " Imprimer (A4)", kJournalA4Action, "orp-button soft"},
        std::tuple{"journal-xlsx", " Exporter Excel", kJournalXlsxAction, "orp-button soft"}})
    h.element("button", {{"type", "button"}, {"class", style}, {"id", id}, {"data-action", action}},
              label);
  h.close("div");
  h.close("header");
  writeFilters(h, v);
  if (journal.pending > 0)
    h.element("p", {{"class", "orp-pay-notice"}, {"id", "journal-pending"}, {"role", "status"}},
              std::to_string(journal.pending) +
                  " opération(s) de ce jour en attente de synchronisation : elles comptent "
                  "dans les totaux.");
  writeCards(h, journal, withExpenses);
  writePayments(h, journal);
  if (withExpenses) writeExpenses(h, journal);
  h.close("div");
  return h;
}

Html CashJournalScreen::render(shell::ScreenContext& ctx) {
  // Until the services have a catalog there is nothing to total, so the screen is empty rather
  // than showing a day without operations.
  if (!ctx.services().catalog) return Html{};
  const auto q = query(ctx);
  auto& store = *ctx.services().catalog;
  const auto journal =
      buildCashJournal(store.catalog(), store::sharedIndex<JournalIndex>(store), q);
  const auto* session = ctx.services().session();
  // The view points at local variables, which is enough because the HTML is finished before this
  // function returns.
  return renderCashJournal({.journal = &journal,
                            .query = &q,
                            .chosenAgent = agent_,
                            .me = userName(session),
                            .chooser = mayChooseAgent(session)});
}

bool CashJournalScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                 std::vector<web::Effect>& effects) {
  if (event.action == kJournalFilterAction) {
    // The day must be readable and exactly ten characters long. A longer date-time such as
    // "2024-03-01T08:00" could be read too, but kept as the day it would never equal the
    // ten-character local day that onDay compares it with, and the journal would stay empty.
    const auto day = fields::text(event.fields, "day");
    // A cleared or half-typed day keeps the last one the journal could show.
    if (!daysAround(day).empty() && day.size() == 10) day_ = day;
    // An event without the agent field leaves the choice as it was, and a sent value counts only
    // for users who may choose. query checks the same right again when the value is used.
    if (event.fields.contains("agent") && mayChooseAgent(ctx.services().session()))
      agent_ = fields::text(event.fields, "agent");
    return true;
  }
  if (event.action != kJournalSlipAction && event.action != kJournalA4Action &&
      event.action != kJournalXlsxAction)
    return false;
  // The action is recognised even without a catalog, but it produces no effect.
  if (!ctx.services().catalog) return true;
  const auto q = query(ctx);
  auto& store = *ctx.services().catalog;
  // The journal is built again from the current catalog and filters, as in render, so the export
  // covers the same day, agent and expense rights as the page.
  const auto journal =
      buildCashJournal(store.catalog(), store::sharedIndex<JournalIndex>(store), q);
  const auto head = heading(ctx, q);
  // One of three actions remains at this point, so the last branch can only be the workbook. Its
  // file name carries the day, for example journal-caisse-2024-03-01.xlsx.
  if (event.action == kJournalSlipAction)
    effects.push_back(print::printDocument(journalSlipDocument(journal, head, q.withExpenses),
                                           print::Paper::Receipt72mm));
  else if (event.action == kJournalA4Action)
    effects.push_back(
        print::printDocument(journalA4Document(journal, head, q.withExpenses), print::Paper::A4));
  else
    effects.push_back(print::downloadXlsx("journal-caisse-" + q.day + ".xlsx",
                                          journalSheets(journal, q.withExpenses)));
  return true;
}

}  // namespace orp::cashier
