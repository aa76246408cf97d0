/*
 * Fills the storage with two demo schools: their structure, staff, fees, students, payments,
 * expenses and the lists that hang on them. generateDemoData describes each school in a
 * SchoolPlan, and one SchoolGenerator per plan writes the records in dependency order, keeping
 * small Ref structs in memory so that later steps can point at earlier ones. Both generators draw
 * from the same Rng and the same Ids, so ids do not repeat between schools, and adding or moving a
 * random draw changes the data generated after it. Login accounts are stored last, once the
 * section head's section and classes are known, and then the transaction is committed.
 */
#include "generator.hpp"

#include "crypto.hpp"
#include "random.hpp"
#include "school_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace orp::school {

namespace {

// Kept free of accents because staff() builds e-mail addresses from these names, and lower() works
// byte by byte.
const std::vector<std::string> kNoms{
    "Mukendi",   "Ilunga",  "Kasongo",   "Mbuyi",   "Ngoy",    "Kalala",  "Lukusa",
    "Mwamba",    "Kabongo", "Tshibangu", "Nsimba",  "Makiese", "Lumbala", "Bokele",
    "Mputu",     "Ndaye",   "Mbala",     "Kanku",   "Mulumba", "Kapinga", "Banza",
    "Kitenge",   "Matondo", "Nzuzi",     "Lutete",  "Mabiala", "Kiese",   "Ngalula",
    "Tshilombo", "Mayala",  "Bolamba",   "Likenge", "Bosenge", "Kayembe", "Kahindo"};
const std::vector<std::string> kPostnoms{"Kabeya",   "Mutombo", "Kazadi",  "Tshimanga", "Bakajika",
                                         "Nkongolo", "Mbombo",  "Kalonji", "Kanyinda",  "Musau",
                                         "Mpiana",   "Wembi",   "Lokombe", "Lusamba",   "Mbongo",
                                         "Nkuba",    "Bayombo", "Ekofo",   "Mangala",   "Kimpiatu"};
const std::vector<std::string> kPrenomsF{
    "Émilie",    "Hélène",    "Grâce",   "Élodie",   "Noémie",    "Céline", "Thérèse", "Chloé",
    "Bénédicte", "Régine",    "Ruth",    "Prisca",   "Françoise", "Josée",  "Anaïs",   "Sarah",
    "Gloire",    "Merveille", "Exaucée", "Béatrice", "Déborah",   "Léa",    "Maëlle",  "Océane"};
const std::vector<std::string> kPrenomsM{
    "Josué",     "Benoît",   "Gédéon",    "Séraphin", "Jérémie",  "Aimé",    "Mathieu", "Joël",
    "Dieudonné", "Héritier", "Frédéric",  "Désiré",   "Exaucé",   "Éric",    "Jérôme",  "Noé",
    "Patient",   "Glodi",    "Christian", "Clément",  "Ézéchiel", "Raphaël", "André",   "Gloire"};
const std::vector<std::string> kLieux{"Kinshasa", "Lubumbashi", "Mbuji-Mayi", "Kisangani",
                                      "Bukavu",   "Goma",       "Kananga",    "Matadi",
                                      "Likasi",   "Kolwezi",    "Kikwit",     "Mbandaka"};
const std::vector<std::string> kAdresses{
    "Av. de la Paix n°12, Q. Matonge, Kalamu", "Av. Kasa-Vubu n°45, Bandalungwa",
    "Av. des Écoles n°7, Q. Yolo-Sud, Kalamu", "Av. Lumumba n°103, Lemba",
    "Av. de l’Université n°21, Ngaba",         "Av. Kimbangu n°9, Q. Righini, Lemba",
    "Av. Mfumu Lutunu n°30, Kasa-Vubu",        "Av. Bongolo n°18, Kintambo"};
// What a school pays for, in the currency it is paid in, with the range of a plausible amount.
struct ExpensePlan {
  std::string motif;
  bool usd;
  // Both bounds are in the currency chosen by usd. expenses() draws between them and rounds to 5
  // dollars or 500 francs.
  int low, high;
};
const std::vector<ExpensePlan> kExpensePlans{{"Achat craies et marqueurs", false, 15000, 90000},
                                             {"Facture SNEL", false, 120000, 650000},
                                             {"Facture REGIDESO", false, 40000, 180000},
                                             {"Carburant groupe électrogène", true, 20, 80},
                                             {"Réparation de la toiture", false, 150000, 900000},
                                             {"Achat rames de papier", false, 30000, 150000},
                                             {"Entretien des toilettes", false, 20000, 80000},
                                             {"Crédit de communication", false, 10000, 50000},
                                             {"Transport des enseignants", false, 50000, 250000},
                                             {"Impression des bulletins", true, 20, 90},
                                             {"Achat de balais et seaux", false, 15000, 60000},
                                             {"Réception des parents", false, 80000, 400000}};

// What structure() needs to create one section. The position of a section in SchoolPlan::sections
// matters: social cases, fee configurations and the section head's account refer to sections by
// index.
struct SectionPlan {
  std::string name;
  std::vector<std::string> classes;
  bool nursery = false;
  std::vector<std::string> options;
  // Yearly amount of the first fee in francs, before the supplement for new students and the lower
  // factor of the previous year.
  std::int64_t minerval = 0;
  // Age in the first class, with one year added for each class above it. It also picks the courses
  // of a section that is not a nursery: below 10 gives the primary list, otherwise the secondary
  // one, so a section starting at 12 gets secondary courses.
  int baseAge = 6;
  // Share of the students relative to the other sections. With weights 2, 6, 4 and 2, the second
  // section receives about 6 students in 14.
  int weight = 1;
};

struct CoursePlan {
  std::string name;
  int max;
};

const std::vector<CoursePlan> kNurseryCourses{
    {"Langage", 6}, {"Éveil scientifique", 6}, {"Graphisme", 6},       {"Chant et danse", 6},
    {"Dessin", 6},  {"Vie pratique", 6},       {"Psychomotricité", 6}, {"Éducation morale", 6}};
const std::vector<CoursePlan> kPrimaryCourses{
    {"Français", 40},   {"Mathématiques", 40}, {"Éveil scientifique", 20},
    {"Géographie", 10}, {"Histoire", 10},      {"Éducation civique et morale", 10},
    {"Religion", 10},   {"Dessin", 10}};
const std::vector<CoursePlan> kSecondaryCourses{
    {"Mathématiques", 40}, {"Français", 40},          {"Anglais", 20},  {"Physique", 20},
    {"Chimie", 20},        {"Biologie", 20},          {"Histoire", 10}, {"Géographie", 10},
    {"Religion", 10},      {"Éducation physique", 10}};

// One counter per list name, each starting at 1, so 0 is free to mean "none" in the rest of the
// code. A counter can be moved ahead through next before the first take, as is done for users
// whose first ids are fixed.
struct Ids {
  std::map<std::string, std::int64_t, std::less<>> next;
  std::int64_t take(std::string_view list) {
    auto it = next.find(list);
    if (it == next.end()) it = next.emplace(std::string(list), 1).first;
    return it->second++;
  }
};

struct YearInfo {
  std::int64_t id;
  std::string annee;
  int startYear;
};

// The order is fixed: students() uses entry 0 as the previous year and entry 1 as the current one.
const std::vector<YearInfo> kYears{{kPreviousYearId, "2024-2025", 2024},
                                   {kCurrentYearId, "2025-2026", 2025}};

struct SectionRef {
  std::int64_t id;
  // Points into the sections of the SchoolPlan, which must therefore outlive the generator and
  // stay unchanged while it runs.
  const SectionPlan* plan;
  std::vector<std::int64_t> classIds;
  std::vector<std::int64_t> optionIds;
};

struct StaffRef {
  std::int64_t id;
  std::string name;
};

struct FeeRef {
  std::int64_t id;
  std::string intitule;
};

struct ConfigRef {
  json::object record;
  // configsOf only tests this for zero, which keeps a configuration in the stored list but out of
  // the generated payments.
  int weight;
};

struct Placement {
  std::int64_t classId;
  std::string classe;
};

// What later steps still need about a student once the full record has been handed to put().
// classId and classe describe the last enrolled year; a payment of an earlier year has to look in
// placements, since the student may have been in a lower class then.
struct StudentRef {
  std::int64_t id;
  std::string fullName;
  std::string anciennete;
  std::int64_t etatId;
  std::size_t section;
  std::int64_t classId;
  std::string classe;
  std::int64_t sectionId;
  std::string section_name;
  std::int64_t yearId;                           // the last year the student is enrolled in
  std::map<std::int64_t, Placement> placements;  // the class of each year enrolled
  std::int64_t caseTypeId = 0;                   // the active social-case type reducing fees
};

// One payment planned for a student before ids, references and agents are given.
struct PlannedPayment {
  // Both pointers lead into vectors of the generator, students_ and configs_. They stay valid
  // because students() has finished filling both before payments() plans anything.
  const StudentRef* student;
  const json::object* config;
  int tranche;
  double amount;
  int day;  // days from 1 September
};

struct SchoolPlan {
  std::int64_t id;
  json::object school;
  std::vector<SectionPlan> sections;
  bool indices = true;
  // When false, the school gets no fees, social cases, payments or expenses, and four extra staff
  // users instead of eight. It must be false for a plan with fewer than three sections, because
  // the fee code reads sections 1 and 2.
  bool finance = true;
  // Students enrolled in the current year. A tenth as many former students is added on top, so
  // 1000 here gives 1100 records.
  int students = 0;
  // Target for the current year; the previous year aims at a quarter of it, rounded down.
  int payments = 0;
  int expenses = 0;
  std::vector<std::int64_t> accountIds;
  const std::vector<std::string>* texts = nullptr;  // replacement texts, see GenerationOptions
};

// Fills with zeros on the left but never cuts: pad(7, 3) gives "007" and pad(12345, 3) gives
// "12345".
std::string pad(std::int64_t n, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(n));
  return buffer;
}

// Walks through the months from September, taking each month's length off the offset until the
// rest fits. For year 2025 and offset 100: 70 are left after September, 39 after October, 9 after
// November, which gives 2025-12-10. February always has 28 days, so 29 February never comes out.
// The offset must not be negative, as it would print a day below 1.
std::string dateOf(int year, int dayOffsetFromSep1) {
  // Days from 1 September of the school year's first calendar year.
  static constexpr int kMonthDays[] = {30, 31, 30, 31, 31, 28, 31, 30, 31, 30, 31, 31};
  static constexpr int kMonthNumbers[] = {9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8};
  int day = dayOffsetFromSep1;
  for (int m = 0; m < 12; ++m) {
    if (day < kMonthDays[m]) {
      // September to December belong to the year in which the school year starts, January to
      // August to the next one.
      int calendarYear = kMonthNumbers[m] >= 9 ? year : year + 1;
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", calendarYear, kMonthNumbers[m],
                    day + 1);
      return buffer;
    }
    day -= kMonthDays[m];
  }
  // Reached from offset 365 on, since the twelve months add up to 365 days; later offsets all end
  // on the last day of August.
  return std::to_string(year + 1) + "-08-31";
}

// Adds a time with an hour from 7 to 15, marked as UTC, to the date. The time is drawn separately
// from the day, so records sorted by day are not necessarily sorted by time within that day.
std::string dateTimeOf(Rng& rng, int year, int dayOffset) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "T%02d:%02d:%02d.000Z", static_cast<int>(rng.range(7, 15)),
                static_cast<int>(rng.range(0, 59)), static_cast<int>(rng.range(0, 59)));
  return dateOf(year, dayOffset) + buffer;
}

std::string phone(Rng& rng) {
  static const std::vector<std::string> prefixes{"81", "82", "84", "85", "89", "97", "99"};
  return "+243 " + rng.pick(prefixes) + " " + pad(rng.range(0, 999), 3) + " " +
         pad(rng.range(0, 9999), 4);
}

// Rounds to the nearest multiple of step, but never below one step: with step 5, 13.5 becomes 15
// and 1 becomes 5. A caller for whom zero has a meaning must therefore test for it before calling,
// as feeConfigs does.
double roundTo(double value, double step) {
  return std::max(step, std::round(value / step) * step);
}

// Generates one school. It is meant for a single call of run(), because the member lists only grow
// and are never cleared. Storage, ids, random generator and plan are held by reference and must
// outlive it.
class SchoolGenerator {
 public:
  SchoolGenerator(Storage& storage, Ids& ids, Rng& rng, const SchoolPlan& plan)
      : storage_(storage), ids_(ids), rng_(rng), plan_(plan) {}

  // The order of the steps carries the dependencies. Classes must exist before fees and students
  // name them, staff before social cases are given a contact person, fees and case types before
  // students receive a case, and students before anything is paid.
  void run(const GenerationOptions& options, const std::vector<json::object>& accounts) {
    storage_.putSchool(plan_.id, plan_.school);
    for (const auto& y : kYears) storage_.putYear(plan_.id, {y.id, y.annee});
    structure();
    staff(options, accounts);
    if (plan_.finance) finance();
    students();
    if (plan_.finance) {
      for (const auto& y : kYears) {
        const bool current = y.id == kCurrentYearId;
        payments(y, current ? plan_.payments : plan_.payments / 4);
        expenses(y, current ? plan_.expenses : plan_.expenses / 4);
      }
    }
    synchronisedOnly();
  }

  // Empty until run() has been called. The ids inside are the ones given during that run.
  const std::vector<SectionRef>& sections() const { return sections_; }

 private:
  // The i-th replacement text (in turn), or `fallback` for the ordinary school.
  std::string textOr(std::size_t i, std::string fallback) const {
    // Wraps around when the index passes the end: with 5 texts, index 7 gives text 2. The fallback
    // is built by the caller beforehand, so the random draws behind it are made even when it is
    // not used.
    if (!plan_.texts || plan_.texts->empty()) return fallback;
    return (*plan_.texts)[i % plan_.texts->size()];
  }

  // Every record must already hold an integer id, which is read here and passed on beside the
  // record. Year 0 is used for lists that do not belong to a school year, such as classes, fees
  // and students.
  void put(std::string_view list, std::int64_t yearId, json::object record) {
    storage_.insertRecord(list, record.at("id").as_int64(), plan_.id, yearId, record);
  }

  void structure() {
    for (const auto& plan : plan_.sections) {
      SectionRef ref{ids_.take("sections"), &plan, {}, {}};
      put("sections", 0, {{"id", ref.id}, {"section", plan.name}, {"is_maternelle", plan.nursery}});
      for (const auto& plannedName : plan.classes) {
        std::int64_t id = ids_.take("classes");
        // The count of classes named so far serves as the index, so replacement texts continue
        // from one section to the next instead of starting again. It has to be read before the new
        // name is added to the map.
        const std::string name = textOr(classNames_.size(), plannedName);
        ref.classIds.push_back(id);
        classNames_[id] = name;
        put("classes", 0,
            {{"id", id},
             {"classe", name},
             {"section_id", ref.id},
             {"section", plan.name},
             {"is_maternelle", plan.nursery}});
      }
      for (const auto& name : plan.options) {
        std::int64_t id = ids_.take("options");
        ref.optionIds.push_back(id);
        optionNames_[id] = name;
        put("options", 0, {{"id", id}, {"option", name}, {"section_id", ref.id}});
      }
      // The nursery flag is tested first, since a nursery also starts below the age of 10.
      const auto& courses = plan.nursery        ? kNurseryCourses
                            : plan.baseAge < 10 ? kPrimaryCourses
                                                : kSecondaryCourses;
      for (const auto& course : courses) {
        put("courses", 0,
            {{"id", ids_.take("courses")},
             {"cours", course.name},
             {"max", course.max},
             {"section_id", ref.id}});
      }
      // Appended in plan order, which keeps the index of a section here equal to its index in the
      // plan.
      sections_.push_back(std::move(ref));
    }
    if (plan_.indices) {
      for (const char* name : {"A", "B", "C"}) {
        std::int64_t id = ids_.take("indices");
        indices_.push_back({id, name});
        put("indices", 0, {{"id", id}, {"indice", name}});
      }
    }
    // The order is used later: students() draws a position from 0 to 3 in this list, with 0 for
    // nearly all students.
    for (const char* name : {"Actif", "Inactif", "Suspendu", "Transféré"}) {
      std::int64_t id = ids_.take("etats");
      etats_.push_back({id, name});
      put("etats", 0, {{"id", id}, {"etat", name}});
    }
    // The two currency ids are kept because fee configurations and expenses written later refer to
    // them.
    fcId_ = ids_.take("devises");
    put("devises", 0, {{"id", fcId_}, {"devise", "FC"}, {"label", "Franc congolais"}});
    usdId_ = ids_.take("devises");
    put("devises", 0, {{"id", usdId_}, {"devise", "USD"}, {"label", "Dollar américain"}});
  }

  void staff(const GenerationOptions& options, const std::vector<json::object>& accounts) {
    // Accounts come with fixed ids and go first into staff_, in the order given. payments() relies
    // on this order when it takes entry 1 as the director and entry 2 as the cashier.
    for (const auto& profile : accounts) {
      std::int64_t id = profile.at("id").as_int64();
      staff_.push_back({id, std::string(profile.at("name").as_string())});
      put("users", 0,
          {{"id", id},
           {"name", profile.at("name")},
           {"email", profile.at("email")},
           {"telephone", profile.at("telephone")},
           {"fonction", profile.at("fonction")},
           {"status", 1}});
    }
    static const std::vector<std::string> fonctions{
        "Enseignant", "Préfet des études",      "Surveillant", "Comptable", "Enseignante",
        "Secrétaire", "Directeur de discipline"};
    const int extra = plan_.finance ? 8 : 4;
    for (int i = 0; i < extra; ++i) {
      std::int64_t id = ids_.take("users");
      bool female = rng_.chance(0.5);
      std::string prenom = rng_.pick(female ? kPrenomsF : kPrenomsM);
      std::string nom = rng_.pick(kNoms);
      // Starts at text 2 because texts 0 and 1 already serve as the name of the school and of the
      // first account.
      std::string name = textOr(2 + i, prenom + " " + nom + " " + rng_.pick(kPostnoms));
      // The address uses the drawn family name and not the replacement text, and the padded id
      // keeps two people with the same family name apart.
      json::value email = rng_.chance(0.7)
                              ? json::value(lower(nom) + "." + pad(id, 3) + "@orp-tamuri.test")
                              : json::value(nullptr);
      staff_.push_back({id, name});
      put("users", 0,
          {{"id", id},
           {"name", name},
           {"email", email},
           {"telephone", phone(rng_)},
           {"fonction", rng_.pick(fonctions)},
           {"status", i == extra - 1 ? 0 : 1}});
    }
    // Teachers form a list of their own, with ids separate from those of users. Class teachers and
    // timetables pick from it, so it must not be empty.
    for (int i = 0; i < 12; ++i) {
      bool female = rng_.chance(0.4);
      std::int64_t id = ids_.take("teachers");
      static const std::vector<std::string> specialites{
          "Mathématiques", "Français",           "Sciences",  "Histoire-Géographie",
          "Anglais",       "Éducation physique", "Maternelle"};
      std::string prenom = rng_.pick(female ? kPrenomsF : kPrenomsM);
      std::string nom = rng_.pick(kNoms);
      teachers_.push_back({id, prenom + " " + nom});
      put("teachers", 0,
          {{"id", id},
           {"nom", nom},
           {"postnom", rng_.pick(kPostnoms)},
           {"prenom", prenom},
           {"sexe", female ? "F" : "M"},
           {"telephone", phone(rng_)},
           {"specialite", rng_.pick(specialites)}});
    }
    (void)options;
  }

  // Changes ASCII letters only in the default locale; the bytes of accented UTF-8 letters stay as
  // they are. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  void finance() {
    // The position of a fee here decides its amounts in feeConfigs, its payment rhythm in
    // patternOf and the social cases aimed at it. A new fee belongs at the end; inserting one
    // earlier would shift all of these.
    static const std::vector<std::string> feeNames{"MINERVAL",          "FRAIS D'INSCRIPTION",
                                                   "FRAIS DE BULLETIN", "EXAMEN D'ÉTAT",
                                                   "FRAIS CONNEXES",    "UNIFORME"};
    for (const auto& plannedName : feeNames) {
      std::int64_t id = ids_.take("fees");
      const std::string name = textOr(fees_.size(), plannedName);
      fees_.push_back({id, name});
      put("fees", 0, {{"id", id}, {"intitule", name}});
    }
    socialCases();
  }

  // Constraints of every scope: all fees or one fee, with or without a section or class.
  void socialCases() {
    // Relies on the order of the main plan: index 1 is the primary section and index 2 the one
    // with options.
    const SectionRef& primary = sections_[1];
    const SectionRef& humanities = sections_[2];
    auto type = [&](std::string cas, std::string description, json::array constraints,
                    bool active) {
      std::int64_t id = ids_.take("social_cases");
      // Only active types are remembered for students to receive and for dueAmount to apply. An
      // inactive type is stored in its list and has no effect on amounts. The constraints are
      // copied here because they are moved into the record just below.
      if (active) {
        activeCaseTypes_.push_back({id, cas});
        caseConstraints_[id] = constraints;
      }
      put("social_cases", 0,
          {{"id", id},
           {"cas", cas},
           {"description", description},
           {"is_active", active},
           {"constraints", std::move(constraints)}});
    };
    type("Orphelin", "Élève ayant perdu l’un de ses parents ou les deux.",
         {json::object{{"frais_scope", "all"}, {"mode", "percent"}, {"percent", 50}}}, true);
    type("Enfant du personnel", "Enfant d’un membre du personnel de l’école.",
         {json::object{{"frais_scope", "selected"}, {"frais_id", fees_[0].id}, {"mode", "exempt"}},
          json::object{{"frais_scope", "selected"},
                       {"frais_id", fees_[1].id},
                       {"mode", "fixed"},
                       {"amount", 10000},
                       {"section_id", primary.id}}},
         true);
    // The three constraints overlap, and dueAmount picks the most specific. For the first fee, a
    // student of the last class of that section pays 25000; a returning student of another class
    // there, owing 250000, pays 30 percent, or 75000; a returning primary student owing 180000
    // falls to the last constraint and pays 12.5 percent, or 22500. The percentage is the part
    // still paid, not the reduction.
    type("Indigent", "Famille reconnue sans ressources par le comité des parents.",
         {json::object{{"frais_scope", "all"},
                       {"mode", "percent"},
                       {"percent", 30},
                       {"section_id", humanities.id}},
          json::object{{"frais_scope", "selected"},
                       {"frais_id", fees_[0].id},
                       {"mode", "fixed"},
                       {"amount", 25000},
                       {"classe_id", humanities.classIds.back()}},
          json::object{{"frais_scope", "all"}, {"mode", "percent"}, {"percent", 12.5}}},
         true);
    // Has no frais_scope, which dueAmount reads as a constraint on the single fee named by
    // frais_id.
    type("Fratrie nombreuse", "Trois enfants ou plus inscrits dans l’école.",
         {json::object{{"frais_id", fees_[0].id}, {"mode", "percent"}, {"percent", 75}}}, true);
    type("Ancien programme de bourse", "Programme clôturé ; les dossiers restent consultables.",
         {json::object{{"frais_scope", "all"}, {"mode", "exempt"}}}, false);
  }

  void feeConfigs(const YearInfo& year) {
    // Last year's amounts are 90 percent of the current ones before rounding, so 250000 becomes
    // 225000.
    const double factor = year.id == kCurrentYearId ? 1.0 : 0.9;
    auto config = [&](const FeeRef& fee, const SectionRef* section, std::int64_t classId,
                      double montant, double nouveau, double ancien, bool usd, bool active,
                      int weight) {
      // A zero for new or returning students means "no separate amount" and must stay zero. Passed
      // through roundTo, it would turn into 500 francs or 5 dollars, and baseAmount would then
      // charge that instead of the general amount.
      json::object r{
          {"id", ids_.take("fee_configs")},
          {"frais_id", fee.id},
          {"intitule", fee.intitule},
          {"section", section ? json::value(section->plan->name) : json::value("")},
          {"classe", classId ? json::value(classNames_.at(classId)) : json::value("")},
          {"montant", amountValue(roundTo(montant * factor, usd ? 5 : 500))},
          {"montant_nouveau",
           amountValue(nouveau > 0 ? roundTo(nouveau * factor, usd ? 5 : 500) : 0)},
          {"montant_ancien", amountValue(ancien > 0 ? roundTo(ancien * factor, usd ? 5 : 500) : 0)},
          {"devise", usd ? "USD" : "FC"},
          {"devise_id", usd ? usdId_ : fcId_},
          {"is_active", active}};
      // The id keys are added only where the configuration is limited to a section or class. Their
      // absence is what idOr0 turns into 0, making dueAmount use the student's own section or
      // class.
      if (section) r["section_id"] = section->id;
      if (classId) r["classe_id"] = classId;
      configs_[year.id].push_back({r, weight});
      put("fee_configs", year.id, r);
    };
    // Class-level amounts come first: the first matching configuration wins on the client.
    const SectionRef& humanities = sections_[2];
    config(fees_[0], &humanities, humanities.classIds.back(), 300000, 320000, 0, false, true, 6);
    // New students pay 20000 more than returning ones, for example 200000 against 180000. The
    // nursery leaves the returning amount at zero and so falls back on the general amount, which
    // is the same figure.
    for (const auto& section : sections_) {
      double m = static_cast<double>(section.plan->minerval);
      config(fees_[0], &section, 0, m, m + 20000, section.plan->nursery ? 0 : m, false, true, 6);
    }
    config(fees_[1], nullptr, 0, 30000, 50000, 25000, false, true, 2);
    config(fees_[2], nullptr, 0, 10000, 0, 0, false, true, 1);
    config(fees_[3], &humanities, humanities.classIds.back(), 120, 0, 0, true, true, 2);
    config(fees_[4], &sections_[1], 0, 15, 0, 0, true, true, 1);
    // Inactive and with weight 0: the configuration is stored, but no student is given a payment
    // for it.
    config(fees_[5], nullptr, 0, 45000, 0, 0, false, false, 0);
  }

  // Describes one year of enrolment. An optionId of 0 and a negative indiceIndex both mean "none"
  // and are written as null. indiceIndex is a position in indices_, not an id.
  json::object pathEntry(const YearInfo& year, const SectionRef& section, std::size_t classIndex,
                         std::int64_t optionId, std::int64_t indiceIndex, const std::string& code,
                         bool finished) {
    std::int64_t classId = section.classIds[classIndex];
    json::object e{
        {"id", ids_.take("parcours")},
        {"annee", year.annee},
        {"annee_id", year.id},
        {"section_id", section.id},
        {"section", section.plan->name},
        {"classe_id", classId},
        {"classe", classNames_.at(classId)},
        {"option_id", optionId ? json::value(optionId) : json::value(nullptr)},
        {"option", optionId ? json::value(optionNames_.at(optionId)) : json::value(nullptr)},
        {"indice_id", nullptr},
        {"indice", nullptr},
        {"code", code},
        {"is_finished", finished}};
    if (indiceIndex >= 0) {
      e["indice_id"] = indices_[static_cast<std::size_t>(indiceIndex)].first;
      e["indice"] = indices_[static_cast<std::size_t>(indiceIndex)].second;
    }
    return e;
  }

  void students() {
    // Fee configurations of both years are written before any student exists, so configs_ no
    // longer changes by the time payments take pointers into it.
    for (const auto& y : kYears) {
      if (plan_.finance) feeConfigs(y);
    }
    // At least one family, even for very few students, because a random position in the list is
    // drawn for students who belong to one.
    const int familyCount = std::max(1, plan_.students / 4);
    struct Family {
      std::int64_t id;
      std::string nom, code, telephone, adresse, tuteurPrenom, tuteurPostnom;
    };
    std::vector<Family> families;
    for (int i = 0; i < familyCount; ++i) {
      Family f{ids_.take("families"), rng_.pick(kNoms),    "", phone(rng_), rng_.pick(kAdresses),
               rng_.pick(kPrenomsM),  rng_.pick(kPostnoms)};
      // Filled in afterwards because the code contains the id, which is only known once the family
      // has been built.
      f.code = "FAM-" + pad(f.id, 5);
      put("families", 0,
          {{"id", f.id},
           {"nom_famille", "Famille " + f.nom},
           {"code", f.code},
           {"telephone", f.telephone},
           {"adresse", f.adresse}});
      families.push_back(std::move(f));
    }
    int totalWeight = 0;
    for (const auto& s : sections_) totalWeight += s.plan->weight;
    // Former students come after the current ones in the loop, so i tells them apart. They are
    // enrolled only in the previous year.
    const int former = plan_.students / 10;
    for (int i = 0; i < plan_.students + former; ++i) {
      const bool isFormer = i >= plan_.students;
      // Draws a section by weight by walking down the list. With weights 2, 6, 4, 2 and a draw of
      // 9: 9 is above 2, leaving 7; 7 is above 6, leaving 1; 1 fits within 4, so index 2 is
      // chosen. The draw never exceeds the total, so the walk ends inside the list.
      int w = static_cast<int>(rng_.range(1, totalWeight));
      std::size_t si = 0;
      while (w > sections_[si].plan->weight) {
        w -= sections_[si].plan->weight;
        ++si;
      }
      const SectionRef& section = sections_[si];
      std::size_t ci = static_cast<std::size_t>(
          rng_.range(0, static_cast<std::int64_t>(section.classIds.size()) - 1));
      std::int64_t optionId = section.optionIds.empty() ? 0 : rng_.pick(section.optionIds);
      std::int64_t indice =
          indices_.empty() ? -1 : rng_.range(0, static_cast<std::int64_t>(indices_.size()) - 1);
      bool female = rng_.chance(0.5);
      std::int64_t id = ids_.take("students");
      std::string nom = rng_.pick(kNoms), postnom = rng_.pick(kPostnoms);
      std::string prenom = rng_.pick(female ? kPrenomsF : kPrenomsM);
      if (!isFormer) nom = textOr(static_cast<std::size_t>(i), nom);
      // A few full names longer than the 50 characters a thermal slip prints.
      if (!isFormer && id % 97 == 5) postnom = "Kabeya-Tshimanga wa Mulumba Nkongolo Kalala";
      std::string code = "EL" + pad(id, 6);
      // Former students always count as returning. Others do in 70 percent of cases, or 30 percent
      // in the first nursery class, which few children enter with a year behind them.
      const bool ancien = isFormer || rng_.chance(ci == 0 && section.plan->nursery ? 0.3 : 0.7);
      const YearInfo& lastYear = isFormer ? kYears[0] : kYears[1];
      json::array parcours;
      if (ancien && !isFormer) {
        // The first class has no lower one in its section, so a returning student there is
        // recorded in the same class for both years. The test also keeps ci - 1 from wrapping
        // around at 0. In other classes 7 percent repeat; the rest come from the class below, so
        // someone now in the fourth class was in the third, with that year marked finished.
        bool repeated = rng_.chance(0.07) || ci == 0;
        std::size_t previous = repeated ? ci : ci - 1;
        parcours.push_back(
            pathEntry(kYears[0], section, previous, optionId, indice, code, !repeated));
      }
      // Years are appended oldest first. Code below takes the last entry as the student's present
      // place and the first as the year of arrival.
      parcours.push_back(pathEntry(lastYear, section, ci, optionId, indice, code, isFormer));
      // Refers into parcours, so no entry may be added and the array must not be moved until the
      // record below has been filled from it.
      const json::object& now = parcours.back().as_object();
      // Follows the class: the fourth primary class gives 6 + 3 = 9, or 10 for one student in
      // five. In the school year starting in 2025, the birth year is then 2016 or 2015.
      int age = section.plan->baseAge + static_cast<int>(ci) + (rng_.chance(0.2) ? 1 : 0);
      char birth[16];
      // Days stop at 28 so that the date exists in every month.
      std::snprintf(birth, sizeof birth, "%04d-%02d-%02d", lastYear.startYear - age,
                    static_cast<int>(rng_.range(1, 12)), static_cast<int>(rng_.range(1, 28)));
      // The thresholds are cumulative: 93 percent get the first state, then 3, 2 and 2 percent the
      // others, in the order in which structure() created them.
      double etatRoll = rng_.unit();
      std::size_t etat = etatRoll < 0.93 ? 0 : etatRoll < 0.96 ? 1 : etatRoll < 0.98 ? 2 : 3;
      json::object s{{"id", id},
                     {"uuid", rng_.uuid()},
                     {"code", code},
                     {"nom", nom},
                     {"postnom", postnom},
                     {"prenom", prenom},
                     {"sexe", female ? "F" : "M"},
                     {"date_naissance", birth},
                     {"lieu_naissance", rng_.pick(kLieux)},
                     {"photo_url", nullptr},
                     {"section_id", now.at("section_id")},
                     {"section", now.at("section")},
                     {"classe_id", now.at("classe_id")},
                     {"classe", now.at("classe")},
                     {"option_id", now.at("option_id")},
                     {"option", now.at("option")},
                     {"indice_id", now.at("indice_id")},
                     {"indice", now.at("indice")},
                     {"etat_id", etats_[etat].first},
                     {"etat", etats_[etat].second},
                     {"anciennete", ancien ? "ancien" : "nouveau"}};
      // The family supplies the guardian's details and contact data, while the student keeps the
      // name drawn above. Several students can draw the same family, but some families may end up
      // with none.
      if (rng_.chance(0.55)) {
        const Family& f = families[static_cast<std::size_t>(rng_.range(0, familyCount - 1))];
        s["famille_id"] = f.id;
        s["famille"] = "Famille " + f.nom;
        s["famille_code"] = f.code;
        s["tuteur_nom"] = f.nom;
        s["tuteur_postnom"] = f.tuteurPostnom;
        s["tuteur_prenom"] = f.tuteurPrenom;
        s["tuteur_telephone"] = f.telephone;
        s["tuteur_adresse"] = f.adresse;
      } else {
        s["famille_id"] = nullptr;
        s["famille"] = nullptr;
        s["famille_code"] = nullptr;
        s["tuteur_nom"] = nom;
        s["tuteur_postnom"] = rng_.pick(kPostnoms);
        s["tuteur_prenom"] = rng_.pick(kPrenomsM);
        s["tuteur_telephone"] = phone(rng_);
        s["tuteur_adresse"] = rng_.pick(kAdresses);
      }
      // These are the values of a student without a social case; the branch for an active case
      // overwrites them. cas_id works as a 0 or 1 flag, and the type itself is in
      // social_case_type_id.
      s["cas_id"] = 0;
      s["social_case_type_id"] = nullptr;
      s["social_case_personnel_user_id"] = nullptr;
      s["social_case_personnel"] = nullptr;
      s["social_case_notes"] = nullptr;
      std::int64_t caseTypeId = 0;
      // About 6 percent of current students get an active case. The same facts are written twice,
      // in the student record and in a separate assignment, and both must agree. caseTypeId
      // carries the type on to dueAmount, so the generated payments respect the reduction.
      if (plan_.finance && !isFormer && !activeCaseTypes_.empty() && rng_.chance(0.06)) {
        const auto& type = rng_.pick(activeCaseTypes_);
        caseTypeId = type.first;
        s["cas_id"] = 1;
        s["social_case_type_id"] = type.first;
        json::object assignment{{"id", ids_.take("student_social_cases")},
                                {"eleve_id", id},
                                {"cas_social_id", type.first},
                                {"personnel_user_id", nullptr},
                                {"personnel", nullptr},
                                {"notes", "Dossier validé par la direction."},
                                {"is_active", true}};
        if (rng_.chance(0.6)) {
          const StaffRef& who = rng_.pick(staff_);
          s["social_case_personnel_user_id"] = who.id;
          s["social_case_personnel"] = who.name;
          assignment["personnel_user_id"] = who.id;
          assignment["personnel"] = who.name;
        }
        // Copied before the assignment is moved into the list on the next line.
        s["social_case_notes"] = assignment["notes"];
        put("student_social_cases", kCurrentYearId, std::move(assignment));
      } else if (plan_.finance && rng_.chance(0.02)) {
        // An assignment that ended: kept for the record, no longer reducing fees.
        put("student_social_cases", isFormer ? kPreviousYearId : kCurrentYearId,
            {{"id", ids_.take("student_social_cases")},
             {"eleve_id", id},
             {"cas_social_id", activeCaseTypes_.empty() ? 1 : activeCaseTypes_[0].first},
             {"personnel_user_id", nullptr},
             {"personnel", nullptr},
             {"notes", "Prise en charge terminée."},
             {"is_active", false}});
      }
      // Must be worked out before parcours is moved into the record. It makes the creation date
      // fall between 1 and 21 September of the first year the student was enrolled, not of the
      // current one.
      const YearInfo& firstYear =
          parcours.front().as_object().at("annee_id").as_int64() == kPreviousYearId ? kYears[0]
                                                                                    : kYears[1];
      s["parcours"] = std::move(parcours);
      s["created_at"] = dateTimeOf(rng_, firstYear.startYear, static_cast<int>(rng_.range(0, 20)));
      // Read back from the finished record, so payments show the same class for each year as the
      // student's enrolment history.
      std::map<std::int64_t, Placement> placements;
      for (const auto& e : s["parcours"].as_array()) {
        const auto& entry = e.as_object();
        placements[entry.at("annee_id").as_int64()] = {entry.at("classe_id").as_int64(),
                                                       std::string(entry.at("classe").as_string())};
      }
      students_.push_back({id, nom + " " + postnom + " " + prenom,
                           std::string(s["anciennete"].as_string()), etats_[etat].first, si,
                           section.classIds[ci], classNames_.at(section.classIds[ci]), section.id,
                           section.plan->name, lastYear.id, std::move(placements), caseTypeId});
      if (!isFormer) {
        for (const auto& e : s["parcours"].as_array()) {
          // Stores the index of the student just appended, so it has to follow the push_back. A
          // returning student enters the pools of both years and can have payments in each.
          studentsByYear_[e.as_object().at("annee_id").as_int64()].push_back(students_.size() - 1);
        }
      } else {
        studentsByYear_[kPreviousYearId].push_back(students_.size() - 1);
      }
      put("students", 0, std::move(s));
    }
  }

  // Amount due by this student for a configuration, as the fee rules compute it before reductions.
  static double baseAmount(const json::object& config, const std::string& anciennete) {
    double montant = numberOf(config.if_contains("montant")).value_or(0);
    double nouveau = numberOf(config.if_contains("montant_nouveau")).value_or(0);
    double ancien = numberOf(config.if_contains("montant_ancien")).value_or(0);
    // A positive special amount replaces the general one; zero falls through to it. With 30000,
    // 50000 for new and 25000 for returning students, the result is 50000 or 25000. With 10000, 0
    // and 0, everyone owes 10000.
    if (anciennete == "nouveau" && nouveau > 0) return nouveau;
    if (anciennete == "ancien" && ancien > 0) return ancien;
    return montant;
  }

  // A missing, null or non-integer value reads as 0, which can stand for "not limited" because
  // generated ids start at 1.
  static std::int64_t idOr0(const json::object& record, std::string_view key) {
    const auto* v = record.if_contains(key);
    return v && v->is_int64() ? v->as_int64() : 0;
  }

  // What the student owes for the configuration once the social case's most specific constraint
  // is applied, the way the cashier computes it: the generated payments never exceed it.
  double dueAmount(const json::object& config, const StudentRef& student,
                   std::int64_t studentClassId) const {
    const double base = baseAmount(config, student.anciennete);
    // Type 0 is never a key in the map, so students without a social case leave here with the full
    // amount.
    const auto found = caseConstraints_.find(student.caseTypeId);
    if (found == caseConstraints_.end()) return base;
    // A configuration limited to a section or class is judged by that scope. A general one is
    // judged by the student's section and by the class of the year being paid, which may differ
    // from the present class.
    const std::int64_t sectionId =
        idOr0(config, "section_id") ? idOr0(config, "section_id") : student.sectionId;
    const std::int64_t classId =
        idOr0(config, "classe_id") ? idOr0(config, "classe_id") : studentClassId;
    const json::object* best = nullptr;
    int bestScore = -1;
    for (const auto& v : found->second) {
      const auto& c = v.as_object();
      const auto* scope = c.if_contains("frais_scope");
      const bool all = scope && scope->is_string() && scope->as_string() == "all";
      if (!all && idOr0(c, "frais_id") != idOr0(config, "frais_id")) continue;
      if (c.contains("section_id") && idOr0(c, "section_id") != sectionId) continue;
      if (c.contains("classe_id") && idOr0(c, "classe_id") != classId) continue;
      // A constraint on one fee scores 4, a class 2 and a section 1. One on a single fee thus
      // beats one on all fees even when the latter names both class and section, since 4 is more
      // than 3.
      const int score =
          (all ? 0 : 4) + (c.contains("classe_id") ? 2 : 0) + (c.contains("section_id") ? 1 : 0);
      // The strict comparison keeps the earlier constraint when two have the same score.
      if (score > bestScore) best = &c, bestScore = score;
    }
    if (!best) return base;
    const auto* mode = best->if_contains("mode");
    // A constraint without a mode counts as a full exemption: neither branch below applies and the
    // amount stays 0.
    const std::string m = mode && mode->is_string() ? std::string(mode->as_string()) : "exempt";
    double pays = 0;
    if (m == "percent")
      pays =
          base * std::clamp(numberOf(best->if_contains("percent")).value_or(100), 0.0, 100.0) / 100;
    else if (m == "fixed")
      pays = std::min(base, std::max(0.0, numberOf(best->if_contains("amount")).value_or(0)));
    // Rounded to hundredths. The result need not be a multiple of 500: 12.5 percent of 25000 is
    // 3125, which the payment planning has to cope with.
    return std::max(0.0, std::round(pays * 100) / 100);
  }

  // The configurations a student of that class pays in that year, a class amount replacing the
  // section amount of the same fee, as the cashier finds them.
  std::vector<const json::object*> configsOf(const StudentRef& student, std::int64_t yearId,
                                             const std::string& classe) {
    // The pointers returned lead into configs_, and the caller keeps them in its planned payments.
    std::vector<const json::object*> found;
    for (const auto& c : configs_[yearId]) {
      if (c.weight == 0) continue;
      const auto& r = c.record;
      // Scopes are compared by name and not by id; an empty name means no limit.
      if (!r.at("section").as_string().empty() &&
          r.at("section").as_string() != student.section_name)
        continue;
      if (!r.at("classe").as_string().empty() && r.at("classe").as_string() != classe) continue;
      // Works only because feeConfigs adds class amounts before section amounts. For the last
      // class of the third section, the 300000 entry is found first, and the 250000 entry of the
      // same fee is then skipped.
      const bool shadowed = std::any_of(found.begin(), found.end(), [&](const json::object* m) {
        return m->at("frais_id") == r.at("frais_id");
      });
      if (!shadowed) found.push_back(&r);
    }
    return found;
  }

  // How a fee is paid: in how many tranches, in which weeks of the year, and how often a student
  // has settled it, paid part of it, or paid nothing yet.
  struct FeePattern {
    int tranches;
    std::vector<std::pair<int, int>> windows;  // days from 1 September, per tranche
    // Probabilities; what remains up to 1 is the share of students who have paid nothing. With
    // 0.60 and 0.25, that is 15 percent.
    double settled, partial;
  };
  // Recognises the fee by its position in fees_. Each result must hold at least as many windows as
  // tranches, because planFee reads one window per tranche.
  FeePattern patternOf(const json::object& config) const {
    const auto feeId = config.at("frais_id").as_int64();
    // In dates, the three windows run from 1 September to 21 October, from 30 November to 29
    // January and from 28 February to 29 April.
    if (feeId == fees_[0].id) return {3, {{0, 50}, {90, 150}, {180, 240}}, 0.60, 0.25};
    if (fees_.size() > 3 && feeId == fees_[3].id) return {2, {{120, 170}, {200, 260}}, 0.7, 0.15};
    if (fees_.size() > 1 && feeId == fees_[1].id) return {1, {{0, 30}}, 0.8, 0.05};
    return {1, {{20, 140}}, 0.65, 0.1};
  }

  // The payments of one student for one fee: every tranche when settled, the first ones and part
  // of the next when partly paid, none when unpaid; never more than the student owes.
  void planFee(const StudentRef& student, std::int64_t classId, const json::object& config,
               std::vector<PlannedPayment>& out) {
    const double due = dueAmount(config, student, classId);
    const FeePattern pattern = patternOf(config);
    const double roll = rng_.unit();
    // A single draw decides the outcome: below settled the fee is paid in full, up to settled plus
    // partial it is paid in part, and above that not at all. An exempt student owes 0 and has no
    // payment either way.
    if (due <= 0 || roll >= pattern.settled + pattern.partial) return;
    const double step = config.at("devise").as_string() == "USD" ? 5 : 500;
    // Limits the tranches so that each can be worth at least one step. A debt of 1000 francs gives
    // two tranches even where the pattern asks for three, and a debt smaller than one step is
    // still paid, in one.
    const int tranches =
        std::max(1, std::min(pattern.tranches, static_cast<int>(std::floor(due / step))));
    double toPay = due;
    // Below two steps there is no amount on the grid that is both positive and one step short of
    // the debt, so such a fee is paid whole. Otherwise, a debt of 180000 with a draw of 0.5 gives
    // 180000 × 0.55 = 99000, kept between 500 and 179500.
    if (roll >= pattern.settled && due >= 2 * step) {
      // Part of the fee, on the step grid, at least one step short of it.
      toPay = std::clamp(std::round(due * (0.2 + 0.7 * rng_.unit()) / step) * step, step,
                         std::floor((due - step) / step) * step);
    }
    // An even share of the whole debt, even when only part is paid. For 250000 in three tranches
    // it is 83500.
    const double share = std::max(step, std::round(due / tranches / step) * step);
    for (int t = 0; t < tranches && toPay > 0; ++t) {
      // The last tranche takes whatever is left, so the sum is exact: 83500, 83500 and 83000 for
      // 250000. A part payment of 99000 on 180000 gives 60000 and 39000, and the loop ends before
      // the third tranche.
      const double amount = t == tranches - 1 ? toPay : std::min(toPay, share);
      const auto [from, to] = pattern.windows[static_cast<std::size_t>(t)];
      out.push_back({&student, &config, t + 1, amount, static_cast<int>(rng_.range(from, to))});
      toPay -= amount;
    }
  }

  // Splits payments in two (a tranche paid in several visits) until there are `count`, or none
  // can be split any more; the parts of a payment add up to it exactly.
  void splitUntil(std::vector<PlannedPayment>& planned, std::size_t count) {
    int misses = 0;
    // Payments are picked at random, so the loop cannot tell directly that none can be split. It
    // gives up after 1000 picks in a row that were too small, and the count may then not be
    // reached.
    while (planned.size() < count && !planned.empty() && misses < 1000) {
      auto& p = planned[static_cast<std::size_t>(
          rng_.range(0, static_cast<std::int64_t>(planned.size()) - 1))];
      const double step = p.config->at("devise").as_string() == "USD" ? 5 : 500;
      const double steps = std::floor(p.amount / step);
      if (steps < 2) {
        ++misses;
        continue;
      }
      misses = 0;
      // Takes at least one step and leaves at least one. An amount of 3125 holds 6 whole steps;
      // taking 2 gives 1000 now and 2125 later, so the odd part stays with the rest.
      const double first =
          step * static_cast<double>(rng_.range(1, static_cast<std::int64_t>(steps) - 1));
      // A copy, since p refers into the vector and the push_back below may move its elements. p
      // must not be used after that call.
      PlannedPayment rest = p;
      rest.amount = p.amount - first;
      // The second visit comes up to 20 days after the first and keeps its tranche number. It is
      // held at day 300, which is 28 June.
      rest.day = std::min(300, p.day + static_cast<int>(rng_.range(0, 20)));
      p.amount = first;
      planned.push_back(rest);
    }
  }

  void payments(const YearInfo& year, int count) {
    // Indices into students_ of everyone enrolled that year, former students included for the
    // previous year.
    const auto& pool = studentsByYear_[year.id];
    if (pool.empty() || count <= 0) return;
    // Every fee of every student of the year, then as many payments as asked: whole fees are
    // left unpaid when there are too many (the main fee last), visits split when too few.
    std::vector<std::vector<PlannedPayment>> byFee;
    for (const std::size_t index : pool) {
      const StudentRef& student = students_[index];
      const auto placed = student.placements.find(year.id);
      if (placed == student.placements.end()) continue;
      for (const auto* config : configsOf(student, year.id, placed->second.classe)) {
        std::vector<PlannedPayment> fee;
        planFee(student, placed->second.classId, *config, fee);
        // Fees without a payment are left out, so each group starts non-empty and isMain can read
        // its first element.
        if (!fee.empty()) byFee.push_back(std::move(fee));
      }
    }
    std::size_t planned = 0;
    for (const auto& fee : byFee) planned += fee.size();
    const auto isMain = [&](const std::vector<PlannedPayment>& fee) {
      return fee.front().config->at("frais_id").as_int64() == fees_[0].id;
    };
    // The first pass considers the secondary fees and the second the main one, each dropped with a
    // probability of 0.5 or 0.7 until the total fits. Fees go as a whole, so the total may fall
    // below the target: with 12 planned, 10 wanted and a fee of 3 payments dropped, 9 remain and
    // splitUntil restores the tenth.
    for (const bool main : {false, true}) {
      for (auto& fee : byFee) {
        if (planned <= static_cast<std::size_t>(count)) break;
        // The test for an empty group must come first, because isMain reads the first payment,
        // which a group cleared in the first pass no longer has.
        if (fee.empty() || isMain(fee) != main || !rng_.chance(0.5 + (main ? 0.2 : 0))) continue;
        planned -= fee.size();
        fee.clear();
      }
    }
    // Chance may have spared too many fees, so this pass drops them in order until the target is
    // met. Groups already cleared subtract nothing.
    for (auto& fee : byFee) {
      if (planned <= static_cast<std::size_t>(count)) break;
      planned -= fee.size();
      fee.clear();
    }
    std::vector<PlannedPayment> all;
    for (auto& fee : byFee) all.insert(all.end(), fee.begin(), fee.end());
    splitUntil(all, static_cast<std::size_t>(count));
    // Sorting before ids are given makes payment ids and receipt numbers rise with the day. The
    // stable sort keeps payments of the same day in the order in which they were planned.
    std::stable_sort(all.begin(), all.end(), [](const PlannedPayment& a, const PlannedPayment& b) {
      return a.day < b.day;
    });

    // Positions follow the order of the accounts passed to staff(). The first member stands in
    // when the list is shorter.
    const StaffRef& cashier = staff_.size() > 2 ? staff_[2] : staff_[0];
    const StaffRef& director = staff_.size() > 1 ? staff_[1] : staff_[0];
    const bool current = year.id == kCurrentYearId;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const PlannedPayment& p = all[i];
      const json::object& c = *p.config;
      const StudentRef& student = *p.student;
      std::int64_t id = ids_.take("payments");
      const double roll = rng_.unit();
      // The first year of the school year in two digits, then the id: payment 123 of 2025-2026
      // becomes REC-25-000123.
      const std::string reference =
          "REC-" + std::to_string(year.startYear % 100) + "-" + pad(id, 6);
      // Student, class and fee names are written into the record as text beside their ids. The
      // class comes from the placement of the year paid, so a payment of the previous year shows
      // the class attended then.
      put("payments", year.id,
          {{"id", id},
           {"uuid", rng_.uuid()},
           {"eleve_id", student.id},
           {"eleve", student.fullName},
           {"montant", amountValue(p.amount)},
           {"devise", c.at("devise")},
           {"devise_id", c.at("devise_id")},
           {"mode", roll < 0.85   ? "especes"
                    : roll < 0.95 ? "mobile_money"
                                  : "banque"},
           {"frais", c.at("intitule")},
           {"frais_id", c.at("frais_id")},
           {"frais_ecole_id", c.at("id")},
           {"reference", current ? textOr(i, reference) : reference},
           {"agent", rng_.chance(0.8) ? cashier.name : director.name},
           {"statut", "Payé"},
           {"date", dateTimeOf(rng_, year.startYear, p.day)},
           {"tranche", p.tranche},
           {"classe", student.placements.at(year.id).classe},
           {"section", student.section_name}});
    }
  }

  void expenses(const YearInfo& year, int count) {
    const StaffRef& recorder = staff_.size() > 1 ? staff_[1] : staff_[0];
    static const std::vector<std::string> suppliers{
        "Papeterie La Référence", "SNEL Lemba",     "Quincaillerie Kin-Marché",
        "Station Engen Lemba",    "REGIDESO Lemba", "Imprimerie Saint-Paul"};
    for (int i = 0; i < count; ++i) {
      // About 15 percent are salary advances. They go to a staff member and use their own motive,
      // currency and range; the plan drawn next is then ignored, though the draw is still made.
      const bool advance = rng_.chance(0.15);
      const ExpensePlan& plan = rng_.pick(kExpensePlans);
      // Salary advances are paid in francs, for part of a month's pay; the few dollar expenses
      // stay below what the dollar fees bring in.
      const bool usd = !advance && plan.usd;
      const double low = advance ? 50000 : plan.low;
      const double high = advance ? 300000 : plan.high;
      // Drawn evenly between the bounds and then rounded: for 20 to 80 dollars, a draw of 0.5
      // gives 50. The lower bounds are all above one step, so the minimum in roundTo does not come
      // into play.
      const double montant = roundTo(low + (high - low) * rng_.unit(), usd ? 5 : 500);
      const StaffRef& beneficiary = rng_.pick(staff_);
      const std::string motif = advance ? "Avance sur salaire du mois" : plan.motif;
      std::int64_t id = ids_.take("expenses");
      put("expenses", year.id,
          {{"id", id},
           {"motif",
            year.id == kCurrentYearId ? textOr(static_cast<std::size_t>(i), motif) : motif},
           {"type", advance ? "avance_salaire" : "depense"},
           {"montant", amountValue(montant)},
           {"beneficiaire", advance ? beneficiary.name : rng_.pick(suppliers)},
           {"devise", usd ? "USD" : "FC"},
           {"devise_id", usd ? usdId_ : fcId_},
           {"date", dateOf(year.startYear, static_cast<int>(rng_.range(0, 300)))},
           {"user", recorder.name},
           {"preuve_url", nullptr}});
    }
  }

  // Writes the lists that only depend on classes, staff and students already generated. It runs
  // for both schools, with or without finance.
  void synchronisedOnly() {
    for (const auto& y : kYears) {
      // Teachers are handed out in turn and reused when they run out: with 12 teachers, the
      // thirteenth class gets the first one again. The counter restarts each year, so a class
      // keeps its teacher in both years.
      std::size_t t = 0;
      for (const auto& section : sections_) {
        for (std::int64_t classId : section.classIds) {
          const StaffRef& teacher = teachers_[t++ % teachers_.size()];
          put("titulaires", y.id,
              {{"id", ids_.take("titulaires")},
               {"classe_id", classId},
               {"classe", classNames_.at(classId)},
               {"enseignant_id", teacher.id},
               {"enseignant", teacher.name}});
        }
      }
      put("communiques", y.id,
          {{"id", ids_.take("communiques")},
           {"titre", "Rentrée scolaire " + y.annee},
           {"contenu",
            "La rentrée est fixée au premier lundi de septembre. Les parents sont priés de "
            "régulariser l’inscription."},
           {"date", dateOf(y.startYear, 0)},
           {"auteur", staff_[0].name}});
      put("communiques", y.id,
          {{"id", ids_.take("communiques")},
           {"titre", "Réunion des parents d’élèves"},
           {"contenu",
            "Réunion le samedi à 9 h dans la grande salle : bilan du premier trimestre."},
           {"date", dateOf(y.startYear, 80)},
           {"auteur", staff_[0].name}});
    }
    static const std::vector<std::pair<std::string, std::string>> articles{
        {"Rames de papier A4", "Fournitures"}, {"Boîtes de craies", "Fournitures"},
        {"Bancs d’élèves", "Mobilier"},        {"Ballons de football", "Sport"},
        {"Cartouches d’encre", "Bureau"},      {"Seaux et balais", "Entretien"}};
    for (const auto& [article, category] : articles) {
      put("stocks", kCurrentYearId,
          {{"id", ids_.take("stocks")},
           {"article", article},
           {"categorie", category},
           {"quantite", rng_.range(2, 120)},
           {"unite", "pièce"},
           {"prix_unitaire",
            amountValue(roundTo(static_cast<double>(rng_.range(1000, 60000)), 500))},
           {"devise", "FC"},
           {"is_active", article != "Bancs d’élèves"}});
    }
    const auto& pool = studentsByYear_[kCurrentYearId];
    static const std::vector<std::string> statuts{"present", "present", "present", "absent",
                                                  "retard"};
    // Two entries per student on average, with 400 as the ceiling: 150 students give 300. The same
    // student may be drawn several times. With no students the limit is 0, so no position is drawn
    // from an empty list.
    for (int i = 0; i < std::min<int>(400, static_cast<int>(pool.size()) * 2); ++i) {
      const StudentRef& s = students_[pool[static_cast<std::size_t>(
          rng_.range(0, static_cast<std::int64_t>(pool.size()) - 1))]];
      // The list repeats "present" three times out of five, giving about 60 percent present and 20
      // percent each for absent and late.
      const std::string& statut = rng_.pick(statuts);
      put("presences", kCurrentYearId,
          {{"id", ids_.take("presences")},
           {"eleve_id", s.id},
           {"statut", statut},
           {"date", dateOf(2025, static_cast<int>(rng_.range(0, 100)))},
           {"motif", statut == "absent" ? json::value("Maladie") : json::value(nullptr)},
           {"justifiee", statut == "absent" && rng_.chance(0.5)}});
    }
    for (int i = 0; i < 30; ++i) {
      const StaffRef& who = rng_.pick(staff_);
      char arrival[8];
      std::snprintf(arrival, sizeof arrival, "07:%02d", static_cast<int>(rng_.range(0, 59)));
      put("staff_presences", kCurrentYearId,
          {{"id", ids_.take("staff_presences")},
           {"user_id", who.id},
           {"nom", who.name},
           {"date", dateOf(2025, static_cast<int>(rng_.range(0, 60)))},
           {"statut", rng_.chance(0.9) ? "present" : "absent"},
           {"heure_arrivee", arrival}});
    }
    static const std::vector<std::string> jours{"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi"};
    for (const auto& section : sections_) {
      for (std::int64_t classId : section.classIds) {
        // Two lessons per class, 08:00 to 09:50 and 10:00 to 11:50. The weekday is drawn for each
        // one, so they may fall on different days.
        for (int h = 0; h < 2; ++h) {
          char start[8], end[8];
          std::snprintf(start, sizeof start, "%02d:00", 8 + 2 * h);
          std::snprintf(end, sizeof end, "%02d:50", 9 + 2 * h);
          put("horaires", kCurrentYearId,
              {{"id", ids_.take("horaires")},
               {"classe_id", classId},
               {"jour", rng_.pick(jours)},
               {"heure_debut", start},
               {"heure_fin", end},
               {"cours", h == 0 ? "Mathématiques" : "Français"},
               {"enseignant_id", rng_.pick(teachers_).id}});
        }
      }
      put("devoirs", kCurrentYearId,
          {{"id", ids_.take("devoirs")},
           {"classe_id", section.classIds.front()},
           {"titre", "Exercices de révision"},
           {"description", "Pages 12 à 15 du manuel."},
           {"date_remise", dateOf(2025, static_cast<int>(rng_.range(20, 120)))}});
    }
  }

  Storage& storage_;
  Ids& ids_;
  Rng& rng_;
  const SchoolPlan& plan_;
  std::vector<SectionRef> sections_;
  std::map<std::int64_t, std::string> classNames_;
  std::map<std::int64_t, std::string> optionNames_;
  std::vector<std::pair<std::int64_t, std::string>> indices_;
  std::vector<std::pair<std::int64_t, std::string>> etats_;
  std::vector<std::pair<std::int64_t, std::string>> activeCaseTypes_;
  std::map<std::int64_t, json::array> caseConstraints_;  // of the active types
  std::vector<FeeRef> fees_;
  // Keyed by year, in the order written by feeConfigs. configsOf depends on that order, and
  // planned payments point at the records inside.
  std::map<std::int64_t, std::vector<ConfigRef>> configs_;
  std::vector<StaffRef> staff_;
  std::vector<StaffRef> teachers_;
  std::vector<StudentRef> students_;
  // Holds indices and not pointers because students_ is still growing while this map is filled,
  // and growth may move its elements.
  std::map<std::int64_t, std::vector<std::size_t>> studentsByYear_;
  std::int64_t fcId_ = 0;
  std::int64_t usdId_ = 0;
};

json::array keys(std::initializer_list<const char*> list) {
  json::array out;
  for (const char* k : list) out.emplace_back(k);
  return out;
}

json::array allKeys() {
  json::array out;
  for (const auto& k : allPermissionKeys()) out.emplace_back(k);
  return out;
}

// Builds an account with every role flag off and no section or class restriction; the caller then
// switches on what differs. The same object feeds the public staff record, which takes only the
// contact fields, and the stored account, which keeps all of it.
json::object profile(std::int64_t id, std::string name, const DemoLogin& login,
                     std::string fonction, json::array permissions) {
  return {{"id", id},
          {"name", name},
          {"email", login.email},
          {"telephone", login.telephone},
          {"fonction", fonction},
          {"permissions", std::move(permissions)},
          {"is_full_admin", false},
          {"is_admin_ecole", false},
          {"is_chef_section", false},
          {"section_id", nullptr},
          {"classe_ids", nullptr}};
}

}  // namespace

// Entry i belongs to the account with id i + 1, and generateDemoData picks entries by index. The
// fifth one therefore belongs to the second school, although it stands between accounts of the
// first.
const std::vector<DemoLogin>& demoLogins() {
  static const std::vector<DemoLogin> logins{
      {"Administrateur général (tous les droits)", "admin@orp-tamuri.test", "+243 810 000 001"},
      {"Administrateur de l’école", "direction@orp-tamuri.test", "+243 810 000 002"},
      {"Caissière (paiements seulement)", "caisse@orp-tamuri.test", "+243 810 000 003"},
      {"Chef de section Humanités (deux classes)", "chef.humanites@orp-tamuri.test",
       "+243 810 000 004"},
      {"Secrétariat d’une école sans caisse ni dépenses", "secretariat@colombe.test",
       "+243 810 000 005"},
      {"Contrôleuse (dépenses en lecture seule)", "controle@orp-tamuri.test", "+243 810 000 006"}};
  return logins;
}

// The work is done between opening the transaction and the final commit. Both plans are local
// variables here, so they outlive the generators that refer to them.
void generateDemoData(Storage& storage, const GenerationOptions& options) {
  Rng rng(options.seed);
  Ids ids;
  Transaction tx(storage.db());
  storage.setMeta("seed", std::to_string(options.seed));
  storage.setMeta("size", std::to_string(options.students) + " élèves, " +
                              std::to_string(options.payments) + " paiements, " +
                              std::to_string(options.expenses) + " dépenses");

  // The fields are given by position, so a change in the order of SchoolPlan's members has to be
  // followed here. The order of the four sections matters as well, since other code addresses the
  // second and third by index.
  SchoolPlan main{
      1,
      {{"id", 1},
       {"designation", "Complexe Scolaire Mont Amba"},
       {"adresse", "12, avenue de l’Université, Lemba, Kinshasa"},
       {"description", "École conventionnée catholique — maternelle, primaire et humanités"},
       {"devise", "Discipline – Travail – Excellence"},
       {"telephone", "+243 810 000 100"},
       {"modules", keys({"pedagogique", "deliberation", "paiements", "gestion_depenses"})},
       {"settings",
        {{"social_cases_enabled", true},
         {"indices_enabled", true},
         {"family_payments_enabled", true}}}},
      {{"Maternelle",
        {"1ère maternelle", "2e maternelle", "3e maternelle"},
        true,
        {},
        150000,
        3,
        2},
       {"Primaire",
        {"1ère primaire", "2e primaire", "3e primaire", "4e primaire", "5e primaire",
         "6e primaire"},
        false,
        {},
        180000,
        6,
        6},
       {"Humanités",
        {"1ère humanités", "2e humanités", "3e humanités", "4e humanités"},
        false,
        {"Scientifique", "Commerciale et gestion", "Pédagogie générale", "Littéraire"},
        250000,
        14,
        4},
       {"Éducation de base", {"7e EB", "8e EB"}, false, {}, 220000, 12, 2}},
      true,
      true,
      options.students,
      options.payments,
      options.expenses,
      {1, 2, 3, 4},
      &options.texts};
  if (!options.texts.empty()) main.school["designation"] = options.texts[0];
  // A single section without finance or indices. It has a tenth of the first school's students but
  // at least 20: 1000 gives 100, and 150 gives 20.
  SchoolPlan small{2,
                   {{"id", 2},
                    {"designation", "École Primaire La Colombe de Kintambo"},
                    {"adresse", "5, avenue Bongolo, Kintambo, Kinshasa"},
                    {"description", "École primaire privée agréée"},
                    {"devise", "Savoir et bonne conduite"},
                    {"telephone", "+243 810 000 200"},
                    {"modules", keys({"pedagogique", "deliberation"})},
                    {"settings",
                     {{"social_cases_enabled", false},
                      {"indices_enabled", false},
                      {"family_payments_enabled", false}}}},
                   {{"Primaire",
                     {"1ère primaire", "2e primaire", "3e primaire", "4e primaire", "5e primaire",
                      "6e primaire"},
                     false,
                     {},
                     120000,
                     6,
                     1}},
                   false,
                   false,
                   std::max(20, options.students / 10),
                   0,
                   0,
                   {5}};

  const auto& logins = demoLogins();
  std::vector<json::object> mainAccounts{
      profile(1, "Mireille Kabongo Ilunga", logins[0], "Administratrice générale", allKeys()),
      profile(2, "Joseph Mukendi Tshibangu", logins[1], "Préfet", allKeys()),
      profile(3, "Grâce Mbuyi Kalala", logins[2], "Caissière",
              keys({"paiements.voir", "paiements.gerer", "paiements.creer"})),
      profile(4, "Désiré Lukusa Ngoy", logins[3], "Chef de section",
              keys({"eleves.voir", "eleves.modifier", "eleves.bulletin", "resultats.voir"})),
      profile(6, "Béatrice Kavira Mwamba", logins[5], "Contrôleuse financière",
              keys({"depenses.voir"}))};
  mainAccounts[0]["is_full_admin"] = true;
  // The modulo covers a list of a single text, in which case the school and the first account
  // share it.
  if (!options.texts.empty()) mainAccounts[0]["name"] = options.texts[1 % options.texts.size()];
  mainAccounts[1]["is_admin_ecole"] = true;
  std::vector<json::object> smallAccounts{
      profile(5, "Thérèse Nsimba Makiese", logins[4], "Secrétaire",
              keys({"eleves.voir", "eleves.gerer", "eleves.creer", "eleves.modifier",
                    "eleves.bulletin", "resultats.voir", "paiements.voir", "depenses.voir"}))};
  smallAccounts[0]["is_admin_ecole"] = true;

  SchoolGenerator first(storage, ids, rng, main);
  // Account ids 1 to 6 are fixed; other staff users follow them.
  ids.next["users"] = 7;
  first.run(options, mainAccounts);
  // The section head is locked to the section with options and to its first two classes.
  const SectionRef& humanities = first.sections()[2];
  // Can only be done after the run, when the section and its classes have their ids, and must
  // precede store(), which saves the profile as it stands.
  mainAccounts[3]["is_chef_section"] = true;
  mainAccounts[3]["section_id"] = humanities.id;
  mainAccounts[3]["classe_ids"] = json::array{humanities.classIds[0], humanities.classIds[1]};
  // Continues with the same counters and random generator, so its ids follow those of the first
  // school, and its data depends on how many draws the first one made.
  SchoolGenerator second(storage, ids, rng, small);
  second.run(options, smallAccounts);

  auto store = [&](const json::object& p, std::int64_t schoolId) {
    // Hashed separately for each account, though all use the same demo password. The iteration
    // count is stored beside the salt and hash.
    PasswordHash hash = hashPassword(options.demoPassword, options.hashIterations);
    storage.putAccount({p.at("id").as_int64(), schoolId, p}, p.at("email").as_string(),
                       p.at("telephone").as_string(), hash.saltHex, hash.hashHex, hash.iterations);
  };
  // The school numbers must match the ids of the two plans above, as nothing else links an account
  // to its school.
  for (const auto& p : mainAccounts) store(p, 1);
  for (const auto& p : smallAccounts) store(p, 2);
  tx.commit();
}

}  // namespace orp::school
