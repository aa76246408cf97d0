#pragma once
// The payments report: for one fee configuration, who paid how much and what each student still
// owes, over students narrowed by section, option, class and social-case status.
#include "cashier/fee_rules.hpp"
#include "cashier/outstanding.hpp"
#include "core/currency.hpp"
#include "print/xlsx.hpp"
#include "shell/screen.hpp"
#include "store/catalog_cache.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orp::cashier {

namespace json = boost::json;

struct CollectionsIndex;

struct ReportFilters {
  std::optional<std::string> section;  // nothing until chosen: the only section, if just one
  std::string option, classe, config, socialCase;
};

struct ReportRow {
  std::string eleveId;
  std::string eleve;
  int count = 0;
  double total = 0;
  double expected = 0;
  double remaining = 0;
  std::optional<std::string> socialCase;
};

struct PaymentsReport {
  const json::object* config = nullptr;
  std::vector<ReportRow> rows;
  double total = 0;
  std::size_t payments = 0;
  std::int64_t average = 0;
  std::string currency = kDefaultCurrency;
};

// What the report reads besides the cashier screens' shared index (the payments' facts and the
// students' names): the students' social cases, found once per catalog version (a few hundred
// assignments: cheap).
struct ReportIndex {
  explicit ReportIndex(const json::object& catalog) : socialCases(catalog) {}
  SocialCaseIndex socialCases;
};

// The section filter as it applies: the only section of the catalog when none was chosen.
std::string effectiveSection(const json::object& catalog, const ReportFilters& filters);
// What "Qui doit encore ?" lists for the report's filters.
OwedFilters owedFilters(const json::object& catalog, const ReportFilters& filters);
// Fee configurations offered in the choice: every one not marked inactive.
std::vector<const json::object*> activeFeeConfigs(const json::object& catalog);
PaymentsReport buildPaymentsReport(const json::object& catalog, const CollectionsIndex& shared,
                                   const ReportIndex& index, const ReportFilters& filters);
PaymentsReport buildPaymentsReport(const json::object& catalog, const ReportFilters& filters);
// The report's rows as a spreadsheet, amounts in the report's currency.
std::vector<print::XlsxSheet> paymentsReportSheets(const PaymentsReport& report);
// Beside the payments received, "Qui doit encore ?": every student the configuration applies to.
struct ReportView {
  bool owed = false;
  long long owedPage = 1;
  const OwedList* owedList = nullptr;  // the owed view's list (see buildOwedList)
  bool paymentsLink = false;           // the user may open the collections overview
};

web::Html renderPaymentsReport(const json::object& catalog, const CollectionsIndex& shared,
                               const ReportIndex& index, const ReportFilters& filters,
                               const ReportView& view = {});

class PaymentsReportScreen : public shell::Screen {
 public:
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  void printOwed(shell::ScreenContext& ctx, std::vector<web::Effect>& effects);
  // The owed list of the filters, built again only when they or the catalog changed: turning its
  // pages does not compute every student's dues again.
  const OwedList& owedList(store::CatalogStore& store);

  ReportFilters filters_;
  store::CatalogCache<ReportIndex> index_;
  bool owed_ = false;
  long long owedPage_ = 1;
  // Built the first time "Qui doit encore ?" is shown; payments keep it, other changes rebuild it.
  store::CatalogCache<OwedIndex> owedIndex_;
  struct KeptOwed {
    OwedFilters filters;
    std::uint64_t revision = 0;
    OwedList list;
  };
  std::optional<KeptOwed> owedList_;
};

inline constexpr const char* kReportFilterAction = "report-filter";
inline constexpr const char* kReportResetAction = "report-reset";
inline constexpr const char* kReportXlsxAction = "report-xlsx";
inline constexpr const char* kReportViewAction = "report-view";

}  // namespace orp::cashier
