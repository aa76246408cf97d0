/*
 * Shows which students paid a school fee over a period, what each still owes, and the payments
 * whose reference matches a search. CollectionsIndex holds the derived data: payment slots by fee,
 * plus per-student arrays that run parallel to the students list and must shift with it on each
 * edit. buildCollections reads that index with the filters and returns plain results, which
 * renderCollections turns into the page and collectionsSheets into a workbook. The screen itself
 * keeps only the filters; onAction changes them and the next render recomputes everything from
 * them. Results point into the catalog, so they must not outlive an edit.
 */
#include "cashier/collections_screen.hpp"
#include "catalog/records.hpp"
#include "core/currency.hpp"

#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/dates.hpp"
#include "format/money.hpp"
#include "format/numbers.hpp"
#include "print/exports.hpp"
#include "session/identity.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/images.hpp"
#include "store/catalog.hpp"
#include "store/catalog_cache.hpp"
#include "store/catalog_store.hpp"
#include "students/quick_find_dialog.hpp"
#include "web/pagination.hpp"
#include "widgets/icons.hpp"
#include "widgets/stat_tiles.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace orp::cashier {

using format::formatMoney;
using web::Html;
using web::paginate;

namespace {

// Caps the reference panel: a short search such as one digit could otherwise match nearly every
// payment of the period.
constexpr std::size_t kMaxReferenceMatches = 20;

// Returns on the first turn of the loop. A catalog without fees gives "", which buildCollections
// treats as "no fee type" and so keeps every payment.
std::string firstFeeLabel(const json::object& catalog) {
  for (const auto fee : catalog::Catalog(catalog).fees()) return fee.label();
  return {};
}

}  // namespace

// The arrays are sized before describe runs, because it writes by slot and never grows them. A
// payment is filed only from its facts, so the payments member has to be built first, as the
// initialiser does.
CollectionsIndex::CollectionsIndex(const json::object& catalog) : payments(catalog) {
  const auto count = static_cast<std::uint32_t>(payments.studentCount());
  names.resize(count);
  searchText.resize(count);
  seniority.resize(count);
  ownCase.resize(count);
  placeOf.resize(count);
  for (std::uint32_t slot = 0; slot < count; ++slot) describe(slot, payments.studentAt(slot));
  for (const auto& p : payments.bySlot()) file(p, true);
}

// Adds a payment's slot to, or removes it from, the list of its label and the list of its
// configuration, or withoutConfig when it has none. The binary search keeps the lists ascending,
// which buildCollections relies on. Adding does not look for a slot already there, so a changed
// payment must be taken out before it is filed again; removing an absent slot does nothing.
void CollectionsIndex::file(const PaymentFacts& p, bool in) {
  const auto change = [&](std::vector<std::uint32_t>& slots) {
    const auto at = std::lower_bound(slots.begin(), slots.end(), p.slot);
    if (in)
      slots.insert(at, p.slot);
    else if (at != slots.end() && *at == p.slot)
      slots.erase(at);
  };
  change(byFee[*p.label]);
  change(p.feeConfigId ? byConfig[*p.feeConfigId] : withoutConfig);
}

// Fills one student's entry in all the parallel arrays. A null record leaves blank texts, but
// still receives the place with empty section and class, so placeOf holds a valid index for every
// described slot.
void CollectionsIndex::describe(std::uint32_t slot, const json::object* record) {
  Place place;
  names[slot] = searchText[slot] = seniority[slot] = std::string();
  ownCase[slot] = 0;
  if (record) {
    const catalog::Student s(*record);
    names[slot] = s.fullName();
    searchText[slot] = text::lowerCase(names[slot] + " " + s.code());
    seniority[slot] = s.seniority();
    ownCase[slot] = s.ownSocialCase();
    place = {s.section(), s.className()};
  }
  // The separator keeps different pairs apart: section "A" with class "BC" and section "AB" with
  // class "C" would otherwise share the key "ABC". The size passed here is the position the new
  // place takes on the next line; for a known key, emplace keeps the stored index. Places are
  // never removed, so indexes held in placeOf stay valid.
  const auto [at, added] = placeByKey_.emplace(place.section + '\x1f' + place.classe,
                                               static_cast<std::uint32_t>(places.size()));
  if (added) places.push_back(std::move(place));
  placeOf[slot] = at->second;
}

// Brings the index in line with one edit, or returns false when the payments part could not follow
// it. By then a payment may already have left its lists, so after false the index no longer
// matches the catalog.
bool CollectionsIndex::apply(const store::CatalogEdit& edit, const json::object& catalog) {
  using Kind = store::CatalogEdit::Kind;
  if (edit.list == "payments" && edit.kind != Kind::Document) {
    const auto slot =
        static_cast<std::uint32_t>(edit.slot(catalog::listOf(catalog, "payments").size()));
    // The old facts are needed to find the lists the payment is in, and payments.apply replaces
    // them, hence out, apply, in. A payment relabelled from fee A to fee B thus leaves A's list
    // and enters B's; an erased or a new one takes only the half that applies.
    if (const auto* before = payments.find(slot)) file(*before, false);
    if (!payments.apply(edit, catalog)) return false;
    if (const auto* after = payments.find(slot)) file(*after, true);
    return true;
  }
  // The payments part goes first because describe, further down, reads the edited student through
  // payments.studentAt.
  if (!payments.apply(edit, catalog)) return false;
  if (edit.list != "students") return true;
  const auto slot =
      static_cast<std::uint32_t>(edit.slot(catalog::listOf(catalog, "students").size()));
  // Runs the same change on all five parallel arrays. One left out would attach every later
  // student's data to a neighbour.
  const auto each = [&](auto&& change) {
    change(names), change(searchText), change(seniority), change(ownCase), change(placeOf);
  };
  if (edit.kind == Kind::Erase) {
    // Later students move down one slot: with slots 0 to 4, erasing 2 makes the former 3 the new 2
    // in each array.
    each([&](auto& v) { v.erase(v.begin() + slot); });
    return true;
  }
  if (edit.kind == Kind::Insert)
    each([&](auto& v) {
      // Opens a blank entry of each array's own element type; describe then fills it. Edits that
      // neither erase nor insert skip this and only refresh the entry in place.
      v.insert(v.begin() + slot, typename std::decay_t<decltype(v)>::value_type());
    });
  describe(slot, payments.studentAt(slot));
  return true;
}

// A missing bound shows as an ellipsis: a start of "2026-01-05" with no end gives "2026-01-05 →
// …".
std::string periodText(const std::string& start, const std::string& end) {
  if (start.empty() && end.empty()) return "Année active";
  return (start.empty() ? "…" : start) + " → " + (end.empty() ? "…" : end);
}

// Selects the period's payments, groups them by student, then works out what remains and the
// totals. A student's line appears at its first kept payment, so lines follow payment order, not
// names. With everyLine, the remainder is computed for all lines rather than for the current page,
// which an export needs.
Collections buildCollections(const json::object& catalog, const CollectionsIndex& index,
                             const CollectionsFilters& filters, bool everyLine) {
  Collections out;
  // An unset fee means the first one of the catalog, while a fee set to "" means no fee type at
  // all.
  out.feeLabel = filters.fee ? *filters.fee : firstFeeLabel(catalog);
  out.periodText = periodText(filters.start, filters.end);
  const auto fee = Fee::label(out.feeLabel);
  const auto search = std::string(text::trim(filters.search));
  const auto searchFolded = text::lowerCase(search);
  // Dates compare as text, which matches calendar order because both sides are year-month-day.
  // Both bounds are included and an empty one is open; a start later than the end selects nothing.
  auto inPeriod = [&](const PaymentFacts& p) {
    return (filters.start.empty() || *p.day >= filters.start) &&
           (filters.end.empty() || *p.day <= filters.end);
  };

  // A label picks its payments from the index; no label keeps every payment. Catalog order.
  std::vector<const PaymentFacts*> period;
  const auto& all = index.payments.bySlot();
  if (out.feeLabel.empty()) {
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (inPeriod(*it)) period.push_back(&*it);
  } else if (const auto byLabel = index.byFee.find(out.feeLabel); byLabel != index.byFee.end()) {
    // Reads the ascending slots from the back, so the highest slot comes first. This order decides
    // the order of the lines, each student's first currency and which reference matches fit under
    // the cap. A label without a list leaves the period empty.
    for (auto it = byLabel->second.rbegin(); it != byLabel->second.rend(); ++it)
      if (const auto* p = index.payments.find(*it); p && inPeriod(*p)) period.push_back(p);
  }

  auto referenceHas = [&](const PaymentFacts& p) {
    return p.referenceFolded.find(searchFolded) != std::string::npos;
  };
  // An empty text is found in every reference, so without this test a blank search would list
  // payments as matches.
  if (!search.empty())
    for (const auto* p : period) {
      if (out.referenceMatches.size() == kMaxReferenceMatches) break;
      if (referenceHas(*p)) out.referenceMatches.push_back(index.payments.record(*p));
    }

  // Configurations depend only on the class and section: found once per place, not per line.
  struct PlaceConfig {
    // Tells "not looked up yet" from "looked up, nothing configured"; a null config alone would
    // repeat the failed lookup for each payment.
    bool known = false;
    const json::object* config = nullptr;
    std::string currency;
  };
  std::vector<PlaceConfig> places(index.places.size());
  // Looks a place up on first use: 300 students spread over 12 places cost at most 12 searches.
  // The returned reference stays valid because the vector is never resized afterwards.
  const auto placeOf = [&](std::uint32_t s) -> const PlaceConfig& {
    auto& place = places[index.placeOf[s]];
    if (!place.known) {
      place.known = true;
      const auto& where = index.places[index.placeOf[s]];
      place.config = findFeeConfig(catalog, where.section, where.classe, out.feeLabel);
      if (place.config) place.currency = catalog::FeeConfig(*place.config).storedCurrency();
    }
    return place;
  };
  // A fee configured in a currency is paid in it: a payment stored in another currency is not
  // this fee's, as on the student's payment page (its francs were shown as dollars paid). With
  // no fee type every payment counts, whatever its fee.
  const bool oneFee = !out.feeLabel.empty();
  const auto paysIn = [oneFee](const PaymentFacts& p, const std::string& currency) {
    return !oneFee || currency.empty() || paidIn(p, currency);
  };

  // Per student: its line (-1 before its first payment), whether its name or code matches the
  // search (-1 until asked), and the currency of its first period payment.
  const auto studentCount = index.payments.studentCount();
  std::vector<int> lineOf(studentCount, -1);
  std::vector<signed char> studentMatches(studentCount, -1);
  std::vector<const std::string*> firstCurrency(studentCount, nullptr);
  std::vector<std::uint32_t> studentOfLine;
  for (const auto* p : period) {
    const auto s = p->student;
    // A payment tied to no student gets no line and is not in the total, though it can still
    // appear among the reference matches.
    if (s == PaymentFacts::kNoStudent) continue;
    if (!search.empty()) {
      // When the name or code matches, all the student's period payments count; otherwise only
      // those whose reference matches. A student with payments of 50 and 30, found only by the
      // reference of the 30, shows 30 paid.
      if (studentMatches[s] < 0)
        studentMatches[s] = index.searchText[s].find(searchFolded) != std::string::npos;
      if (!studentMatches[s] && !referenceHas(*p)) continue;
    }
    // Set no later than the student's line, so the pointer is non-null for every student the
    // second loop visits.
    if (!firstCurrency[s]) firstCurrency[s] = p->currency;
    // lines and studentOfLine grow together, which lets the second loop go from line i back to its
    // student. A student who paid only in another currency than the fee's still gets a line, with
    // nothing added to its paid amount.
    if (lineOf[s] < 0) {
      lineOf[s] = static_cast<int>(out.lines.size());
      CollectionLine line;
      line.student = index.payments.studentAt(s);
      out.lines.push_back(std::move(line));
      studentOfLine.push_back(s);
    }
    // Money in another currency than the fee's is counted in the total in its own.
    if (paysIn(*p, placeOf(s).currency))
      out.lines[lineOf[s]].paid += p->amount;
    else
      out.total.add(*p->currency, p->amount);
  }

  // Taken before the search narrows anything, so the figures keep a sensible currency even when no
  // line is left.
  const auto firstPeriodCurrency = period.empty() ? std::string() : *period.front()->currency;
  const FeeMatcher matcher(fee);
  const auto slice = paginate(out.lines.size(), filters.page);
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    auto& line = out.lines[i];
    const auto s = studentOfLine[i];
    const auto& place = placeOf(s);
    // What remains is shown for the lines of the page only, so only they pay for the rules.
    if (place.config && (everyLine || (i >= slice.first && i < slice.first + slice.count))) {
      // Counts the student's payments for this fee whatever their date or the search, since the
      // debt does not depend on the filters. With 300 owed, 120 paid in October and 80 in January,
      // a January period shows 80 paid and 100 remaining.
      double allPaid = 0;
      for (const auto* p : index.payments.factsOf(catalog::Student(*line.student).idValue()))
        if (matcher.matches(*p) && paysIn(*p, place.currency)) allPaid += p->amount;
      // Rounding removes the residue of adding doubles, and the floor turns an overpayment into
      // zero: 100 owed and 130 paid gives 0, not -30.
      line.remaining = std::max(
          0.0,
          round2(expectedFee(place.config, *line.student, FeeContext{.catalog = &catalog}).owed -
                 allPaid));
    }
    // The student's first period payment names the currency when no configuration does.
    line.currency = !place.currency.empty() ? place.currency : *firstCurrency[s];
    // Reached when neither the configuration nor the student's first payment names a currency.
    if (line.currency.empty()) line.currency = kDefaultCurrency;
    // Completes the total begun in the payment loop, each amount entering once. For a fee in USD,
    // payments of 50 USD and 20000 CDF give a line of 50 and a total holding 50 USD and 20000 CDF
    // separately.
    out.total.add(line.currency, line.paid);
  }
  out.figuresCurrency = !out.lines.empty()             ? out.lines.front().currency
                        : !firstPeriodCurrency.empty() ? firstPeriodCurrency
                                                       : kDefaultCurrency;
  return out;
}

// Expects lines built with everyLine; otherwise the remainder is filled in only for one page's
// students.
std::vector<print::XlsxSheet> collectionsSheets(const Collections& c) {
  using print::XlsxCell;
  using print::XlsxKind;
  print::XlsxSheet sheet{.name = "Encaissements",
                         .columns = {{"Élève"}, {"Code"}, {"Section"}, {"Classe"}, {"Option"}}};
  print::MoneyColumns amounts;
  // All currencies must be noted before any column is added, since the columns are fixed ahead of
  // the first row.
  for (const auto& line : c.lines) amounts.note(line.currency);
  amounts.addColumns(sheet, "Payé");
  amounts.addColumns(sheet, "Reste");
  for (const auto& line : c.lines) {
    const catalog::Student s(*line.student);
    print::XlsxRow row{XlsxCell::text(s.fullName()), XlsxCell::text(s.code()),
                       XlsxCell::text(s.section()), XlsxCell::text(s.className()),
                       XlsxCell::text(s.option())};
    // Cells are appended in the order the columns were declared, paid then remaining; swapping the
    // two calls would put debts under "Payé".
    amounts.addCells(row, line.currency, line.paid);
    amounts.addCells(row, line.currency, line.remaining);
    sheet.rows.push_back(std::move(row));
  }
  return {std::move(sheet)};
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

// Gives for example "15/12/2026 18:02:11", 19 characters, so the buffer has room to spare. A date
// that cannot be read becomes a dash rather than a wrong day.
std::string shortDateTime(std::string_view text) {
  const auto t = format::readLocalDateTime(text);
  if (!t) return "—";
  char out[32];
  std::snprintf(out, sizeof out, "%02d/%02d/%04d %02d:%02d:%02d", t->day, t->month, t->year,
                t->hour, t->minute, t->second);
  return out;
}

std::string orDash(std::string text, const char* dash = "—") {
  return text.empty() ? std::string(dash) : text;
}

void writeFilters(Html& h, const json::object& catalog, const CollectionsFilters& f,
                  const Collections& c) {
  h.open("aside", {{"class", "orp-pay-panel orp-collect-filters"}, {"id", "collect-filters"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Filtres");
  h.element("p", "Affinez l’affichage par type de frais et par période.");
  h.close("div");
  h.open("form", {{"class", "orp-pay-form"}, {"id", "collect-filter-form"}});
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Type de frais");
  h.open("select", {{"name", "fee"}, {"id", "collect-fee"}, {"data-change", kCollectFilterAction}});
  for (const auto fee : catalog::Catalog(catalog).fees()) {
    const auto label = fee.label();
    // Compares with the label actually used, not the filter, so the default fee shows as selected
    // before the user has chosen one.
    h.element("option", {{"value", label}, {"selected", label == c.feeLabel}}, label);
  }
  h.close("select");
  h.close("label");
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Date début");
  h.empty("input", {{"type", "date"},
                    {"name", "start"},
                    {"id", "collect-start"},
                    {"value", f.start},
                    {"data-change", kCollectFilterAction}});
  h.close("label");
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Date fin");
  h.empty("input", {{"type", "date"},
                    {"name", "end"},
                    {"id", "collect-end"},
                    {"value", f.end},
                    {"min", f.start},
                    {"data-change", kCollectFilterAction}});
  h.close("label");
  h.open("label", {{"class", "orp-field"}});
  h.element("span", "Recherche rapide");
  h.empty("input", {{"type", "search"},
                    {"name", "search"},
                    {"id", "collect-search"},
                    {"placeholder", "Nom, code ou référence (7 car.)..."},
                    {"value", f.search},
                    {"data-input", kCollectFilterAction}});
  h.close("label");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft wide"},
             {"id", "collect-reset"},
             {"data-action", kCollectResetAction}},
            " Réinitialiser");
  h.close("form");
  h.open("div", {{"class", "orp-collect-summary"}, {"id", "collect-summary"}});
  h.element("strong", "Filtres actifs");
  const auto search = std::string(text::trim(f.search));
  // Only the first entry spells out its type: the list's element type is deduced from it, and the
  // braced entries after it convert to the same pair.
  for (const auto& [label, value] :
       {std::pair<const char*, std::string>{"Type :", orDash(c.feeLabel, "Aucun")},
        {"Période :", c.periodText},
        {"Recherche :", orDash(search, "Aucun")}}) {
    h.open("div");
    h.element("span", {{"class", "orp-pay-muted"}}, label);
    h.text(" ");
    h.text(value);
    h.close("div");
  }
  h.close("div");
  h.close("aside");
}

void writeReferenceMatches(Html& h, const Collections& c, const std::string& search) {
  if (c.referenceMatches.empty()) return;
  h.open("section", {{"class", "orp-pay-panel"}, {"id", "collect-references"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Paiements trouvés par référence");
  h.element("p",
            std::to_string(c.referenceMatches.size()) + " résultat(s) pour « " + search + " »");
  h.close("div");
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}});
  h.open("thead").open("tr");
  for (const char* head :
       {"Référence", "Date", "Élève / Famille", "Frais", "Montant", "Agent", "Dossier"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (const auto* record : c.referenceMatches) {
    const catalog::Payment p(*record);
    h.open("tr");
    h.open("td");
    h.element("strong", p.reference());
    h.close("td");
    h.element("td", shortDateTime(p.date()));
    h.element("td", orDash(p.studentName()));
    h.element("td", orDash(p.feeLabel()));
    const auto currency = p.currency();
    // A payment stored without a currency is shown in the one chosen for the page's figures.
    h.element("td", formatMoney(p.amount(), currency.empty() ? c.figuresCurrency : currency));
    h.element("td", orDash(p.agent()));
    h.open("td");
    // Without a student id there is no file to open, so the cell shows a dash instead of a link.
    const auto id = p.studentId().text();
    if (id.empty())
      h.text("—");
    else
      h.element("a",
                {{"href", web::Url::route("/eleves/" + id + "/paiements")},
                 {"class", "orp-button soft small"}},
                " Voir");
    h.close("td");
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
  h.close("section");
}

void writeLines(Html& h, const Collections& c, const CollectionsFilters& f) {
  h.open("section", {{"class", "orp-pay-panel"}, {"id", "collect-lines"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Élèves ayant payé");
  h.element("p", std::to_string(c.lines.size()) + " résultat(s) — " + c.periodText);
  h.close("div");
  if (c.lines.empty()) {
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "collect-empty"}}, "Aucun paiement trouvé.");
    h.close("section");
    return;
  }
  // Must use the same count and page as buildCollections: the remainder was computed for exactly
  // that slice, and other rows would show an amount never worked out.
  const auto slice = paginate(c.lines.size(), f.page);
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "collect-table"}});
  h.open("thead").open("tr");
  for (const char* head : {"Élève", "Section", "Classe", "Option", "Payé", "Reste", "Action"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (std::size_t i = slice.first; i < slice.first + slice.count; ++i) {
    const auto& line = c.lines[i];
    const catalog::Student s(*line.student);
    const auto name = s.fullName();
    const auto id = s.id().text();
    h.open("tr", {{"id", "collect-line-" + id}});
    h.open("td");
    h.open("div", {{"class", "orp-collect-student"}});
    h.open("span", {{"class", "orp-pay-avatar small"}});
    if (const auto photo = s.photoUrl(); !photo.empty())
      shell::writeImage(h, photo, name);
    else
      h.text(session::initials(name));
    h.close("span");
    h.open("div");
    h.element("strong", name);
    h.element("div", {{"class", "orp-pay-muted"}}, orDash(s.code(), "Code non défini"));
    h.close("div");
    h.close("div");
    h.close("td");
    for (const auto& part : {s.section(), s.className(), s.option()})
      h.element("td", orDash(part, "-"));
    h.open("td");
    h.element("span", {{"class", "orp-pay-status settled"}}, formatMoney(line.paid, line.currency));
    h.close("td");
    h.open("td");
    // The remainder is never negative, so anything above zero is a debt and zero takes the settled
    // style.
    h.element("span", {{"class", line.remaining > 0 ? "orp-pay-status" : "orp-pay-status settled"}},
              formatMoney(line.remaining, line.currency));
    h.close("td");
    h.open("td");
    h.open("a", {{"href", web::Url::route("/eleves/" + id + "/paiements")},
                 {"class", "orp-button soft small"},
                 {"title", "Voir les détails"},
                 {"aria-label", "Voir les détails"}});
    widgets::writeIcon(h, "search");
    h.close("a");
    h.close("td");
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
  // The bar receives the page settled by paginate, not the raw number held in the filters.
  web::writePaginationBar(h, slice.page, slice.lastPage, kCollectPageAction, "collect-");
  h.close("section");
}

}  // namespace

Html renderCollections(const json::object& catalog, const CollectionsIndex& index,
                       const CollectionsFilters& filters, const session::SessionRecord* session) {
  const auto c = buildCollections(catalog, index, filters);
  Html h;
  h.open("div", {{"class", "orp-pay-page"}, {"id", "collections"}});
  h.open("header", {{"class", "orp-collect-head"}});
  h.open("div");
  h.element("span", {{"class", "orp-pay-kicker"}}, "Caisse scolaire");
  h.element("h1", "Encaissements");
  h.element("p", {{"class", "orp-pay-muted"}},
            "Suivez les élèves ayant déjà payé, consultez le reste à payer et gérez les dossiers.");
  h.close("div");
  // Only links to screens the user may open: a refused route would send the cashier home.
  h.open("div", {{"class", "orp-pay-links"}});
  if (session::mayOpenMenuRoute(session, "/eleves"))
    h.element("a",
              {{"href", web::Url::route("/eleves")},
               {"class", "orp-button soft"},
               {"id", "collect-students-link"}},
              "Dossiers élèves");
  if (session::mayOpenMenuRoute(session, "/rapports"))
    h.element("a",
              {{"href", web::Url::route("/rapports")},
               {"class", "orp-button soft"},
               {"id", "collect-reports-link"}},
              "Rapports");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "collect-xlsx"},
             {"data-action", kCollectXlsxAction}},
            " Exporter Excel");
  // The scan dialog belongs to the layout's quick find, which opens the student it reads.
  h.open("button", {{"type", "button"},
                    {"class", "orp-button primary"},
                    {"id", "collect-scan"},
                    {"data-action", students::kQuickFindScanAction}});
  widgets::writeIcon(h, "camera");
  h.text(" Scanner une carte");
  h.close("button");
  h.close("div");
  h.close("header");
  h.open("div", {{"class", "orp-clean-stats orp-collect-figures"}});
  // Counts the students on all pages, not just the rows displayed.
  widgets::writeStatTile(
      h, {"Dossiers payés", format::formatNumber(c.lines.size()), "", "", "", "collect-count"});
  widgets::writeStatTile(
      h, {"Montant total", c.total.text(c.figuresCurrency), "", "", "", "collect-total"});
  widgets::writeStatTile(h, {"Période", c.periodText, "", "", "", "collect-period"});
  h.close("div");
  h.open("div", {{"class", "orp-collect-columns"}});
  writeFilters(h, catalog, filters, c);
  h.open("div", {{"class", "orp-collect-main"}});
  writeReferenceMatches(h, c, filters.search);
  writeLines(h, c, filters);
  h.close("div");
  h.close("div");
  h.close("div");
  return h;
}

// ---------------------------------------------------------------------------------------------
// The screen

const CollectionsIndex& sharedCollectionsIndex(store::CatalogStore& store) {
  return store::sharedIndex<CollectionsIndex>(store);
}

Html CollectionsScreen::render(shell::ScreenContext& ctx) {
  auto* store = ctx.services().catalog.get();
  // Without an open catalog there is nothing to list, and the page stays empty.
  if (!store) return Html{};
  return renderCollections(store->catalog(), sharedCollectionsIndex(*store), filters_,
                           ctx.services().session());
}

// Returns true for the four actions handled here, even when nothing could be done, and false for
// any other.
bool CollectionsScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                 std::vector<web::Effect>& effects) {
  // A field that is missing or is not a string reads as "".
  auto text = [&](std::string_view key) {
    const auto* v = event.fields.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  if (event.action == kCollectFilterAction) {
    // Written only when sent: storing "" for an absent field would replace "first fee" with "no
    // fee type" and bring in every payment. The other fields are overwritten each time, so an
    // event has to carry the whole form.
    if (event.fields.contains("fee")) filters_.fee = text("fee");
    filters_.start = text("start");
    filters_.end = text("end");
    filters_.search = text("search");
    // The new filters may give fewer pages than the one being viewed, so viewing restarts at the
    // first.
    filters_.page = 1;
  } else if (event.action == kCollectResetAction) {
    filters_ = CollectionsFilters{};
  } else if (event.action == kCollectPageAction) {
    filters_.page = static_cast<int>(fields::integerOr0(event.args.if_contains("page")));
  } else if (event.action == kCollectXlsxAction) {
    if (!ctx.services().catalog) return true;
    auto* store = ctx.services().catalog.get();
    // The final true asks for the remainder on every line, because the workbook holds all pages.
    const auto c =
        buildCollections(store->catalog(), sharedCollectionsIndex(*store), filters_, true);
    effects.push_back(
        print::downloadXlsx("encaissements-" + format::localIsoDate(std::time(nullptr)) + ".xlsx",
                            collectionsSheets(c)));
  } else {
    return false;
  }
  return true;
}

}  // namespace orp::cashier
