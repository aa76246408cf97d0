/*
 * Reports what students have paid toward one fee configuration, as a page and a spreadsheet, with
 * a second view that lists who still owes and can be printed. The screen object holds the filters
 * and the chosen view; onAction changes them and render rebuilds the page from them and the
 * catalog. The report gathers matching payments into one row per student, so a student without a
 * payment has no row there. The owed view reads a list kept for one catalog revision and one set
 * of filters. Without a configuration the report stays empty and the page asks for one.
 */
#include "cashier/payments_report_screen.hpp"
#include "catalog/records.hpp"
#include "core/currency.hpp"

#include "cashier/collections_screen.hpp"
#include "cashier/fee_rules.hpp"
#include "core/json_fields.hpp"
#include "format/dates.hpp"
#include "format/money.hpp"
#include "print/exports.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/session_fields.hpp"
#include "store/catalog.hpp"
#include "store/catalog_store.hpp"
#include "students/student_list.hpp"
#include "widgets/form_controls.hpp"
#include "widgets/page_head.hpp"
#include "widgets/stat_tiles.hpp"

#include <cmath>
#include <ctime>
#include <tuple>
#include <unordered_map>

namespace orp::cashier {

using format::formatMoney;
using web::Html;

namespace {

// Entries that are not objects are skipped. The pointers lead into the catalog, so they hold only
// while it is alive and unchanged.
std::vector<const json::object*> recordsOf(const json::object& catalog, std::string_view list) {
  std::vector<const json::object*> out;
  for (const auto& v : catalog::listOf(catalog, list))
    if (const auto* r = v.if_object()) out.push_back(r);
  return out;
}

// The payments that may belong to the configuration, in catalog order: those filed under its id
// and those that name no configuration (compared by fee id or label); every payment when it has
// no id.
std::vector<const PaymentFacts*> candidatePayments(const CollectionsIndex& shared,
                                                   const json::object& config) {
  // The result is a first selection, not the final one: buildPaymentsReport still runs the fee
  // matcher on each candidate.
  const auto& payments = shared.payments;
  std::vector<const PaymentFacts*> out;
  const auto* id = catalog::FeeConfig(config).idValue();
  const auto number = id && !id->is_null() ? fields::number(id) : std::nullopt;
  if (!number) {
    // Slots run opposite to catalog order, hence the walk from the last to the first.
    for (auto p = payments.bySlot().rbegin(); p != payments.bySlot().rend(); ++p)
      out.push_back(&*p);
    return out;
  }
  // Static, so that own can refer to an empty list when no payment is filed under the id, without
  // copying the list in the other case.
  static const std::vector<std::uint32_t> kNone;
  const auto filed = shared.byConfig.find(*number);
  const auto& own = filed == shared.byConfig.end() ? kNone : filed->second;
  const auto& other = shared.withoutConfig;
  out.reserve(own.size() + other.size());
  // Both lists ascend: merged from the end for catalog order.
  auto a = own.rbegin(), b = other.rbegin();
  while (a != own.rend() || b != other.rend()) {
    // Takes the higher slot of the two. With own {2, 5} and other {3} the order is 5, 3, 2.
    // Testing b for its end first keeps *b from being read once that list is used up; the loop
    // condition then guarantees that a still has an element.
    const bool takeOwn = b == other.rend() || (a != own.rend() && *a > *b);
    if (const auto* p = payments.find(takeOwn ? *a++ : *b++)) out.push_back(p);
  }
  return out;
}

}  // namespace

// The section is resolved before it goes into the filters, so the owed list follows the same
// default section as the report. These filters also serve as the comparison key in owedList.
OwedFilters owedFilters(const json::object& catalog, const ReportFilters& filters) {
  return {filters.config, effectiveSection(catalog, filters), filters.option, filters.classe,
          filters.socialCase};
}

// An unset section and an empty one differ: empty means the user chose all sections and is
// returned as it is, while unset falls back to the single section. With two sections and no choice
// the result is empty, which filters nothing.
std::string effectiveSection(const json::object& catalog, const ReportFilters& filters) {
  if (filters.section) return *filters.section;
  const auto sections = recordsOf(catalog, "sections");
  return sections.size() == 1 ? catalog::Section(*sections.front()).id().text() : std::string();
}

std::vector<const json::object*> activeFeeConfigs(const json::object& catalog) {
  std::vector<const json::object*> out;
  for (const auto c : catalog::Catalog(catalog).feeConfigs())
    if (c.isActive()) out.push_back(&c.record());
  return out;
}

// The two indexes last only for this call. That is enough because the report owns its strings and
// its config pointer comes from the catalog, not from an index.
PaymentsReport buildPaymentsReport(const json::object& catalog, const ReportFilters& f) {
  return buildPaymentsReport(catalog, CollectionsIndex(catalog), ReportIndex(catalog), f);
}

PaymentsReport buildPaymentsReport(const json::object& catalog, const CollectionsIndex& shared,
                                   const ReportIndex& index, const ReportFilters& f) {
  const auto& payments = shared.payments;
  PaymentsReport out;
  // Inactive configurations are searched too, although the choice list leaves them out. The loop
  // runs to the end, so if two records shared the id the later one would be used.
  for (const auto c : catalog::Catalog(catalog).feeConfigs())
    if (!f.config.empty() && c.id() == f.config) out.config = &c.record();
  // An empty report with a null config is how the page knows that no type of fee is selected.
  if (!out.config) return out;
  const FeeMatcher fee(Fee::config(*out.config));
  const auto section = effectiveSection(catalog, f);

  // Per student slot: its row (-1 before its first payment) and whether it passes the filters
  // (-1 until asked).
  std::vector<int> rowOf(payments.studentCount(), -1);
  // Three states: -1 not asked yet, 0 rejected, 1 kept. A student with ten payments is checked
  // against the filters once.
  std::vector<signed char> passes(payments.studentCount(), -1);
  // Empty filters are skipped. For the social case, "1" keeps students who have one and any other
  // non-empty value keeps those who have none.
  const auto keeps = [&](const json::object& record) {
    const catalog::Student s(record);
    if (!section.empty() && s.sectionId() != section) return false;
    if (!f.option.empty() && s.optionId() != f.option) return false;
    if (!f.classe.empty() && s.classId() != f.classe) return false;
    return f.socialCase.empty() ||
           index.socialCases.of(&record).has_value() == (f.socialCase == "1");
  };
  // What a student owes for C depends on its seniority and its social case (and, under a case's
  // constraints, its section and class): without a case, known once per seniority.
  std::unordered_map<std::string, double> baseBySeniority;
  std::string firstCurrency;
  // The test for kNoStudent comes before the student number is used as an index into passes, rowOf
  // and the shared lists.
  for (const auto* p : candidatePayments(shared, *out.config)) {  // catalog order
    // Only payments whose student exists.
    if (p->student == PaymentFacts::kNoStudent || !fee.matches(*p)) continue;
    auto& pass = passes[p->student];
    if (pass < 0) {
      const auto* s = payments.studentAt(p->student);
      // A slot without a student record is stored as rejected, so its later payments are dropped
      // without another lookup.
      pass = s && keeps(*s);
    }
    if (!pass) continue;
    // Must run before the count goes up: zero marks the first payment kept, whose currency is the
    // fallback if the configuration stores none.
    if (out.payments == 0) firstCurrency = *p->currency;
    ++out.payments;
    out.total += p->amount;
    // Rows are remembered by position, not by address, because out.rows may move its elements as
    // it grows. rowOf keeps its size, so this reference stays valid while the row is added.
    auto& at = rowOf[p->student];
    if (at < 0) {
      at = static_cast<int>(out.rows.size());
      ReportRow row;
      row.eleveId = *p->studentId;
      row.eleve = shared.names[p->student];
      // Measured against the chosen configuration, whatever the student's own class.
      if (const auto* type =
              index.socialCases.reducingType(row.eleveId, shared.ownCase[p->student])) {
        // Worked out for each such student and not shared, since the amount may depend on the
        // student's own section and class as well as on seniority.
        const auto expected = expectedFee(out.config, *payments.studentAt(p->student),
                                          FeeContext{.reducingType = type});
        row.expected = expected.expected;
        row.socialCase = expected.socialCase;
      } else {
        const auto& seniority = shared.seniority[p->student];
        // try_emplace reports whether the seniority is new. If 300 students share one seniority,
        // baseFeeAmount runs for the first and the other 299 reuse its result.
        auto [base, added] = baseBySeniority.try_emplace(seniority, 0.0);
        if (added) base->second = baseFeeAmount(out.config, seniority);
        row.expected = base->second;
      }
      out.rows.push_back(std::move(row));
    }
    auto& row = out.rows[at];
    // Runs for the first payment as well as the later ones, which is why a new row starts with a
    // count and total of zero.
    ++row.count;
    row.total += p->amount;
    // Recomputed after each payment and held at zero. With 100 expected, payments of 60 and then
    // 70 leave 40 and then 0, not -30.
    row.remaining = std::max(0.0, row.expected - row.total);
  }
  // The average is per student with a payment, not per payment, rounded to a whole unit: 100 paid
  // by three students gives 33. Without rows it stays 0 and the division is avoided.
  if (!out.rows.empty())
    out.average = std::llround(out.total / static_cast<double>(out.rows.size()));
  // The configuration's own currency comes first, then that of the first payment kept, then the
  // default. The total adds amounts as they are, without converting between currencies.
  out.currency = catalog::FeeConfig(*out.config).storedCurrency();
  if (out.currency.empty()) out.currency = firstCurrency;
  if (out.currency.empty()) out.currency = kDefaultCurrency;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

using widgets::Choices;

// Every filter sends its change under its name.
void writeSelect(Html& h, const char* id, const char* name, std::string_view label,
                 const Choices& choices, const std::string& selected, bool disabled = false) {
  // The name is passed twice: as the field's name and as the key of the change action. onAction
  // uses the key to pick the filter and then reads the field of the same name.
  widgets::writeSelect(h, id, name, label, choices, selected,
                       {.disabled = disabled, .changeAction = kReportFilterAction, .argKey = name});
}

void writeFilters(Html& h, const json::object& catalog, const ReportFilters& f,
                  const PaymentsReport& r) {
  const auto section = effectiveSection(catalog, f);
  h.open("section", {{"class", "orp-pay-panel orp-inventory-filters"}, {"id", "report-filters"}});
  h.open("div", {{"class", "orp-pay-panel-head"}});
  h.element("h2", "Filtres");
  h.element("p", "Affinez le rapport sans recharger la page.");
  h.close("div");
  h.open("form", {{"id", "report-filter-form"}});
  const auto sections = recordsOf(catalog, "sections");
  Choices sectionChoices;
  // With exactly one section there is no "all" entry, which agrees with effectiveSection
  // preselecting that section.
  if (sections.size() != 1) sectionChoices.emplace_back("", "Toutes les sections");
  for (const auto* record : sections) {
    const catalog::Section s(*record);
    sectionChoices.emplace_back(s.id().text(), s.name());
  }
  writeSelect(h, "report-section", "section", "Section", sectionChoices, section);

  std::optional<catalog::Section> sectionRecord;
  // Stays empty when all sections are selected or the id is unknown, and then the option list
  // below is not shown.
  for (const auto* s : sections)
    if (catalog::Section(*s).id() == section) sectionRecord.emplace(*s);
  // The option list needs three things: a known section, one that works with options, and at least
  // one option recorded for it.
  const auto options = students::optionsOfSection(catalog, section);
  if (sectionRecord && students::sectionHasOptions(section, sectionRecord->name()) &&
      !options.empty()) {
    Choices optionChoices{{"", "Toutes les options"}};
    for (const auto* record : options) {
      const catalog::Option o(*record);
      optionChoices.emplace_back(o.id().text(), o.name());
    }
    writeSelect(h, "report-option", "option", "Option", optionChoices, f.option);
  }
  Choices classChoices{{"", "Toutes les classes"}};
  // Without a section the user may pick from the classes of the whole school; otherwise only from
  // those of the section.
  const auto classes = section.empty() ? recordsOf(catalog, "classes")
                                       : students::classesOfSection(catalog, section);
  for (const auto* record : classes) {
    const catalog::SchoolClass c(*record);
    classChoices.emplace_back(c.id().text(), c.name());
  }
  // The list is disabled only when no section is chosen and the catalog holds no class. A section
  // without classes still leaves it active, with "Toutes les classes" as its entry.
  writeSelect(h, "report-classe", "classe", "Classe", classChoices, f.classe,
              section.empty() && recordsOf(catalog, "classes").empty());
  Choices configChoices{{"", "Sélectionnez un type de frais"}};
  for (const auto* c : activeFeeConfigs(catalog))
    configChoices.emplace_back(catalog::FeeConfig(*c).id().text(), feeConfigLabel(*c));
  writeSelect(h, "report-config", "config", "Type de frais", configChoices, f.config);
  writeSelect(h, "report-social", "social", "Cas social",
              {{"", "Tous"}, {"1", "Oui"}, {"0", "Non"}}, f.socialCase);
  h.close("form");
  widgets::writeFigure(h, "report-average", "Moyenne par élève",
                       formatMoney(static_cast<double>(r.average), r.currency));
  h.close("section");
}

void writeTable(Html& h, const PaymentsReport& r) {
  // Thousands of rows share a few amounts (a fee's price, payments of round sums): each amount is
  // written out once.
  std::unordered_map<double, std::string> written;
  // The amount alone can be the key because the whole table uses one currency. Returning a
  // reference is sound since an unordered_map does not move its elements when it grows.
  const auto money = [&](double amount) -> const std::string& {
    auto [at, added] = written.try_emplace(amount);
    // The new entry starts as an empty string and is filled here, so formatMoney runs once per
    // distinct amount: 500 rows at the same price format it a single time.
    if (added) at->second = formatMoney(amount, r.currency);
    return at->second;
  };
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "report-table"}});
  h.open("thead").open("tr");
  for (const char* head : {"#", "Élève", "Transactions", "Exigible", "Total payé", "Reste"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  int n = 0;
  for (const auto& row : r.rows) {
    h.open("tr", {{"id", "report-row-" + row.eleveId}});
    h.element("td", std::to_string(++n));
    h.open("td");
    h.element("strong", row.eleve);
    h.element("div", {{"class", "orp-pay-muted"}}, "Identifiant élève: " + row.eleveId);
    h.close("td");
    h.element("td", std::to_string(row.count) + " paiement(s)");
    h.open("td", {{"class", "orp-amount"}});
    h.element("div", money(row.expected));
    if (row.socialCase) h.element("div", {{"class", "orp-report-social"}}, *row.socialCase);
    h.close("td");
    h.element("td", {{"class", "orp-amount"}}, money(row.total));
    h.element("td", {{"class", "orp-amount"}}, money(row.remaining));
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
}

// The two readings of the selection: the payments received (who paid how much) and every
// student the configuration applies to.
void writeViewChoice(Html& h, bool owed) {
  h.open("div", {{"class", "orp-report-views"}, {"role", "group"}, {"aria-label", "Vue"}});
  for (const auto& [value, label, id] : {std::tuple<const char*, const char*, const char*>{
                                             "paid", "Paiements reçus", "report-view-paid"},
                                         {"owed", "Qui doit encore ?", "report-view-owed"}}) {
    // True for the button of the current view: with owed false, "paid" compares false to false and
    // is pressed, while "owed" compares false to true and is not.
    const bool pressed = owed == (std::string_view(value) == "owed");
    h.element("button",
              {{"type", "button"},
               {"class", pressed ? "orp-button primary small" : "orp-button soft small"},
               {"id", id},
               {"aria-pressed", pressed ? "true" : "false"},
               {"data-action", kReportViewAction},
               {"data-arg-view", value}},
              label);
  }
  h.close("div");
}

void writeDetails(Html& h, const PaymentsReport& r, const ReportView& view) {
  // Null unless the owed view is chosen, a configuration exists and a list was supplied. Both the
  // count and the choice of table below depend on this one pointer, so they cannot disagree.
  const OwedList* owed = view.owed && r.config ? view.owedList : nullptr;
  h.open("section", {{"class", "orp-pay-panel orp-inventory-ops"}, {"id", "report-details"}});
  h.open("div", {{"class", "orp-pay-panel-head row"}});
  h.open("div");
  h.element("h2", "Détails du rapport");
  h.element("p", std::to_string(owed ? owed->rows.size() : r.rows.size()) +
                     " élève(s) dans la sélection actuelle.");
  h.element("p", {{"id", "report-selected"}},
            r.config ? "Type sélectionné : " + feeConfigLabel(*r.config) + " (" + r.currency + ")"
                     : std::string("Sélectionnez un type de frais pour voir les résultats."));
  h.close("div");
  writeViewChoice(h, view.owed);
  h.close("div");
  // The missing configuration is tested first because the report's rows are empty in that case
  // too, and the message about finding no payment would mislead.
  if (!r.config)
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "report-no-config"}},
              "Veuillez sélectionner un type de frais pour afficher le rapport.");
  else if (owed)
    writeOwedView(h, *owed, view.owedPage);
  else if (r.rows.empty())
    h.element("p", {{"class", "orp-pay-empty"}, {"id", "report-empty"}},
              "Aucun paiement trouvé pour cette sélection.");
  else
    writeTable(h, r);
  h.close("section");
}

}  // namespace

namespace {

// What the filters keep, in words, for the printed list: "Primaire · 6e A · Cas social : Oui".
std::string selectionText(const json::object& catalog, const ReportFilters& filters) {
  const catalog::Catalog records(catalog);
  // Takes any of the catalog's lists and gives empty text for an id that is not found, so printing
  // goes on when a chosen record no longer exists.
  const auto nameOf = [](const auto& list, const std::string& id) {
    const auto found = list.find(catalog::Id(id));
    return found ? found->name() : std::string();
  };
  std::vector<std::string> parts;
  const auto section = effectiveSection(catalog, filters);
  // Section and class appear even when unfiltered, as "all"; the option and the social case are
  // mentioned only when set.
  parts.push_back(section.empty() ? std::string("Toutes les sections")
                                  : nameOf(records.sections(), section));
  if (!filters.option.empty()) parts.push_back(nameOf(records.options(), filters.option));
  parts.push_back(filters.classe.empty() ? std::string("Toutes les classes")
                                         : nameOf(records.classes(), filters.classe));
  if (!filters.socialCase.empty())
    parts.push_back(std::string("Cas social : ") + (filters.socialCase == "1" ? "Oui" : "Non"));
  std::string out;
  // The separator depends on whether text has been written yet: "Primaire" then "6e A" gives
  // "Primaire · 6e A", with nothing in front of the first part.
  for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

}  // namespace

Html renderPaymentsReport(const json::object& catalog, const CollectionsIndex& shared,
                          const ReportIndex& index, const ReportFilters& filters,
                          const ReportView& view) {
  // Built in both views: the figures at the top and the average beside the filters describe the
  // payments received even while the details list who owes.
  const auto r = buildPaymentsReport(catalog, shared, index, filters);
  Html h;
  h.open("div", {{"class", "orp-expense-page"}, {"id", "payments-report"}});
  widgets::openPageHead(
      h, {.kicker = " Finance",
          .title = "Rapport des paiements",
          .lead = "Une lecture claire des paiements par élève, filtrée par section, option et "
                  "classe."});
  // Only for a user who may open it: a refused route would send the user home.
  if (view.paymentsLink)
    h.element("a",
              {{"href", web::Url::route("/paiements")},
               {"class", "orp-button soft"},
               {"id", "report-payments-link"}},
              "Paiements");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "report-reset"},
             {"data-action", kReportResetAction}},
            " Réinitialiser");
  h.element("button",
            {{"type", "button"},
             {"class", "orp-button soft"},
             {"id", "report-xlsx"},
             {"data-action", kReportXlsxAction}},
            " Exporter Excel");
  widgets::closePageHead(h);
  h.open("div", {{"class", "orp-inventory-cards"}, {"id", "report-figures"}});
  widgets::writeFigure(h, "report-total", "Total général", formatMoney(r.total, r.currency));
  widgets::writeFigure(h, "report-students", "Élèves concernés", std::to_string(r.rows.size()));
  widgets::writeFigure(h, "report-payments", "Paiements", std::to_string(r.payments));
  h.close("div");
  h.open("div", {{"class", "orp-expense-columns with-form"}});
  writeFilters(h, catalog, filters, r);
  writeDetails(h, r, view);
  h.close("div");
  h.close("div");
  return h;
}

std::vector<print::XlsxSheet> paymentsReportSheets(const PaymentsReport& report) {
  using print::XlsxCell;
  using print::XlsxKind;
  // The cells of each row are matched to these columns by position, so a column added or moved
  // here needs the same change in the loop below.
  print::XlsxSheet sheet{.name = "Rapport des paiements",
                         .columns = {{"#", XlsxKind::Number},
                                     {"Élève"},
                                     {"Identifiant élève"},
                                     {"Transactions", XlsxKind::Number},
                                     {"Exigible", XlsxKind::Money, report.currency},
                                     {"Total payé", XlsxKind::Money, report.currency},
                                     {"Reste", XlsxKind::Money, report.currency},
                                     {"Cas social"}}};
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    const auto& r = report.rows[i];
    // Numbering starts at 1, as in the page's table. Amounts go in as numbers, and the currency
    // comes from the column. A student without a social case gets an empty text cell, which keeps
    // the row at eight cells.
    sheet.rows.push_back({XlsxCell::number(static_cast<double>(i + 1)), XlsxCell::text(r.eleve),
                          XlsxCell::text(r.eleveId), XlsxCell::number(r.count),
                          XlsxCell::number(r.expected), XlsxCell::number(r.total),
                          XlsxCell::number(r.remaining),
                          XlsxCell::text(r.socialCase.value_or(""))});
  }
  return {std::move(sheet)};
}

// The page is empty until a catalog store exists. The owed list is requested only when its view is
// open, so the paid view does not pay for computing it. The view's pointer refers to the list kept
// in this object, which stays in place while the page is written.
Html PaymentsReportScreen::render(shell::ScreenContext& ctx) {
  const auto& s = ctx.services();
  auto* store = s.catalog.get();
  if (!store) return Html{};
  const auto* session = s.session();
  const ReportView view{.owed = owed_,
                        .owedPage = owedPage_,
                        .owedList = owed_ ? &owedList(*store) : nullptr,
                        .paymentsLink = session::mayOpenMenuRoute(session, "/paiements")};
  return renderPaymentsReport(store->catalog(), sharedCollectionsIndex(*store), index_.of(*store),
                              filters_, view);
}

const OwedList& PaymentsReportScreen::owedList(store::CatalogStore& store) {
  // Resolved afresh on each call, because the default section depends on the catalog and may
  // change although the user touched nothing.
  auto filters = owedFilters(store.catalog(), filters_);
  const auto& payments = sharedCollectionsIndex(store).payments;
  const auto& owedIndex = owedIndex_.of(store);
  // Both parts are needed: the revision catches a changed catalog under the same filters, and the
  // comparison catches changed filters under the same catalog. Turning a page alters neither, so
  // the list is reused.
  if (!owedList_ || owedList_->revision != store.revision() || owedList_->filters != filters) {
    auto list = buildOwedList(store.catalog(), payments, owedIndex, filters);
    // The list is built on the line above because filters is moved from here. Replacing the kept
    // entry ends the life of the previous list, so a reference returned earlier must not be held
    // across calls.
    owedList_.emplace(KeptOwed{std::move(filters), store.revision(), std::move(list)});
  }
  return owedList_->list;
}

void PaymentsReportScreen::printOwed(shell::ScreenContext& ctx, std::vector<web::Effect>& effects) {
  const auto& s = ctx.services();
  const auto& catalog = s.catalog->catalog();
  const auto& list = owedList(*s.catalog);
  // Without a chosen configuration there is nothing to print, and no effect is queued.
  if (!list.config) return;
  const auto* session = s.session();
  const OwedPrint info{.school = shell::sessionText(session, "school", "designation"),
                       .year = shell::yearLabel(session),
                       .scope = selectionText(catalog, filters_),
                       .generatedAt = format::formatDateTimeSeconds(s.sessions->nowMs()),
                       .logoUrl = session::brandingOf(session).schoolLogoUrl};
  effects.push_back(print::printDocument(owedDocument(list, info), print::Paper::A4));
}

// Returns true once the action belongs to this screen, even if nothing changed, and false for an
// action it does not know. Files and printing leave through effects; the other actions only change
// the state that the next render reads.
bool PaymentsReportScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                    std::vector<web::Effect>& effects) {
  if (event.action == kReportXlsxAction) {
    // What the screen shows: the payers, or everyone the configuration applies to.
    auto* store = ctx.services().catalog.get();
    if (!store) return true;
    const auto day = format::localIsoDate(std::time(nullptr));
    // The export uses the whole owed list, not just the page on view, and shares the kept copy
    // with render.
    if (owed_) {
      effects.push_back(
          print::downloadXlsx("qui-doit-encore-" + day + ".xlsx", owedSheets(owedList(*store))));
      return true;
    }
    const auto report = buildPaymentsReport(store->catalog(), sharedCollectionsIndex(*store),
                                            index_.of(*store), filters_);
    effects.push_back(
        print::downloadXlsx("rapport-paiements-" + day + ".xlsx", paymentsReportSheets(report)));
    return true;
  }
  if (event.action == kReportResetAction) {
    // Also unsets the section, so a catalog with a single section selects it again. The chosen
    // view is left as it is.
    filters_ = ReportFilters{};
    owedPage_ = 1;
    return true;
  }
  if (event.action == kReportViewAction) {
    // Any value other than "owed", including a missing one, selects the payments received.
    owed_ = fields::text(event.args, "view") == "owed";
    owedPage_ = 1;
    return true;
  }
  if (event.action == kOwedPageAction) {
    owedPage_ = fields::integerOr0(event.args.if_contains("page"));
    return true;
  }
  if (event.action == kOwedPrintAction) {
    printOwed(ctx, effects);
    return true;
  }
  if (event.action != kReportFilterAction) return false;
  // New filters may give a shorter list, on which the former page number would mean nothing.
  owedPage_ = 1;
  const auto& f = event.fields;
  // Only the filter named by the key is copied from the fields; the others keep their values. An
  // unknown key changes no filter.
  const auto key = fields::text(event.args, "key");
  const auto value = [&](std::string_view k) { return fields::text(f, k); };
  if (key == "section") {
    // A new section clears the option and the class.
    filters_.section = value("section");
    // Both lists are offered per section, so an id kept from the former section could exclude all
    // students while no longer appearing among the choices.
    filters_.option.clear();
    filters_.classe.clear();
  } else if (key == "option") {
    filters_.option = value("option");
  } else if (key == "classe") {
    filters_.classe = value("classe");
  } else if (key == "config") {
    filters_.config = value("config");
  } else if (key == "social") {
    filters_.socialCase = value("social");
  }
  return true;
}

}  // namespace orp::cashier
