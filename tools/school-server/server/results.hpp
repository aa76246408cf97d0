#pragma once
// Marks, rankings and statistics of the results endpoints and the printed documents. Marks
// are derived from the seed and ids, so every run of the same database proclaims the same.
#include "storage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orp::school {

struct ResultQuery {
  std::int64_t yearId = 0;
  std::int64_t sectionId = 0;
  std::int64_t optionId = 0;
  std::int64_t classeId = 0;
  std::int64_t indiceId = 0;
  std::int64_t semestreId = 0;
  std::int64_t periodeId = 0;
  std::string search;
};

struct CourseMark {
  std::string cours;
  double note = 0;
  double max = 0;
};

struct StudentOutcome {
  json::object student;  // the student as enrolled in the year
  bool hasNotes = false;
  double totalNote = 0;
  double totalCours = 0;
  double percentage = 0;
  std::optional<int> place;
  std::vector<CourseMark> notes;
};

struct ClassResults {
  bool nursery = false;
  bool hasNotes = false;
  std::vector<StudentOutcome> ranked;  // merit order
};

class ResultsBook {
 public:
  ResultsBook(Storage& storage, std::int64_t schoolId, std::uint64_t seed,
              std::int64_t currentYearId)
      : storage_(storage), schoolId_(schoolId), seed_(seed), currentYearId_(currentYearId) {}

  // Students of the year matching the query's section, option, class and index, ranked.
  ClassResults rank(const ResultQuery& query);
  bool isNurseryClass(std::int64_t classeId);
  std::string periodLabel(const ResultQuery& query, bool nursery);

  json::object listAnswer(const ResultQuery& query);
  Result<json::object> studentAnswer(std::int64_t studentId, ResultQuery query,
                                     const json::object& school, const std::string& qrText);

  // Marks of one student per course and period, for the report card.
  struct CardLine {
    std::string cours;
    double max = 0;
    std::vector<std::optional<double>> periods;  // 4 periods (or 3 terms); none before proclamation
  };
  std::vector<CardLine> cardLines(const json::object& student, std::int64_t yearId, bool nursery);

 private:
  std::vector<std::int64_t> selectedPeriods(const ResultQuery& query, bool nursery) const;
  bool proclaimed(std::int64_t yearId, std::int64_t period, bool nursery) const;
  double mark(std::int64_t studentId, std::int64_t courseId, std::int64_t period, bool nursery,
              double max) const;

  Storage& storage_;
  std::int64_t schoolId_;
  std::uint64_t seed_;
  std::int64_t currentYearId_;
};

json::object qualificationOf(double percentage, bool nursery);
std::string fullName(const json::object& record);

}  // namespace orp::school
