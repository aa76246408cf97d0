#pragma once
// The active social-case assignments of the catalog as rows the "Cas sociaux" screen lists,
// filters, exports as CSV and prints.
#include "print/csv.hpp"
#include "students/social_cases.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orp::students {

inline constexpr std::string_view kNothingToExport = "Aucune donnée disponible pour l’exportation.";

struct SocialCaseRow {
  const json::object* assignment = nullptr;
  const json::object* student = nullptr;
  std::string socialCaseName;  // "Non défini" when the type has no name
  std::string parcoursLabel;
  std::string personnelName;
  std::string personnelFonction;
  std::string notes;
  std::vector<const json::object*> rules;
  std::string searchHaystack;  // folded
};

struct SocialCaseFilters {
  std::string search, sectionId, classeId, optionId, indiceId, casSocialId, personnelUserId;
  std::string* byKey(std::string_view key);
};

// Lower case without the accents of French letters, trimmed: "Élève " → "eleve".
std::string foldText(std::string_view text);

// Rows of the assignments whose is_active is not false and whose student and type exist.
std::vector<SocialCaseRow> socialCaseRows(const json::object& catalog);
std::vector<const SocialCaseRow*> filterSocialCaseRows(const std::vector<SocialCaseRow>& rows,
                                                       const SocialCaseFilters& filters);
int activeSocialCaseFilters(const SocialCaseFilters& filters, bool sectionFixed);

std::vector<std::string> ruleLabels(const SocialCaseRow& row, const FeeTitles& titles);
std::vector<print::CsvRow> socialCasesCsvRows(const std::vector<const SocialCaseRow*>& rows,
                                              const FeeTitles& titles);
// "cas-sociaux-{yyyy-mm-dd}.csv" for that UTC time.
std::string socialCasesCsvName(std::int64_t nowMs);

struct SocialCasesPrint {
  std::string school;       // "Établissement" when empty
  std::string year;         // may be empty
  std::string logoUrl;      // an address the school server gave; may be empty
  std::string generatedAt;  // "dd/mm/yyyy hh:mm:ss"
};
// "Liste des cas sociaux", A4 landscape.
web::Html socialCasesDocument(const std::vector<const SocialCaseRow*>& rows,
                              const FeeTitles& titles, const SocialCasesPrint& info);

}  // namespace orp::students
