#include "cashier/collections_screen.hpp"

#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "format/dates.hpp"
#include "format/money.hpp"
#include "format/numbers.hpp"
#include "print/exports.hpp"
#include "session/identity.hpp"
#include "session/permissions.hpp"
#include "shell/boot.hpp"
#include "shell/icons.hpp"
#include "shell/images.hpp"
#include "store/catalog.hpp"
#include "store/catalog_store.hpp"
#include "students/quick_find_dialog.hpp"
#include "students/student_icons.hpp"
#include "web/pagination.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace orp::cashier {

using format::formatMoney;
using web::Html;
using web::paginate;

namespace {

constexpr std::size_t kMaxReferenceMatches = 20;

std::string textOf(const json::object& r, std::string_view key) {
  return fields::text(r, key);
}

std::string firstFeeLabel(const json::object& catalog) {
  for (const auto& v : listOf(catalog, "fees"))
    if (const auto* f = v.if_object()) return textOf(*f, "intitule");
  return {};
}

}  // namespace

CatalogIndex::CatalogIndex(const json::object& catalog) : payments(catalog) {
  std::unordered_map<std::string, std::size_t> places;
  for (const auto* s : payments.students()) {
    searchText.push_back(text::lowerCase(store::studentFullName(*s) + " " + textOf(*s, "code")));
    const auto key = textOf(*s, "section") + '\x1f' + textOf(*s, "classe");
    const auto [at, added] = places.emplace(key, placeStudent.size());
    if (added) placeStudent.push_back(s);
    placeOf.push_back(at->second);
  }
  for (const auto& p : payments.all()) {
    all.push_back(&p);
    byFee[*p.label].push_back(&p);
  }
}

std::string periodText(const std::string& start, const std::string& end) {
  if (start.empty() && end.empty()) return "Année active";
  return (start.empty() ? "…" : start) + " → " + (end.empty() ? "…" : end);
}

Collections buildCollections(const json::object& catalog, const CatalogIndex& index,
                             const CollectionsFilters& filters, bool everyLine) {
  Collections out;
  out.feeLabel = filters.fee ? *filters.fee : firstFeeLabel(catalog);
  out.periodText = periodText(filters.start, filters.end);
  const auto fee = Fee::label(out.feeLabel);
  const FeeMatcher matcher(fee);
  const auto search = std::string(text::trim(filters.search));
  const auto searchFolded = text::lowerCase(search);
  auto inPeriod = [&](const PaymentFacts& p) {
    return (filters.start.empty() || p.day >= filters.start) &&
           (filters.end.empty() || p.day <= filters.end);
  };

  std::vector<const PaymentFacts*> period;
  // A label picks its payments from the index; no label keeps every payment.
  static const std::vector<const PaymentFacts*> kNone;
  const auto byLabel = index.byFee.find(out.feeLabel);
  const auto& candidates = out.feeLabel.empty()           ? index.all
                           : byLabel == index.byFee.end() ? kNone
                                                          : byLabel->second;
  for (const auto* p : candidates)
    if (inPeriod(*p)) period.push_back(p);

  auto referenceHas = [&](const PaymentFacts& p) {
    return p.referenceFolded.find(searchFolded) != std::string::npos;
  };
  if (!search.empty())
    for (const auto* p : period) {
      if (out.referenceMatches.size() == kMaxReferenceMatches) break;
      if (referenceHas(*p)) out.referenceMatches.push_back(p->record);
    }

  // Per student: its line (-1 before its first payment) and whether its name or code matches
  // the search (-1 until asked).
  const auto& students = index.payments.students();
  std::vector<int> lineOf(students.size(), -1);
  std::vector<signed char> studentMatches(students.size(), -1);
  std::vector<std::size_t> studentOfLine;
  for (const auto* p : period) {
    const auto s = p->student;
    if (s == PaymentFacts::kNoStudent) continue;
    if (!search.empty()) {
      if (studentMatches[s] < 0)
        studentMatches[s] = index.searchText[s].find(searchFolded) != std::string::npos;
      if (!studentMatches[s] && !referenceHas(*p)) continue;
    }
    if (lineOf[s] < 0) {
      lineOf[s] = static_cast<int>(out.lines.size());
      CollectionLine line;
      line.student = students[s];
      out.lines.push_back(std::move(line));
      studentOfLine.push_back(s);
    }
    out.lines[lineOf[s]].paid += p->amount;
  }

  const auto firstPeriodCurrency = period.empty() ? std::string() : period.front()->currency;
  // Configurations depend only on the class and section: found once per place, not per line.
  struct PlaceConfig {
    bool known = false;
    const json::object* config = nullptr;
    std::string currency;
  };
  std::vector<PlaceConfig> places(index.placeStudent.size());
  const auto slice = paginate(out.lines.size(), filters.page);
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    auto& line = out.lines[i];
    const auto* id = line.student->if_contains("id");
    const auto s = studentOfLine[i];
    auto& place = places[index.placeOf[s]];
    if (!place.known) {
      place.known = true;
      place.config = findFeeConfig(catalog, *index.placeStudent[index.placeOf[s]], out.feeLabel);
      if (place.config) place.currency = textOf(*place.config, "devise");
    }
    // What remains is shown for the lines of the page only, so only they pay for the rules.
    if (place.config && (everyLine || (i >= slice.first && i < slice.first + slice.count))) {
      const double allPaid = paidForFee(index.payments, id, fee);
      line.remaining =
          std::max(0.0, round2(expectedForConfig(place.config, *line.student, catalog) - allPaid));
    }
    line.currency = place.currency;
    if (line.currency.empty()) {
      // The student's first period payment names the currency when no configuration does.
      for (const auto* p : index.payments.factsOf(id))
        if (matcher.matches(*p) && inPeriod(*p)) {
          line.currency = p->currency;
          break;
        }
    }
    if (line.currency.empty()) line.currency = "FC";
    out.total.add(line.currency, line.paid);
  }
  out.figuresCurrency = !out.lines.empty()             ? out.lines.front().currency
                        : !firstPeriodCurrency.empty() ? firstPeriodCurrency
                                                       : "FC";
  return out;
}

std::vector<print::XlsxSheet> collectionsSheets(const Collections& c) {
  using print::XlsxCell;
  using print::XlsxKind;
  print::XlsxSheet sheet{.name = "Encaissements",
                         .columns = {{"Élève"}, {"Code"}, {"Section"}, {"Classe"}, {"Option"}}};
  print::MoneyColumns amounts;
  for (const auto& line : c.lines) amounts.note(line.currency);
  amounts.addColumns(sheet, "Payé");
  amounts.addColumns(sheet, "Reste");
  for (const auto& line : c.lines) {
    const auto& s = *line.student;
    print::XlsxRow row{XlsxCell::text(store::studentFullName(s))};
    for (const char* key : {"code", "section", "classe", "option"})
      row.push_back(XlsxCell::text(textOf(s, key)));
    amounts.addCells(row, line.currency, line.paid);
    amounts.addCells(row, line.currency, line.remaining);
    sheet.rows.push_back(std::move(row));
  }
  return {std::move(sheet)};
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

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

void writeFigure(Html& h, const char* id, const char* label, const std::string& value) {
  h.open("div", {{"class", "orp-clean-stat"}, {"id", id}});
  h.open("div", {{"class", "orp-stat-text"}});
  h.element("span", {{"class", "orp-stat-label"}}, label);
  h.element("strong", {{"class", "orp-stat-value"}}, value);
  h.close("div");
  h.close("div");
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
  for (const auto& v : listOf(catalog, "fees"))
    if (const auto* fee = v.if_object()) {
      const auto label = textOf(*fee, "intitule");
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
  for (const auto* p : c.referenceMatches) {
    h.open("tr");
    h.open("td");
    h.element("strong", textOf(*p, "reference"));
    h.close("td");
    h.element("td", shortDateTime(textOf(*p, "date")));
    h.element("td", orDash(textOf(*p, "eleve")));
    h.element("td", orDash(textOf(*p, "frais")));
    auto currency = textOf(*p, "devise");
    h.element("td", formatMoney(p->if_contains("montant"),
                                currency.empty() ? c.figuresCurrency : currency));
    h.element("td", orDash(textOf(*p, "agent")));
    h.open("td");
    const auto id = textOf(*p, "eleve_id");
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
  const auto slice = paginate(c.lines.size(), f.page);
  h.open("div", {{"class", "orp-pay-table-wrap"}});
  h.open("table", {{"class", "orp-pay-table"}, {"id", "collect-table"}});
  h.open("thead").open("tr");
  for (const char* head : {"Élève", "Section", "Classe", "Option", "Payé", "Reste", "Action"})
    h.element("th", head);
  h.close("tr").close("thead").open("tbody");
  for (std::size_t i = slice.first; i < slice.first + slice.count; ++i) {
    const auto& line = c.lines[i];
    const auto& s = *line.student;
    const auto name = store::studentFullName(s);
    const auto id = textOf(s, "id");
    h.open("tr", {{"id", "collect-line-" + id}});
    h.open("td");
    h.open("div", {{"class", "orp-collect-student"}});
    h.open("span", {{"class", "orp-pay-avatar small"}});
    if (const auto photo = textOf(s, "photo_url"); !photo.empty())
      shell::writeImage(h, photo, name);
    else
      h.text(session::initials(name));
    h.close("span");
    h.open("div");
    h.element("strong", name);
    h.element("div", {{"class", "orp-pay-muted"}}, orDash(textOf(s, "code"), "Code non défini"));
    h.close("div");
    h.close("div");
    h.close("td");
    for (const char* key : {"section", "classe", "option"})
      h.element("td", orDash(textOf(s, key), "-"));
    h.open("td");
    h.element("span", {{"class", "orp-pay-status settled"}}, formatMoney(line.paid, line.currency));
    h.close("td");
    h.open("td");
    h.element("span", {{"class", line.remaining > 0 ? "orp-pay-status" : "orp-pay-status settled"}},
              formatMoney(line.remaining, line.currency));
    h.close("td");
    h.open("td");
    h.open("a", {{"href", web::Url::route("/eleves/" + id + "/paiements")},
                 {"class", "orp-button soft small"},
                 {"title", "Voir les détails"},
                 {"aria-label", "Voir les détails"}});
    shell::writeIcon(h, "search");
    h.close("a");
    h.close("td");
    h.close("tr");
  }
  h.close("tbody").close("table").close("div");
  web::writePaginationBar(h, slice.page, slice.lastPage, kCollectPageAction, "collect-");
  h.close("section");
}

}  // namespace

Html renderCollections(const json::object& catalog, const CatalogIndex& index,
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
  students::writeStudentIcon(h, "camera");
  h.text(" Scanner une carte");
  h.close("button");
  h.close("div");
  h.close("header");
  h.open("div", {{"class", "orp-clean-stats orp-collect-figures"}});
  writeFigure(h, "collect-count", "Dossiers payés", format::formatNumber(c.lines.size()));
  writeFigure(h, "collect-total", "Montant total", c.total.text(c.figuresCurrency));
  writeFigure(h, "collect-period", "Période", c.periodText);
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

std::shared_ptr<const CatalogIndex> sharedCatalogIndex(const store::CatalogStore& store) {
  // One entry: every screen of the window reads the same store.
  static std::uint64_t revision = 0;
  static std::shared_ptr<const CatalogIndex> index;
  if (index && revision == store.revision()) return index;
  index.reset();  // the old one goes before the new one is built, unless a screen still holds it
  index = std::make_shared<const CatalogIndex>(store.catalog());
  revision = store.revision();
  return index;
}

const CatalogIndex& CollectionsScreen::index(shell::ScreenContext& ctx) {
  index_ = sharedCatalogIndex(*ctx.services().catalog);
  return *index_;
}

Html CollectionsScreen::render(shell::ScreenContext& ctx) {
  if (!ctx.services().catalog) return Html{};
  const auto& s = ctx.services();
  return renderCollections(s.catalog->catalog(), index(ctx), filters_,
                           s.sessions ? s.sessions->session() : nullptr);
}

bool CollectionsScreen::onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                                 std::vector<web::Effect>& effects) {
  auto text = [&](std::string_view key) {
    const auto* v = event.fields.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  if (event.action == kCollectFilterAction) {
    if (event.fields.contains("fee")) filters_.fee = text("fee");
    filters_.start = text("start");
    filters_.end = text("end");
    filters_.search = text("search");
    filters_.page = 1;
  } else if (event.action == kCollectResetAction) {
    filters_ = CollectionsFilters{};
  } else if (event.action == kCollectPageAction) {
    filters_.page = static_cast<int>(fields::integerOr0(event.args.if_contains("page")));
  } else if (event.action == kCollectXlsxAction) {
    if (!ctx.services().catalog) return true;
    const auto c = buildCollections(ctx.services().catalog->catalog(), index(ctx), filters_, true);
    effects.push_back(
        print::downloadXlsx("encaissements-" + format::localIsoDate(std::time(nullptr)) + ".xlsx",
                            collectionsSheets(c)));
  } else {
    return false;
  }
  return true;
}

}  // namespace orp::cashier
