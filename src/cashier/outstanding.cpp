/*
 * Works out, for one chosen fee configuration, what the students under it owe, have paid and have
 * overpaid, and writes the result as a screen view, a printable page or a spreadsheet. OwedIndex
 * prepares the students once: their social case, their reading order and a place number shared by
 * one section and class. buildOwedList filters them, settles the configuration per place, then
 * joins the payments into rows and totals. The three writers read that OwedList and calculate no
 * fees. Index and list point at catalog records, so the catalog must outlive both without moving
 * them.
 */
#include "cashier/outstanding.hpp"
#include "core/currency.hpp"

#include "cashier/student_fees.hpp"
#include "catalog/records.hpp"
#include "core/json_fields.hpp"
#include "format/numbers.hpp"
#include "store/catalog.hpp"
#include "web/pagination.hpp"
#include "widgets/stat_tiles.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace orp::cashier {

using format::formatMoney;
using web::Html;

namespace {

// An empty filter lets every student through, and the filters that are set must all match.
bool keptByFilters(const OwedIndex::Student& s, const OwedFilters& f) {
  if (!f.section.empty() && s.sectionId != f.section) return false;
  if (!f.option.empty() && s.optionId != f.option) return false;
  if (!f.classe.empty() && s.classeId != f.classe) return false;
  // "1" keeps the social cases, and any other non-empty value, such as "0", keeps the students
  // without one.
  if (!f.socialCase.empty() && s.socialCase != (f.socialCase == "1")) return false;
  return true;
}

// The student's configurations of the label, when `config` is the one deciding the fee.
std::optional<FeeGroup> decidedBy(const json::object& catalog, const json::object& student,
                                  const json::object& config, const std::string& label) {
  // Takes the student's configurations in the order feeConfigsOf gives them and narrows them to
  // the label, since that order settles which active one comes first.
  std::vector<const json::object*> configs;
  const auto all = feeConfigsOf(catalog, student);
  for (const auto* c : all)
    if (catalog::FeeConfig(*c).label() == label) configs.push_back(c);
  // The first active configuration of the label decides the fee. With two active ones, asking for
  // the second gives nullopt and the student is left out of its list; an inactive one never
  // decides, so its list stays empty.
  const auto decisive = std::find_if(configs.begin(), configs.end(), [](const auto* c) {
    return catalog::FeeConfig(*c).isActive();
  });
  // Compared by address, not by id or content: `config` has to be the record inside this same
  // catalog, as an equal copy would match no student. The test also comes before `configs` is
  // moved from, because `decisive` is an iterator into it.
  if (decisive == configs.end() || *decisive != &config) return std::nullopt;
  return FeeGroup(label, std::move(configs), all);
}

}  // namespace

// One pass over the students gathers what does not depend on the chosen fee or on payments, so the
// same index serves any configuration and filter.
OwedIndex::OwedIndex(const json::object& catalog) {
  const SocialCaseIndex cases(catalog);
  std::unordered_map<std::string, std::size_t> places;
  const auto& all = listOf(catalog, "students");
  students.reserve(all.size());
  for (const auto& v : all) {
    const auto* record = v.if_object();
    if (!record) continue;
    const catalog::Student view(*record);
    // Payments are looked up by this id later on, so a student without one could not be matched to
    // any and is not indexed.
    if (!view.idValue()) continue;
    Student s;
    s.record = record;
    s.name = view.fullName();
    s.code = view.code();
    s.classe = view.className();
    s.sectionId = view.sectionId().text();
    s.optionId = view.optionId().text();
    s.classeId = view.classId().text();
    // The separator keeps the parts of the key apart: section "A" with class "BC" and section "AB"
    // with class "C" would otherwise share a place. The number offered is the next free slot of
    // placeOne, and it is dropped when the key is already known.
    const auto [at, added] = places.emplace(view.section() + '\x1f' + s.classe, placeOne.size());
    // The first student met in a place stands for all of it when configurations are looked up, so
    // placeOne grows exactly when a new number is handed out.
    if (added) placeOne.push_back(record);
    s.place = at->second;
    s.socialCase = cases.of(record).has_value();
    // Looked up for social cases alone; the other students keep the member's initial value, which
    // feeLine receives as it is.
    if (s.socialCase) s.reducingType = reducingSocialCaseType(catalog, *record, &cases);
    students.push_back(std::move(s));
  }
  // The order the list is read in, sorted once rather than at every render.
  std::stable_sort(students.begin(), students.end(), [](const Student& a, const Student& b) {
    // By class, then by name; equal pairs stay in catalog order because the sort is stable.
    // Sorting does not disturb `place`, which indexes placeOne and not `students`.
    return std::tie(a.classe, a.name) < std::tie(b.classe, b.name);
  });
}

// Builds a PaymentIndex for this single call. A caller that already holds one should use the
// overload below and save that work.
OwedList buildOwedList(const json::object& catalog, const OwedIndex& index,
                       const OwedFilters& filters) {
  return buildOwedList(catalog, PaymentIndex(catalog), index, filters);
}

// Rows come out in the index's order. They are not limited to students with a balance: one who has
// paid in full is listed too, with his status.
OwedList buildOwedList(const json::object& catalog, const PaymentIndex& payments,
                       const OwedIndex& index, const OwedFilters& filters) {
  OwedList out;
  if (!filters.config.empty())
    for (const auto c : catalog::Catalog(catalog).feeConfigs())
      if (c.id() == filters.config) out.config = &c.record();  // the last one with that id
  // Without a configuration, or with an unknown id, the list comes back empty with a null
  // `config`, which the writers accept.
  if (!out.config) return out;
  const auto label = catalog::FeeConfig(*out.config).label();
  // Students of one section and class share their configurations: found once per place.
  std::vector<std::optional<std::optional<FeeGroup>>> byPlace(index.placeOne.size());
  for (const auto& s : index.students) {
    if (!keptByFilters(s, filters)) continue;
    auto& group = byPlace[s.place];
    // Two levels of optional: the outer one is empty until the place has been looked up, the inner
    // one is empty when the configuration does not decide there. A negative answer is thus
    // remembered too, and 300 students in 10 places cost at most 10 lookups.
    if (!group) group.emplace(decidedBy(catalog, *index.placeOne[s.place], *out.config, label));
    if (!*group) continue;
    // The group is shared by the place, while the reduction and the payments are the student's
    // own.
    const auto line = feeLine(**group, *s.record, s.reducingType,
                              payments.factsOf(catalog::Student(*s.record).idValue()));
    OwedRow row;
    row.student = s.record;
    row.name = s.name;
    row.code = s.code;
    row.classe = s.classe;
    row.currency = line.currency;
    row.due = line.expected;
    row.paid = line.paid;
    row.remaining = line.remaining;
    row.overpaid = line.overpaid;
    row.status = line.status;
    row.statusKey = line.statusKey;
    // The social case is named only where it goes with the amount: a discount was given or nothing
    // is due. With 100 due and no discount the row carries no mention of it.
    if (line.discount > 0 || line.expected <= 0) row.socialCase = line.socialCase;
    out.due.add(row.currency, row.due);
    out.paid.add(row.currency, row.paid);
    // Remaining and overpaid are summed apart, so one student's surplus never hides another's
    // debt: a row with 50 remaining and a row with 20 overpaid give totals of 50 and 20, not 30.
    out.outstanding.add(row.currency, row.remaining);
    out.overpaid.add(row.currency, row.overpaid);
    // A student who owes nothing is not counted here, even though he has paid nothing.
    if (row.due > 0 && row.paid <= 0) ++out.withoutPayment;
    out.rows.push_back(std::move(row));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// On screen

namespace {

// Passes the chosen configuration's currency along with the totals, or kDefaultCurrency when no
// configuration was found.
std::string totalText(const format::MoneyTotals& totals, const OwedList& list) {
  return totals.text(list.config ? catalog::FeeConfig(*list.config).currency()
                                 : std::string(kDefaultCurrency));
}

// `position` is the 1-based rank in the whole list, not on the page.
void writeRow(Html& h, const OwedRow& row, std::size_t position) {
  h.open("tr", {{"id", "owed-row-" + catalog::Student(*row.student).id().text()}});
  h.element("td", std::to_string(position));
  h.open("td");
  h.element("strong", row.name);
  h.element("div", {{"class", "orp-pay-muted"}},
            "Code : " + std::string(row.code.empty() ? "—" : row.code));
  h.close("td");
  h.element("td", row.classe.empty() ? "—" : row.classe);
  h.open("td", {{"class", "orp-amount"}});
  h.element("div", formatMoney(row.due, row.currency));
  if (row.socialCase) h.element("div", {{"class", "orp-report-social"}}, *row.socialCase);
  h.close("td");
  h.element("td", {{"class", "orp-amount"}}, formatMoney(row.paid, row.currency));
  h.element("td", {{"class", "orp-amount"}}, formatMoney(row.remaining, row.currency));
  h.element("td", {{"class", "orp-amount"}},
            row.overpaid > 0 ? formatMoney(row.overpaid, row.currency) : std::string("—"));
  h.open("td");
  h.element("span", {{"class", "orp-pay-status " + std::string(row.statusKey)}}, row.status);
  h.close("td");
  h.close("tr");
}

}  // namespace

// The figures cover the whole list whatever the page; only the table is cut into pages.
void writeOwedView(Html& h, const OwedList& list, long long page) {
  h.open("div", {{"class", "orp-owed"}, {"id", "owed-view"}});
  h.open("div", {{"class", "orp-inventory-cards"}, {"id", "owed-figures"}});
  widgets::writeFigure(h, "owed-due", "Total exigible", totalText(list.due, list));
  widgets::writeFigure(h, "owed-paid", "Total payé", totalText(list.paid, list));
  widgets::writeFigure(h, "owed-outstanding", "Reste à percevoir",
                       totalText(list.outstanding, list));
  widgets::writeFigure(h, "owed-without", "Élèves sans paiement",
                       std::to_string(list.withoutPayment));
  h.close("div");
  // With no rows the figures stay but the count, print button, table and page bar are left out.
  // The outer div has to be closed here because of the early return.
  if (list.rows.empty()) {
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "owed-empty"}},
              "Aucun élève concerné par ce type de frais dans cette sélection.");
    h.close("div");
    return;
  }
  const auto slice = web::paginate(list.rows.size(), page, kOwedPageSize);
  h.open("div", {{"class", "orp-owed-bar"}});
  // slice.first counts from 0 and the text from 1: first 50 with count 12 reads "51–62".
  h.element("p", {{"class", "orp-pay-muted"}, {"id", "owed-count"}},
            std::to_string(list.rows.size()) + " élève(s) · " + std::to_string(slice.first + 1) +
                "–" + std::to_string(slice.first + slice.count) + " affichés");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "owed-print"},
             {"data-action", kOwedPrintAction}},
            " Imprimer");
  h.close("div");
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "owed-table"}});
  h.open("thead").open("tr");
  for (const char* head :
       {"#", "Élève", "Classe", "Exigible", "Payé", "Reste", "Trop-perçu", "Statut"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (std::size_t i = slice.first; i < slice.first + slice.count; ++i)
    writeRow(h, list.rows[i], i + 1);
  h.close("tbody").close("table").close("div");
  // The bar is given the page from the slice, the one whose rows were just written, and not the
  // page that was asked for.
  web::writePaginationBar(h, slice.page, slice.lastPage, kOwedPageAction, "owed-");
  h.close("div");
}

// ---------------------------------------------------------------------------------------------
// On paper

namespace {

// Rules that matter on paper: table-header-group repeats the column heads on each sheet,
// page-break-inside keeps a row whole, and print-color-adjust keeps the shaded backgrounds. The
// one-letter classes are set on the cells by owedDocument, so rename them in both places.
constexpr web::Literal kOwedStyle = R"(<style>
@page{size:A4;margin:10mm 9mm 11mm 9mm}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{font-family:Arial,"DejaVu Sans",sans-serif;font-size:10.5px;color:#111827;margin:0}
.head{display:grid;grid-template-columns:70px 1fr;gap:10px;align-items:center;margin-bottom:8px}
.head img{width:64px;height:64px;object-fit:contain}
.school{font-size:16px;font-weight:700;text-transform:uppercase;color:#0f3557}
.title{font-size:15px;font-weight:700;margin-top:2px}
.meta{color:#4b5563;margin-top:2px}
.tiles{display:flex;gap:6px;margin:8px 0}
.tile{flex:1;border:1px solid #cbd5e1;padding:5px 7px}
.tile span{display:block;font-size:8.5px;text-transform:uppercase;color:#4b5563}
.tile strong{font-size:12px}
table{width:100%;border-collapse:collapse}
th,td{border:1px solid #cbd5e1;padding:3px 4px;text-align:left;vertical-align:top;overflow-wrap:break-word}
th{font-size:8.5px;font-weight:700;text-transform:uppercase;background:#eaf6fc}
td.n,th.n{width:24px;text-align:center}
td.m,th.m{text-align:right;white-space:nowrap}
td.c,td.s{white-space:nowrap}
thead{display:table-header-group}
tr{page-break-inside:avoid}
tfoot td{font-weight:700;background:#f8fafc}
.foot{text-align:center;color:#4b5563;font-size:9px;margin-top:8px}
</style>)";

}  // namespace

// A complete page with its style embedded, holding every row of the list without pagination.
Html owedDocument(const OwedList& list, const OwedPrint& info) {
  const auto title = std::string("Qui doit encore ? — ") +
                     (list.config ? feeConfigLabel(*list.config) : std::string("Frais"));
  Html h;
  h.raw("<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>")
      .text(title)
      .raw("</title>")
      .raw(kOwedStyle)
      .raw("</head><body>");
  h.open("div", {{"class", "head"}});
  h.open("div");
  // An empty address, or one Url::external turns down, gives no image. The surrounding div is
  // written all the same: it fills the 70px grid column, into which the school's name would
  // otherwise slide.
  if (const auto logo = info.logoUrl.empty() ? std::nullopt : web::Url::external(info.logoUrl))
    h.empty("img", {{"src", *logo}, {"alt", "Logo"}});
  h.close("div");
  h.open("div");
  h.element("div", {{"class", "school"}}, info.school.empty() ? "Établissement" : info.school);
  h.element("div", {{"class", "title"}}, title);
  h.element("div", {{"class", "meta"}},
            (info.year.empty() ? std::string("Année en cours") : info.year) + " · " + info.scope +
                " · Généré le " + info.generatedAt);
  h.close("div");
  h.close("div");
  h.open("div", {{"class", "tiles"}});
  // The first pair spells out its type because the bare braces after it cannot give one to the
  // loop's list.
  for (const auto& [label, value] :
       {std::pair<std::string, std::string>{"Élèves", std::to_string(list.rows.size())},
        {"Total exigible", totalText(list.due, list)},
        {"Total payé", totalText(list.paid, list)},
        {"Reste à percevoir", totalText(list.outstanding, list)},
        {"Sans paiement", std::to_string(list.withoutPayment)}}) {
    h.open("div", {{"class", "tile"}});
    h.element("span", label);
    h.element("strong", value);
    h.close("div");
  }
  h.close("div");
  h.open("table");
  h.open("thead").open("tr");
  h.element("th", {{"class", "n"}}, "#");
  for (const char* head : {"Élève", "Code", "Classe"}) h.element("th", head);
  for (const char* head : {"Exigible", "Payé", "Reste", "Trop-perçu"})
    h.element("th", {{"class", "m"}}, head);
  h.element("th", "Statut");
  h.close("tr").close("thead").open("tbody");
  std::size_t n = 0;
  for (const auto& row : list.rows) {
    h.open("tr");
    h.element("td", {{"class", "n"}}, std::to_string(++n));
    h.element("td", row.name);
    h.element("td", {{"class", "c"}}, row.code.empty() ? "—" : row.code);
    h.element("td", row.classe.empty() ? "—" : row.classe);
    h.element("td", {{"class", "m"}}, formatMoney(row.due, row.currency));
    h.element("td", {{"class", "m"}}, formatMoney(row.paid, row.currency));
    h.element("td", {{"class", "m"}}, formatMoney(row.remaining, row.currency));
    h.element("td", {{"class", "m"}},
              row.overpaid > 0 ? formatMoney(row.overpaid, row.currency) : std::string("—"));
    h.element("td", {{"class", "s"}}, row.status);
    h.close("tr");
  }
  h.close("tbody").open("tfoot").open("tr");
  // Spans "#", Élève, Code and Classe so that the four totals fall under their amount columns;
  // with the blank cell for Statut that makes 4 + 4 + 1 = 9 columns, as in the head. Adding a
  // column means adjusting this count.
  h.element("td", {{"colspan", "4"}}, "Totaux");
  h.element("td", {{"class", "m"}}, totalText(list.due, list));
  h.element("td", {{"class", "m"}}, totalText(list.paid, list));
  h.element("td", {{"class", "m"}}, totalText(list.outstanding, list));
  h.element("td", {{"class", "m"}}, totalText(list.overpaid, list));
  h.element("td", "");
  h.close("tr").close("tfoot").close("table");
  h.element("div", {{"class", "foot"}}, "Document généré par ORP Tamuri — " + info.generatedAt);
  h.raw("</body></html>");
  return h;
}

std::vector<print::XlsxSheet> owedSheets(const OwedList& list) {
  using print::XlsxCell;
  using print::XlsxKind;
  // The money columns take their currency from the first row, or kDefaultCurrency when there is
  // none, since the cells themselves hold bare numbers.
  const auto currency =
      list.rows.empty() ? std::string(kDefaultCurrency) : list.rows.front().currency;
  print::XlsxSheet sheet{.name = "Qui doit encore",
                         .columns = {{"Élève"},
                                     {"Code"},
                                     {"Classe"},
                                     {"Exigible", XlsxKind::Money, currency},
                                     {"Payé", XlsxKind::Money, currency},
                                     {"Reste", XlsxKind::Money, currency},
                                     {"Trop-perçu", XlsxKind::Money, currency},
                                     {"Statut"},
                                     {"Cas social"}}};
  // Cells follow the order of `columns` above, nine in each row. A zero overpayment stays the
  // number 0 here, where screen and paper show a dash, so the column remains numeric.
  for (const auto& r : list.rows)
    sheet.rows.push_back({XlsxCell::text(std::string(r.name)), XlsxCell::text(std::string(r.code)),
                          XlsxCell::text(std::string(r.classe)), XlsxCell::number(r.due),
                          XlsxCell::number(r.paid), XlsxCell::number(r.remaining),
                          XlsxCell::number(r.overpaid), XlsxCell::text(std::string(r.status)),
                          XlsxCell::text(r.socialCase.value_or(""))});
  return {std::move(sheet)};
}

}  // namespace orp::cashier
