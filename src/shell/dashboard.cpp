/*
 * Builds the home screen's HTML from the session, the catalog summary and the sync state.
 * DashboardScreen::render collects the three and hands them to renderDashboard, which writes the
 * hero, the figures and the shortcuts in that order. Permissions and school modules decide which
 * cards and links appear; the totals only fill in the values. Nothing is kept between two renders,
 * so a change in a store shows at the next one.
 */
#include "shell/dashboard.hpp"

#include "shell/boot.hpp"

#include "core/json_fields.hpp"
#include "session/permissions.hpp"
#include "shell/images.hpp"
#include "shell/session_fields.hpp"
#include "widgets/icons.hpp"

#include <cmath>
#include <cstdio>

namespace orp::shell {

namespace json = boost::json;
using web::Html;

namespace {

bool anyOf(const session::SessionRecord* s, const session::Keys& keys) {
  return session::hasAnyPermission(s, keys);
}

}  // namespace

// Reduces the document to a summary first, so totals taken from a full catalog and from the stored
// summary follow the same rules.
DashboardTotals::DashboardTotals(const json::object& catalog)
    : DashboardTotals(store::CatalogSummary::of(catalog)) {}

DashboardTotals::DashboardTotals(const store::CatalogSummary& summary)
    : students(summary.students),
      payments(summary.payments),
      expenses(summary.expenses),
      currency(summary.currency),
      expenseCurrency(summary.expenseCurrency) {
  // Amounts are added under their currency code, with no conversion between currencies.
  for (const auto& [code, amount] : summary.received()) received.add(code, amount);
  for (const auto& [code, amount] : summary.outgoing()) outgoing.add(code, amount);
}

// Each card needs a permission and its school module together: a user with paiements.voir sees no
// receipts when the paiements module is off. A session that matches nothing gets an empty list.
std::vector<FigureCard> dashboardFigures(const session::SessionRecord* session,
                                         const DashboardTotals& totals) {
  const bool students =
      anyOf(session, {"eleves.voir"}) && session::hasModule(session, "pedagogique");
  const bool cash = anyOf(session, {"paiements.voir", "paiements.gerer"}) &&
                    session::hasModule(session, "paiements");
  // inventaire.voir alone is enough for the expenses card, but the module asked for is still
  // gestion_depenses.
  const bool expenses = anyOf(session, {"depenses.voir", "depenses.gerer", "inventaire.voir"}) &&
                        session::hasModule(session, "gestion_depenses");

  std::vector<FigureCard> cards;
  if (students) {
    const auto year = yearLabel(session);
    cards.push_back({"Élèves", std::to_string(totals.students), year.empty() ? "Année" : year,
                     "graduation-cap", "blue"});
  }
  if (cash)
    cards.push_back({"Encaissements", totals.received.text(totals.currency),
                     std::to_string(totals.payments) + " paiement(s)", "credit-card", "blue"});
  if (expenses)
    cards.push_back({"Dépenses", totals.outgoing.text(totals.expenseCurrency),
                     std::to_string(totals.expenses) + " opération(s)", "wallet-cards", "orange"});
  // Profit needs both halves to be visible: shown beside only one of them, it would let the user
  // work out the hidden total.
  if (cash && expenses) {
    // Profit per currency: money in one currency never pays for outgoings in another.
    format::MoneyTotals profit;
    for (const auto& [code, amount] : totals.received.parts()) profit.add(code, amount);
    // Outgoings go in negated under their own code. Receipts of 500 USD against outgoings of 200
    // USD and 1000 CDF give 300 USD and -1000 CDF.
    for (const auto& [code, amount] : totals.outgoing.parts()) profit.add(code, -amount);
    cards.push_back(
        {"Bénéfice", profit.text(totals.currency), "Entrées − sorties", "chart-pie", "orange"});
  }
  return cards;
}

std::vector<FigureCard> dashboardFigures(const session::SessionRecord* session,
                                         const json::object& catalog) {
  return dashboardFigures(session, DashboardTotals(catalog));
}

// Goes through the whole menu and keeps the screens this user may open, in menu order. A Shortcut
// holds views, not copies, so the menu's text must outlive the returned list.
std::vector<Shortcut> dashboardShortcuts(const session::SessionRecord* session) {
  std::vector<Shortcut> shortcuts;
  const auto* user = session::sessionUser(session);
  const auto* modules = session::sessionModules(session);
  for (const auto& group : session::navigationMenu()) {
    // The application's own entries (web version, refresh, local changes) are no school screens.
    if (group.label == "Application") continue;
    for (const auto& entry : group.items) {
      // Home would link to itself. An empty path is skipped too, since the sidebar treats it as
      // /home and action entries have no screen to open.
      if (entry.path.empty() || entry.path == "/home") continue;
      if (!session::canSeeMenuEntry(user, modules, entry)) continue;
      // The group is tested before the path: everything under Caisse reads "Caisse", then /eleves
      // reads "Dossiers", and the rest keep "Pédagogie".
      std::string_view subtitle = "Pédagogie";
      if (group.label == "Caisse")
        subtitle = "Caisse";
      else if (entry.path == "/eleves")
        subtitle = "Dossiers";
      shortcuts.push_back({entry.path, entry.title, entry.icon, subtitle});
    }
  }
  return shortcuts;
}

// Zero, or a negative count, gives the general sentence instead of a number.
std::string pendingLine(long long pending) {
  if (pending > 0)
    return std::to_string(pending) +
           " modifications locales seront envoyées à la prochaine synchronisation.";
  return "Les menus et les données correspondent à votre rôle et aux modules activés pour "
         "l’école.";
}

namespace {

// Takes the school's name and year from the session and the connection and waiting count from
// sync. Missing texts fall back to "ORP Tamuri" and "Non définie", so the hero keeps its shape
// without a session's details.
void writeHero(Html& h, const session::SessionRecord* session, const SyncDisplay& sync) {
  const auto designation = sessionText(session, "school", "designation");
  const auto year = yearLabel(session);
  h.open("section", {{"class", "orp-clean-hero"}, {"id", "dashboard-hero"}});
  h.open("div", {{"class", "orp-clean-hero-school"}});
  h.open("div", {{"class", "orp-logo-tile hero"}});
  writeImage(h, session::brandingOf(session).schoolLogoUrl, designation);
  h.close("div");
  h.open("div", {{"class", "orp-clean-hero-text"}});
  h.element("span", {{"class", "orp-online-pill"}, {"id", "dashboard-online"}},
            sync.online ? "En ligne" : "Mode hors ligne");
  h.element("h1", {{"id", "dashboard-school"}}, designation.empty() ? "ORP Tamuri" : designation);
  h.element("p", {{"id", "dashboard-pending"}}, pendingLine(sync.pending));
  h.close("div");
  h.close("div");
  h.open("a", {{"class", "orp-clean-hero-year"},
               {"id", "dashboard-year"},
               {"href", web::Url::route("/annee-scolaire")}});
  h.element("span", "Année scolaire");
  h.element("strong", year.empty() ? "Non définie" : year);
  h.close("a");
  h.close("section");
}

void writeFigures(Html& h, const std::vector<FigureCard>& cards) {
  // With no card allowed, the container is left out as well, so dashboard-figures may be absent
  // from the page.
  if (!cards.empty()) widgets::writeStatTiles(h, "dashboard-figures", cards);
}

// The path's leading slash supplies the first dash: "/eleves" becomes "shortcut-eleves". Only
// slashes are replaced, so two paths must differ by more than a slash against a dash to get
// distinct ids.
std::string shortcutId(std::string_view path) {
  std::string id = "shortcut";
  for (char c : path) id += c == '/' ? '-' : c;
  return id;
}

void writeShortcuts(Html& h, const std::vector<Shortcut>& shortcuts) {
  h.open("section", {{"class", "orp-dash-links"}, {"id", "dashboard-links"}});
  for (const auto& link : shortcuts) {
    h.open("a", {{"class", "orp-dash-link"},
                 {"href", web::Url::route(link.path)},
                 {"id", shortcutId(link.path)}});
    h.open("span", {{"class", "orp-dash-link-icon"}});
    widgets::writeIcon(h, link.icon);
    h.close("span");
    h.open("span", {{"class", "orp-dash-link-text"}});
    h.element("strong", link.title);
    h.element("span", link.subtitle);
    h.close("span");
    h.close("a");
  }
  h.close("section");
}

}  // namespace

Html renderDashboard(const session::SessionRecord* session, const DashboardTotals* totals,
                     const SyncDisplay& sync) {
  Html h;
  h.open("div", {{"class", "orp-clean-dashboard"}, {"id", "dashboard"}});
  writeHero(h, session, sync);
  // Without totals, an empty summary stands in, so that the permission checks still choose the
  // right cards and the layout is the same before and after loading.
  auto cards =
      dashboardFigures(session, totals ? *totals : DashboardTotals(store::CatalogSummary{}));
  // The zeros from the empty summary must not be read as real figures, so every value is
  // overwritten and every hint cleared, the year under "Élèves" included.
  if (!totals)
    for (auto& card : cards) card.value = "Chargement…", card.hint.clear();
  writeFigures(h, cards);
  writeShortcuts(h, dashboardShortcuts(session));
  h.close("div");
  return h;
}

web::Html DashboardScreen::render(ScreenContext& ctx) {
  const auto& s = ctx.services();
  const auto* summary = s.catalog->summary();
  // The optional lives until the function returns, so the pointer passed below stays valid for the
  // whole render. The stores are used without a null check, so this screen may be rendered only
  // once they have been built.
  const auto totals = summary ? std::optional<DashboardTotals>(*summary) : std::nullopt;
  return renderDashboard(s.sessions->session(), totals ? &*totals : nullptr, s.syncState->value());
}

}  // namespace orp::shell
