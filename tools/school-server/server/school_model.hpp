#pragma once
// What the demo schools are made of: catalog lists, entity types, permissions, periods.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::school {

struct CatalogList {
  std::string_view key;
  bool newestFirst;  // transactional lists are sent newest first, like the client keeps them
};

// The 24 lists of the catalog document, in document order.
inline constexpr std::array<CatalogList, 24> kCatalogLists{{
    {"sections", false},
    {"options", false},
    {"classes", false},
    {"etats", false},
    {"indices", false},
    {"devises", false},
    {"students", true},
    {"families", false},
    {"payments", true},
    {"fees", false},
    {"fee_configs", false},
    {"social_cases", false},
    {"student_social_cases", true},
    {"teachers", false},
    {"courses", false},
    {"titulaires", false},
    {"communiques", true},
    {"users", false},
    {"expenses", true},
    {"stocks", false},
    {"presences", true},
    {"staff_presences", true},
    {"horaires", false},
    {"devoirs", true},
}};

struct EntityKind {
  std::string_view entityType;
  std::string_view list;
  bool sharedByYears;  // stored once for every year (students carry their years in parcours)
};

inline constexpr std::array<EntityKind, 9> kEntityKinds{{
    {"eleve", "students", true},
    {"paiement", "payments", false},
    {"presence", "presences", false},
    {"frais", "fee_configs", false},
    {"depense", "expenses", false},
    {"stock", "stocks", false},
    {"enseignant", "teachers", true},
    {"horaire", "horaires", false},
    {"presence_personnel", "staff_presences", false},
}};

inline std::optional<EntityKind> entityKind(std::string_view entityType) {
  for (const auto& kind : kEntityKinds) {
    if (kind.entityType == entityType) return kind;
  }
  return std::nullopt;
}

inline const std::vector<std::string>& allPermissionKeys() {
  static const std::vector<std::string> keys{
      "eleves.voir",      "eleves.gerer",    "eleves.creer",    "eleves.modifier",
      "eleves.supprimer", "eleves.carte",    "eleves.imprimer", "eleves.bulletin",
      "paiements.voir",   "paiements.gerer", "paiements.creer", "rapports.voir",
      "depenses.voir",    "depenses.gerer",  "depenses.creer",  "inventaire.voir",
      "resultats.voir",   "resultats.gerer"};
  return keys;
}

inline constexpr std::int64_t kLocalIdThreshold = 1'000'000'000'000;

// Result periods: two semesters of two periods each; nursery classes have three terms.
struct Period {
  std::int64_t id;
  std::int64_t semestreId;
  std::string_view label;
};
inline constexpr std::array<Period, 4> kPeriods{{{1, 1, "Première période"},
                                                 {2, 1, "Deuxième période"},
                                                 {3, 2, "Troisième période"},
                                                 {4, 2, "Quatrième période"}}};
inline constexpr std::array<std::string_view, 2> kSemestres{"Premier semestre", "Second semestre"};
inline constexpr int kNurseryTerms = 3;

}  // namespace orp::school
