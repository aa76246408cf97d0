/*
 * Builds a school catalog as one JSON object, filling the lists the benchmarks read with
 * pseudo-random records. A single generator, seeded from the options, is passed by reference
 * through every record builder, so each draw moves the sequence for all that follow. Lists are
 * made in a fixed order, students first, and their records are numbered from 1; links between
 * lists are therefore drawn as numbers in a known range instead of being looked up. Adding,
 * removing or reordering a draw changes every later record, and with it the figures measured on
 * them.
 */
#include "large_school.hpp"

#include "store/catalog.hpp"

#include <array>
#include <cstdio>
#include <functional>
#include <string>

namespace orp::bench {
namespace json = boost::json;

namespace {

// A fixed-sequence generator, so every run measures the same document.
class Random {
 public:
  // Seed 0 still gives a non-zero state, the added constant. That matters because the shifts and
  // xors in next() can never leave a state of zero.
  explicit Random(std::uint64_t seed)
      : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  std::uint64_t next() {
    // The three steps change the stored state; the multiplication below only scrambles the
    // returned value. Overflow wraps, as unsigned arithmetic defines.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ULL;
  }
  // Gives 0 to n - 1, so n must be positive: zero would divide by zero. The remainder is taken
  // unsigned, which keeps the result from being negative.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<const char*, 12> kNames = {"Mbuyi",     "Kalala",  "Ilunga",  "Kabongo",
                                                "Tshibanda", "Mukendi", "Ngalula", "Kasongo",
                                                "Mwamba",    "Lukusa",  "Banza",   "Kavira"};
constexpr std::array<const char*, 10> kFirstNames = {
    "Grâce",     "Joie",      "Patrick",  "Esther",   "Jonathan",
    "Merveille", "Dieudonné", "Béatrice", "Emmanuel", "Rachel"};
constexpr std::array<const char*, 4> kFees = {"Minerval", "Frais d’inscription", "Frais connexes",
                                              "Assurance"};

std::string date(Random& r) {
  char buffer[32];
  // Days stop at 28 so that every month, February included, gets a valid date. Zero padding fixes
  // the width, as in 2025-03-07T09:05:00.000Z, so the first ten characters are always the day.
  std::snprintf(buffer, sizeof buffer, "2025-%02d-%02dT%02d:%02d:%02d.000Z", 1 + r.below(12),
                1 + r.below(28), r.below(24), r.below(60), r.below(60));
  return buffer;
}

json::object student(Random& r, int id) {
  json::object s;
  s["id"] = id;
  // The offset keeps the last group at twelve digits: id 7 ends in 100000000007.
  s["uuid"] = "5e1d0000-0000-4000-8000-" + std::to_string(100000000000 + id);
  s["code"] = "ELV-" + std::to_string(100000 + id);
  s["nom"] = r.pick(kNames);
  s["postnom"] = r.pick(kNames);
  s["prenom"] = r.pick(kFirstNames);
  s["sexe"] = r.below(2) ? "M" : "F";
  // Months 1 to 9 and days 10 to 18 need no padding beyond the literal digits: draws of 2 and 4
  // give 2012-03-14.
  s["date_naissance"] =
      "2012-0" + std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(9));
  s["lieu_naissance"] = "Lubumbashi";
  s["section_id"] = 1 + r.below(4);
  s["section"] = "Section scientifique";
  // The class id varies from 1 to 40, matching the classes list, while the label below is the same
  // for everyone. Grouping by id and grouping by label thus give different results.
  s["classe_id"] = 1 + r.below(40);
  s["classe"] = "3ème année";
  // One student in three has no option id, though the option label stays filled.
  s["option_id"] = r.below(3) ? json::value(1 + r.below(8)) : json::value(nullptr);
  s["option"] = "Biochimie";
  s["indice_id"] = 1 + r.below(3);
  s["indice"] = "A";
  s["etat_id"] = 1;
  s["etat"] = "Actif";
  s["anciennete"] = r.below(2) ? "nouveau" : "ancien";
  // With the default 5,000 students, 2,000 possible families make many students share one.
  s["famille_id"] = 1 + r.below(2000);
  s["tuteur_nom"] = r.pick(kNames);
  s["tuteur_prenom"] = r.pick(kFirstNames);
  s["tuteur_telephone"] = "+24381" + std::to_string(1000000 + r.below(8999999));
  s["tuteur_adresse"] = "Avenue Kasaï " + std::to_string(r.below(400)) + ", Kampemba";
  s["photo_url"] = nullptr;
  s["cas_id"] = 0;
  s["social_case_type_id"] = nullptr;
  s["created_at"] = date(r);
  return s;
}

json::object payment(Random& r, int id, int students) {
  json::object p;
  p["id"] = id;
  p["uuid"] = "9a7e0000-0000-4000-8000-" + std::to_string(100000000000 + id);
  // Falls within the student ids, so the payment belongs to a listed student. It needs at least
  // one student whenever payments are requested. The name on the next line is drawn separately and
  // need not be that student's.
  p["eleve_id"] = 1 + r.below(students);
  p["eleve"] = std::string(r.pick(kNames)) + " " + r.pick(kNames) + " " + r.pick(kFirstNames);
  p["frais_ecole_id"] = 1 + r.below(30);
  p["frais"] = r.pick(kFees);
  // Three in four are whole multiples of 5000, up to 100000; the others are 2800.5, so both
  // integer and floating-point JSON numbers occur.
  p["montant"] = r.below(4) ? json::value(5000 * (1 + r.below(20))) : json::value(2800.5);
  p["devise"] = r.below(5) ? "FC" : "USD";
  p["mois"] = "Octobre";
  // Ids up to 99,999 share the first nine characters, REC-20250, which covers all payments at the
  // default size.
  p["reference"] = "REC-" + std::to_string(2025000000 + id);
  p["agent"] = "Caissier principal";
  p["statut"] = "Payé";
  p["date"] = date(r);
  p["section_id"] = 1 + r.below(4);
  p["classe_id"] = 1 + r.below(40);
  p["section"] = "Section scientifique";
  p["classe"] = "3ème année secondaire";
  p["annee_scolaire_id"] = 2;
  p["created_at"] = date(r);
  p["updated_at"] = date(r);
  p["observation"] =
      r.below(10) ? json::value("") : json::value("Paiement partiel, reste à solder");
  return p;
}

// Ordinary expenses and salary advances in francs and dollars; a few older ones carry only the
// currency code, as the server sent them before currencies had ids.
json::object expense(Random& r, int id) {
  const bool dollars = r.below(5) == 0;
  json::object e{{"id", id},
                 {"motif", r.below(3) ? "Achat de craie et fournitures" : "Réparation des bancs"},
                 {"montant", dollars ? json::value(20 + r.below(200)) : json::value(12500)},
                 {"devise", dollars ? "USD" : "FC"},
                 {"beneficiaire", r.pick(kNames)},
                 {"type", r.below(6) ? "depense" : "avance_salaire"},
                 {"date", date(r).substr(0, 10)},
                 {"user", "Mme Kavira"},
                 {"preuve_url", nullptr}};
  // One in ten goes without the id. Where present it agrees with the devises list: 1 for FC, 2 for
  // USD.
  if (r.below(10)) e["devise_id"] = dollars ? 2 : 1;
  return e;
}

json::array listOf(int count, const std::function<json::object(int)>& make) {
  json::array items;
  // The count must not be negative, since the cast would make it enormous. Zero gives an empty
  // list.
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) items.emplace_back(make(i));
  return items;
}

}  // namespace

json::object generateLargeSchool(const LargeSchoolOptions& options) {
  Random r(options.seed);
  auto doc = store::emptyCatalog();
  doc["students"] = listOf(options.students, [&](int id) { return student(r, id); });
  // Drawn after the students, so changing the number of payments leaves the students identical but
  // alters the expenses and what follows.
  doc["payments"] =
      listOf(options.payments, [&](int id) { return payment(r, id, options.students); });
  doc["expenses"] = listOf(options.expenses, [&](int id) { return expense(r, id); });
  doc["devises"] = json::array{json::object{{"id", 1}, {"devise", "FC"}, {"label", "Franc"}},
                               json::object{{"id", 2}, {"devise", "USD"}, {"label", "Dollar"}}};
  doc["users"] = listOf(30, [&](int id) {
    return json::object{{"id", id},
                        {"name", std::string(r.pick(kFirstNames)) + " " + r.pick(kNames)}};
  });
  // One student in twenty holds a social case, under one of three types.
  doc["social_cases"] = listOf(3, [&](int id) {
    return json::object{
        {"id", id},
        {"cas", "Cas social " + std::to_string(id)},
        {"is_active", true},
        {"constraints",
         json::array{json::object{{"frais_scope", "all"}, {"mode", "percent"}, {"percent", 50}}}}};
  });
  // The default size gives 250 rows, and fewer than 20 students gives none. Students are drawn
  // independently, so one may appear twice.
  doc["student_social_cases"] = listOf(options.students / 20, [&](int id) {
    return json::object{{"id", id},
                        {"eleve_id", 1 + r.below(options.students)},
                        {"cas_social_id", 1 + r.below(3)},
                        {"is_active", true}};
  });
  doc["school_settings"] = json::object{{"social_cases_enabled", true}};
  doc["classes"] = listOf(40, [&](int id) {
    return json::object{
        {"id", id}, {"designation", "Classe " + std::to_string(id)}, {"section_id", 1 + (id % 4)}};
  });
  // Gives 1,200 configurations, while payments refer only to ids 1 to 30. The amount is text here,
  // unlike the numbers in payments.
  doc["fee_configs"] = listOf(30 * 40, [&](int id) {
    return json::object{{"id", id},
                        {"frais_id", 1 + id % 30},
                        {"classe_id", 1 + id % 40},
                        {"montant", "150000.00"},
                        {"devise", "FC"},
                        {"is_active", true}};
  });
  return doc;
}

}  // namespace orp::bench
