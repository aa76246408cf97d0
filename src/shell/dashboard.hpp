#pragma once
// The home dashboard: the school with its connection status, the selected year, up to four key
// figures computed from the local catalog, and one shortcut per screen the user may open.
#include "core/currency.hpp"
#include "format/money.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "shell/sync_window.hpp"
#include "store/catalog_summary.hpp"
#include "web/html.hpp"
#include "widgets/stat_tiles.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orp::shell {

using format::formatMoney;

// A figure of the home screen: label, value, hint, icon and colour ("blue" or "orange").
using FigureCard = widgets::StatTile;

// What the figures add up from the catalog. Home is drawn again on every sync step and change of
// connection, and a large school has tens of thousands of payments: the sums come from the
// store's summary, kept with every change and known at start before the document is read.
struct DashboardTotals {
  explicit DashboardTotals(const boost::json::object& catalog);
  explicit DashboardTotals(const store::CatalogSummary& summary);
  std::size_t students = 0;
  std::size_t payments = 0;
  std::size_t expenses = 0;
  // The first payment's currency, else the catalog's first, else kDefaultCurrency.
  std::string currency;
  std::string expenseCurrency;
  format::MoneyTotals received;
  format::MoneyTotals outgoing;
};

// The figures the session's user may see, in display order.
std::vector<FigureCard> dashboardFigures(const session::SessionRecord* session,
                                         const DashboardTotals& totals);
std::vector<FigureCard> dashboardFigures(const session::SessionRecord* session,
                                         const boost::json::object& catalog);

struct Shortcut {
  std::string_view path;
  std::string_view title;
  std::string_view icon;
  std::string_view subtitle;
};

std::vector<Shortcut> dashboardShortcuts(const session::SessionRecord* session);

// The hero's line under the school's name.
std::string pendingLine(long long pending);

// `totals` is nullptr while the store does not know them yet (the figures say "Chargement…").
web::Html renderDashboard(const session::SessionRecord* session, const DashboardTotals* totals,
                          const SyncDisplay& sync);

// The home screen: everything it shows comes from the stores. It is shown at start before the
// catalog document is loaded, from the summary stored beside it.
class DashboardScreen : public Screen {
 public:
  web::Html render(ScreenContext& ctx) override;
};

}  // namespace orp::shell
