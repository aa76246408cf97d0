#pragma once
// Results: a class's proclaimed results as the school server computes them (statistics, ranked
// table), one student's result with its 58 mm and A4 forms, and the class's coupons.
#include "core/result.hpp"
#include "results/result_rules.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orp::results {

inline constexpr const char* kResultsUnavailable = "Résultats indisponibles.";
inline constexpr const char* kStudentResultUnavailable =
    "Impossible d'afficher le résultat de cet élève.";
inline constexpr const char* kCouponsUnavailable = "Impossible d'imprimer les coupons.";
inline constexpr const char* kNotProclaimed =
    "Le Trimestre ou la période sélectionnée n'est pas encore proclamée.";
// Typing waits this long after the last key before the list is asked for again.
inline constexpr std::chrono::milliseconds kSearchPause{250};

// What the screen holds. Each kind of request carries the generation current when it left; a
// newer load, another student or another filter set moves it on and the late answer is dropped.
struct ResultsState {
  ResultFilters filters;
  std::optional<boost::json::object> answer;  // the last results answer
  bool listLoading = false;
  std::string error;
  std::optional<boost::json::object> student;  // the open student result
  std::optional<std::string> studentError;     // an error result in its place
  bool studentLoading = false;
  std::string tab = "a4";  // "a4" or "thermal"
  bool printingCoupons = false;
  std::uint64_t listGeneration = 0;
  std::uint64_t studentGeneration = 0;
  std::uint64_t filterGeneration = 0;

  bool nursery() const;
  bool anyStudentHasNotes() const;

  // Filter changes with their clearing rules; each closes the open result.
  void setSearch(std::string text);
  void setSection(std::string id);
  void setOption(std::string id);
  void setClass(std::string id);
  void setIndex(std::string id);
  void setSemester(std::string id);
  void setPeriod(std::string id);

  // A load about to be scheduled: answers of every earlier one are dropped from now on.
  std::uint64_t nextLoad() { return ++listGeneration; }
  void loadStarted() {
    listLoading = true;
    error.clear();
  }
  void answerList(std::uint64_t generation, Result<boost::json::object> answer);

  std::uint64_t openStudent();
  void closeStudent();
  void answerStudent(std::uint64_t generation, Result<boost::json::object> answer);

  void startCoupons();
  // The server's coupons, to print. A coupon request is never cancelled: the coupons asked for
  // print even when a filter changed meanwhile (they name their class), and a failure shows.
  std::optional<std::string> answerCoupons(Result<std::string> html);

 private:
  void filtersChanged();
};

struct ResultsView {
  const boost::json::object* catalog;
  const boost::json::object* session;  // may be null
};

web::Html renderResults(const ResultsState& state, const ResultsView& view);
// The two printed forms of the open student result, as drawn on screen.
web::Html thermalResult(const ResultsState& state, const ResultsView& view);
web::Html a4Result(const ResultsState& state, const ResultsView& view);

class ResultsScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  // Loads the list after the search pause while a search text is typed, at once otherwise.
  void scheduleLoad(shell::ScreenContext& ctx);
  void load(shell::ScreenContext& ctx, std::uint64_t generation);
  void open(shell::ScreenContext& ctx, std::string studentId);
  void printCoupons(shell::ScreenContext& ctx);
  ResultsView view(shell::ScreenContext& ctx) const;

  ResultsState state_;
};

inline constexpr const char* kResultsSearchAction = "resultats-search";
inline constexpr const char* kResultsSectionAction = "resultats-section";
inline constexpr const char* kResultsOptionAction = "resultats-option";
inline constexpr const char* kResultsClassAction = "resultats-classe";
inline constexpr const char* kResultsIndexAction = "resultats-indice";
inline constexpr const char* kResultsSemesterAction = "resultats-semestre";
inline constexpr const char* kResultsPeriodAction = "resultats-periode";
inline constexpr const char* kResultsOpenAction = "resultats-open";
inline constexpr const char* kResultsCloseAction = "resultats-close";
inline constexpr const char* kResultsTabAction = "resultats-tab";
inline constexpr const char* kResultsPrintThermalAction = "resultats-print-thermal";
inline constexpr const char* kResultsPrintA4Action = "resultats-print-a4";
inline constexpr const char* kResultsCouponsAction = "resultats-coupons";

}  // namespace orp::results
