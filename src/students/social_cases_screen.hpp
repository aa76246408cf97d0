#pragma once
// "Cas sociaux": the students whose fees are reduced, with their staff member and the rules of
// their case type; filtered, exported as a spreadsheet or CSV and printed as an A4 landscape list.
#include "shell/screen.hpp"
#include "widgets/searchable_select.hpp"
#include "students/social_case_list.hpp"

namespace orp::students {

inline constexpr const char* kCasesFilterAction = "cases-filter";
inline constexpr const char* kCasesResetAction = "cases-reset";
inline constexpr const char* kCasesCsvAction = "cases-csv";
inline constexpr const char* kCasesXlsxAction = "cases-xlsx";
inline constexpr const char* kCasesPrintAction = "cases-print";

class SocialCasesScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  void applySectionLock(shell::ScreenContext& ctx);
  // The printable list, the spreadsheet or the CSV file, by the action asked.
  void exportRows(std::string_view action, shell::ScreenContext& ctx,
                  std::vector<web::Effect>& effects);

  SocialCaseFilters filters_;
  widgets::SearchableSelect personnel_{"cases-personnel", "Tous les personnels"};
};

}  // namespace orp::students
