/*
 * Answers the results screens with marks that are computed from the seed and the ids, not read
 * from storage. rank() is the core: it keeps the students enrolled in the year who match the
 * query, adds up their marks over the courses of their section and the proclaimed periods, then
 * sorts by percentage and numbers the places. listAnswer() and studentAnswer() shape that ranking
 * as JSON, while cardLines() calls mark() directly to keep the periods apart. A section, option,
 * class, index, semester or period id of 0 means no filter. Nothing here takes a lock on the
 * Storage it reads, so callers must hold theirs.
 */
#include "results.hpp"

#include "catalog.hpp"
#include "documents.hpp"
#include "random.hpp"
#include "school_model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace orp::school {

namespace {

// Compared with period ids by proclaimed(): in the current year periods 1 to 3 count and period 4
// does not, and for nursery classes terms 1 and 2 count and term 3 does not.
constexpr std::int64_t kProclaimedPeriodsThisYear = 3;
constexpr std::int64_t kProclaimedTermsThisYear = 2;

// Halves round away from zero, so 66.666 becomes 66.67. rank() compares percentages after this
// rounding, which makes two students equal when they agree to two decimals.
double round2(double v) {
  return std::round(v * 100.0) / 100.0;
}

// Works byte by byte, so letters that take several bytes in UTF-8 are not folded: É does not
// become é. The cast to unsigned char is required because tolower() is undefined for negative
// values.
std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A wanted id of 0 matches any record, including one that lacks the key; this is how an unset
// filter of ResultQuery lets everyone through.
bool sameId(const json::object& record, const char* key, std::int64_t wanted) {
  return wanted == 0 || intOf(record.if_contains(key)) == wanted;
}

}  // namespace

// Joins the parts that are present in the order nom, postnom, prenom, with one space between them.
// An empty part leaves no double space. rank() sorts equal percentages by this text, and the
// searches look inside it.
std::string fullName(const json::object& record) {
  std::string name;
  for (const char* key : {"nom", "postnom", "prenom"}) {
    std::string part = textOf(record.if_contains(key));
    if (part.empty()) continue;
    if (!name.empty()) name += ' ';
    name += part;
  }
  return name;
}

// Bands are listed from the highest threshold down and the first one reached wins, so their order
// matters. A percentage of 69.99 gives S (from 60), or B (from 65) in a nursery class; exactly 70
// gives D. A value below 0 matches no band and yields an empty object.
json::object qualificationOf(double percentage, bool nursery) {
  struct Band {
    double from;
    const char* code;
    const char* label;
    const char* color;
  };
  static constexpr Band kNursery[] = {{80, "A", "Très bien", "#16a34a"},
                                      {65, "B", "Bien", "#0ea5e9"},
                                      {50, "C", "Assez bien", "#f59e0b"},
                                      {0, "D", "À encourager", "#dc2626"}};
  static constexpr Band kOthers[] = {{80, "E", "Élite", "#15803d"},
                                     {70, "D", "Distinction", "#16a34a"},
                                     {60, "S", "Satisfaction", "#0ea5e9"},
                                     {50, "P", "Passable", "#f59e0b"},
                                     {0, "A", "Ajourné", "#dc2626"}};
  // The parameter is generic because the two tables are arrays of different lengths, four bands
  // and five.
  auto pick = [&](const auto& bands) {
    for (const auto& b : bands) {
      if (percentage >= b.from) {
        return json::object{{"code", b.code}, {"label", b.label}, {"color_hex", b.color}};
      }
    }
    return json::object{};
  };
  return nursery ? pick(kNursery) : pick(kOthers);
}

// A class that storage does not find counts as not nursery, so callers then use the four periods
// and not the three terms.
bool ResultsBook::isNurseryClass(std::int64_t classeId) {
  auto classe = storage_.record("classes", classeId, schoolId_);
  return classe && isTrue(classe->payload.if_contains("is_maternelle"));
}

// Ids come out in ascending order. Nursery classes have terms instead of periods: semestreId then
// picks the term and periodeId is ignored. For other classes both filters must hold, so period 3
// (second semester) asked together with semester 1 gives an empty list, and rank() then reports no
// marks.
std::vector<std::int64_t> ResultsBook::selectedPeriods(const ResultQuery& query,
                                                       bool nursery) const {
  std::vector<std::int64_t> out;
  if (nursery) {
    for (std::int64_t t = 1; t <= kNurseryTerms; ++t) {
      if (query.semestreId == 0 || query.semestreId == t) out.push_back(t);
    }
    return out;
  }
  for (const auto& p : kPeriods) {
    if (query.periodeId != 0 && p.id != query.periodeId) continue;
    if (query.semestreId != 0 && p.semestreId != query.semestreId) continue;
    out.push_back(p.id);
  }
  return out;
}

// Years are compared by id: any year with a lower id than the current one is fully proclaimed. The
// current year, and any with a higher id, stop at the constants above.
bool ResultsBook::proclaimed(std::int64_t yearId, std::int64_t period, bool nursery) const {
  if (yearId < currentYearId_) return true;
  return period <= (nursery ? kProclaimedTermsThisYear : kProclaimedPeriodsThisYear);
}

// A student has a fixed ability from 0.35 to 0.95, and each course and period shifts it by at most
// 0.15 either way. The result is held between 0.05 and 1, scaled to max and rounded to the nearest
// half point. Ability 0.65 with a shift of 0.04 and a max of 10 gives 6.9, doubled 13.8, rounded
// 14, so a mark of 7. Changing the hash inputs changes all marks already shown.
double ResultsBook::mark(std::int64_t studentId, std::int64_t courseId, std::int64_t period,
                         bool nursery, double max) const {
  const auto sid = static_cast<std::uint64_t>(studentId);
  double ability = 0.35 + 0.6 * unitOf(hashOf(seed_, sid));
  // Adding 100 for nursery classes keeps term 1 (101) from hashing like period 1.
  double noise = (unitOf(hashOf(seed_, sid, static_cast<std::uint64_t>(courseId),
                                static_cast<std::uint64_t>(period + (nursery ? 100 : 0)))) -
                  0.5) *
                 0.3;
  double fraction = std::clamp(ability + noise, 0.05, 1.0);
  return std::round(fraction * max * 2.0) / 2.0;
}

// A chosen period wins over a chosen semester, as it is the narrower of the two. With neither, or
// with ids outside the tables, the label is that of the whole year.
std::string ResultsBook::periodLabel(const ResultQuery& query, bool nursery) {
  if (nursery) {
    return query.semestreId ? "Trimestre " + std::to_string(query.semestreId) : "Année complète";
  }
  for (const auto& p : kPeriods) {
    if (p.id == query.periodeId) return std::string(p.label);
  }
  if (query.semestreId >= 1 && query.semestreId <= 2) {
    return std::string(kSemestres[static_cast<std::size_t>(query.semestreId - 1)]);
  }
  return "Résultat annuel";
}

// Sums each student's marks over the proclaimed periods of the query and ranks the outcome.
// Without a class in the query the students of several classes are ranked together, all as
// non-nursery.
ClassResults ResultsBook::rank(const ResultQuery& query) {
  ClassResults out;
  out.nursery = query.classeId ? isNurseryClass(query.classeId) : false;
  auto periods = selectedPeriods(query, out.nursery);
  std::vector<std::int64_t> counted;
  for (auto p : periods) {
    if (proclaimed(query.yearId, p, out.nursery)) counted.push_back(p);
  }
  // Depends on the periods alone, so it is the same for the whole ranking. When no selected period
  // is proclaimed, the students are still listed, with totals of 0 and no place.
  out.hasNotes = !counted.empty();
  std::vector<json::object> courses;
  // Loaded once before the loop over students, which walks this list again for each of them.
  for (auto& c : storage_.records("courses", schoolId_, 0)) courses.push_back(c.payload);
  for (auto& record : storage_.records("students", schoolId_, 0)) {
    // Yields the student as enrolled in that year, or nothing for one who was not; the filters
    // below must look at this view, since the class can differ from year to year.
    auto student = studentForYear(record.payload, query.yearId);
    if (!student) continue;
    if (!sameId(*student, "section_id", query.sectionId) ||
        !sameId(*student, "option_id", query.optionId) ||
        !sameId(*student, "classe_id", query.classeId) ||
        !sameId(*student, "indice_id", query.indiceId)) {
      continue;
    }
    StudentOutcome o;
    o.hasNotes = out.hasNotes;
    const std::int64_t sectionId = intOf(student->if_contains("section_id"));
    for (const auto& c : courses) {
      if (intOf(c.if_contains("section_id")) != sectionId) continue;
      CourseMark m{textOf(c.if_contains("cours")), 0, 0};
      // A course without a readable maximum is marked out of 10; cardLines() uses the same
      // default, and the two must agree for the card to match the ranking.
      double max = numberOf(c.if_contains("max")).value_or(10);
      // With no counted period the course is still added, at 0 out of 0, so the list of courses
      // stays complete.
      for (auto p : counted) {
        m.note += mark(record.id, intOf(c.if_contains("id")), p, out.nursery, max);
        m.max += max;
      }
      o.totalNote += m.note;
      o.totalCours += m.max;
      o.notes.push_back(std::move(m));
    }
    // Two courses out of 10 over three periods make a total of 60; 41.5 points then give 69.17.
    // The test avoids dividing by zero when the section has no course or nothing is proclaimed.
    o.percentage = o.totalCours > 0 ? round2(o.totalNote * 100.0 / o.totalCours) : 0;
    o.student = std::move(*student);
    out.ranked.push_back(std::move(o));
  }
  // Best percentage first, then by name, so that equal students come in a predictable order. The
  // stable sort keeps namesakes with the same percentage in storage order.
  std::stable_sort(out.ranked.begin(), out.ranked.end(),
                   [](const StudentOutcome& a, const StudentOutcome& b) {
                     if (a.percentage != b.percentage) return a.percentage > b.percentage;
                     return fullName(a.student) < fullName(b.student);
                   });
  if (out.hasNotes) {
    for (std::size_t i = 0; i < out.ranked.size(); ++i) {
      // Equal percentages share a place and the next one skips ahead: 80, 75, 75, 60 get 1, 2, 2,
      // 4. Copying the previous place works because the list is already sorted.
      const bool tie = i > 0 && out.ranked[i].percentage == out.ranked[i - 1].percentage;
      out.ranked[i].place = tie ? out.ranked[i - 1].place : std::optional(static_cast<int>(i) + 1);
    }
  }
  return out;
}

// Builds the whole answer of the list screen: the choices of semesters and periods, the ranked
// rows and the statistics. For a nursery class the terms take the place of the semesters and the
// list of periods stays empty.
json::object ResultsBook::listAnswer(const ResultQuery& query) {
  json::object answer;
  const bool nursery = query.classeId ? isNurseryClass(query.classeId) : false;
  json::array semestres, periodes;
  if (nursery) {
    for (int t = 1; t <= kNurseryTerms; ++t) {
      semestres.push_back(json::object{{"id", t}, {"semestre", "Trimestre " + std::to_string(t)}});
    }
  } else {
    for (std::size_t s = 0; s < kSemestres.size(); ++s) {
      semestres.push_back(json::object{{"id", s + 1}, {"semestre", kSemestres[s]}});
    }
    for (const auto& p : kPeriods) {
      if (query.semestreId != 0 && p.semestreId != query.semestreId) continue;
      periodes.push_back(
          json::object{{"id", p.id}, {"periode", p.label}, {"semestre_id", p.semestreId}});
    }
  }
  json::array eleves;
  double sum = 0, best = 0;
  int passed = 0;
  bool hasNotes = false;
  // Results are proclaimed per class: without a class there is nothing to rank.
  if (query.classeId != 0) {
    ClassResults results = rank(query);
    hasNotes = results.hasNotes;
    const std::string needle = lowerAscii(query.search);
    for (const auto& o : results.ranked) {
      // Filtering comes after ranking, so a student found by name keeps the place held in the full
      // ranking.
      if (!needle.empty() && lowerAscii(fullName(o.student)).find(needle) == std::string::npos) {
        continue;
      }
      const auto& s = o.student;
      json::object row{{"id", s.at("id")},
                       {"nom", s.contains("nom") ? s.at("nom") : json::value("")},
                       {"postnom", s.contains("postnom") ? s.at("postnom") : json::value("")},
                       {"prenom", s.contains("prenom") ? s.at("prenom") : json::value("")},
                       {"sexe", s.contains("sexe") ? s.at("sexe") : json::value("")},
                       {"code", s.contains("code") ? s.at("code") : json::value("")},
                       {"hasNotes", o.hasNotes},
                       {"totalNote", amountValue(o.totalNote)},
                       {"totalCours", amountValue(o.totalCours)},
                       {"percentage", amountValue(o.percentage)},
                       {"place", o.place ? json::value(*o.place) : json::value("N/A")},
                       {"qualification", qualificationOf(o.percentage, results.nursery)}};
      eleves.push_back(std::move(row));
      if (!o.hasNotes) continue;
      sum += o.percentage;
      best = std::max(best, o.percentage);
      if (o.percentage >= 50) ++passed;
    }
  }
  // Read before the rows are moved into the answer. It counts the rows left after the search, so
  // the statistics describe the students displayed: with 2 of 3 rows at 50 or more, the success
  // rate is 66.67.
  const double count = static_cast<double>(eleves.size());
  answer["eleves"] = std::move(eleves);
  answer["globalStats"] = json::object{
      {"totalEleves", static_cast<std::int64_t>(count)},
      {"moyenneClasse", amountValue(hasNotes && count > 0 ? round2(sum / count) : 0)},
      {"tauxReussite", amountValue(hasNotes && count > 0 ? round2(passed * 100.0 / count) : 0)},
      {"meilleurPourcentage", amountValue(hasNotes ? best : 0)}};
  answer["hasNotes"] = hasNotes;
  answer["messageErreur"] = nullptr;
  answer["semestres"] = std::move(semestres);
  answer["periodes"] = std::move(periodes);
  answer["isMaternelle"] = nursery;
  return answer;
}

// Ranks the student's whole class to find one place in it, then describes that one outcome. The
// school object and the student record must hold the fields read with at(), which throws when a
// key is absent.
Result<json::object> ResultsBook::studentAnswer(std::int64_t studentId, ResultQuery query,
                                                const json::object& school,
                                                const std::string& qrText) {
  auto record = storage_.record("students", studentId, schoolId_);
  if (!record) return makeError("Élève introuvable.", 404);
  auto student = studentForYear(record->payload, query.yearId);
  if (!student) return makeError("Cet élève n’est pas inscrit pour l’année choisie.", 404);
  // The place is the student's place in the class, whatever other filters the screen holds.
  ResultQuery classQuery = query;
  classQuery.sectionId = 0;
  classQuery.optionId = 0;
  classQuery.indiceId = 0;
  classQuery.search.clear();
  classQuery.classeId = intOf(student->if_contains("classe_id"));
  ClassResults results = rank(classQuery);
  auto it = std::find_if(results.ranked.begin(), results.ranked.end(),
                         [&](const StudentOutcome& o) { return o.student.at("id") == studentId; });
  if (it == results.ranked.end()) return makeError("Résultat introuvable pour cet élève.", 404);
  const StudentOutcome& o = *it;
  static const char* kConduites[] = {"Très bonne", "Bonne", "Bonne", "Assez bonne"};
  static const char* kApplications[] = {"Élite", "Très bonne", "Bonne", "Assez bonne"};
  // One index from 0 to 3 serves both tables, so conduct and application go together (0 gives
  // "Très bonne" and "Élite"), and both tables must keep four entries. It comes from the seed and
  // the student id, hence stays the same on each call.
  const auto pick = hashOf(seed_, static_cast<std::uint64_t>(studentId), 7) % 4;
  json::object eleve{{"id", studentId},
                     {"nom", student->at("nom")},
                     {"postnom", student->at("postnom")},
                     {"prenom", student->at("prenom")},
                     {"sexe", student->at("sexe")},
                     {"code", student->at("code")},
                     {"hasNotes", o.hasNotes},
                     {"totalNote", amountValue(o.totalNote)},
                     {"totalCours", amountValue(o.totalCours)},
                     {"percentage", amountValue(o.percentage)},
                     {"place", o.place ? json::value(*o.place) : json::value("N/A")},
                     {"qualification", qualificationOf(o.percentage, results.nursery)},
                     {"is_maternelle", results.nursery},
                     {"conduite", kConduites[pick]},
                     {"application", kApplications[pick]}};
  json::array notes;
  for (const auto& m : o.notes) {
    notes.push_back(json::object{
        {"cours", m.cours}, {"note", amountValue(m.note)}, {"max", amountValue(m.max)}});
  }
  // Stays an empty object when the query names no known period; the semester below does the same.
  json::object periode;
  for (const auto& p : kPeriods) {
    if (p.id == query.periodeId) periode = {{"id", p.id}, {"periode", p.label}};
  }
  json::object semestre;
  if (query.semestreId >= 1 && query.semestreId <= 2 && !results.nursery) {
    semestre = {{"id", query.semestreId},
                {"semestre", kSemestres[static_cast<std::size_t>(query.semestreId - 1)]}};
  } else if (query.semestreId >= 1 && results.nursery) {
    semestre = {{"id", query.semestreId},
                {"semestre", "Trimestre " + std::to_string(query.semestreId)}};
  }
  json::object detail{
      {"eleve", std::move(eleve)},
      {"classe", json::object{{"id", student->at("classe_id")}, {"classe", student->at("classe")}}},
      {"indice", json::object{{"indice", student->at("indice")}}},
      {"option", json::object{{"option", student->at("option")}}},
      {"section", json::object{{"section", student->at("section")}}},
      {"periode", std::move(periode)},
      {"semestre", std::move(semestre)},
      {"ecole", json::object{{"designation", school.at("designation")},
                             {"nom", school.at("designation")},
                             {"devise", school.contains("devise") ? school.at("devise") : ""},
                             {"description",
                              school.contains("description") ? school.at("description") : ""}}},
      {"qrCodeSvg", qrSvg(qrText)}};
  return json::object{{"eleve", std::move(detail)}, {"notes", std::move(notes)}};
}

// Gives one line per course of the student's section, with position 0 holding period or term 1. A
// period not yet proclaimed keeps its position as an empty value, so columns stay aligned. The
// marks equal those summed by rank() as long as a record's own id and the id in its payload are
// the same.
std::vector<ResultsBook::CardLine> ResultsBook::cardLines(const json::object& student,
                                                          std::int64_t yearId, bool nursery) {
  std::vector<CardLine> lines;
  const std::int64_t studentId = intOf(student.if_contains("id"));
  const std::int64_t sectionId = intOf(student.if_contains("section_id"));
  const std::int64_t count = nursery ? kNurseryTerms : static_cast<std::int64_t>(kPeriods.size());
  for (auto& c : storage_.records("courses", schoolId_, 0)) {
    if (intOf(c.payload.if_contains("section_id")) != sectionId) continue;
    CardLine line{textOf(c.payload.if_contains("cours")),
                  numberOf(c.payload.if_contains("max")).value_or(10),
                  {}};
    for (std::int64_t p = 1; p <= count; ++p) {
      if (proclaimed(yearId, p, nursery)) {
        line.periods.push_back(mark(studentId, c.id, p, nursery, line.max));
      } else {
        line.periods.push_back(std::nullopt);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace orp::school
