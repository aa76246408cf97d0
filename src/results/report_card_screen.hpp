#pragma once
// Report cards: choose a student through section, class, option and index filters, show the
// report card the school server renders, and print it on A4.
#include "catalog/records.hpp"
#include "core/result.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"
#include "widgets/searchable_select.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orp::results {

inline constexpr const char* kReportCardUnavailable = "Bulletin indisponible.";

// The choices and the card shown. Every request carries the generation current when it left;
// any later choice moves the generation on, so an answer meant for another choice is dropped.
struct ReportCardState {
  std::string section;
  std::string classe;
  std::string option;
  std::string index;
  std::string student;
  std::string studentUuid;  // the chosen student's, followed when a sync renumbers it
  // The "Élève" field: the filtered students, searchable by name.
  widgets::SearchableSelect studentField{"bulletin-eleve", "Rechercher un élève..."};
  std::optional<std::string> card;
  bool loading = false;
  std::string error;
  std::uint64_t generation = 0;

  // Starts with the only section chosen when the catalog has a single one. Every filter change
  // clears the chosen student and forgets the card.
  void start(const boost::json::object& catalog);
  void setSection(std::string id, const boost::json::object& catalog);
  void setClass(std::string id, const boost::json::object& catalog);
  void setOption(std::string id, const boost::json::object& catalog);
  void setIndex(std::string id, const boost::json::object& catalog);
  // The generation to request the card with; nothing when the choice was cleared or no request
  // can be made (no token or no year).
  std::optional<std::uint64_t> chooseStudent(std::string id, bool canRequest);
  // Keeps the answer only when it is for the current choice.
  void answer(std::uint64_t requestGeneration, Result<std::string> card);
  // Called whenever the catalog may have changed: the chosen student stays while a candidate
  // has its id, or its uuid (a sync renumbered it); otherwise the choice and the card go.
  void followStudent(const boost::json::object& catalog);

 private:
  void forgetCard();
  void clearStudent();
};

// The catalog's students that every chosen filter admits, in catalog order.
std::vector<catalog::Student> candidateStudents(const boost::json::object& catalog,
                                                const ReportCardState& state);

web::Html renderReportCards(const ReportCardState& state, const boost::json::object& catalog,
                            std::string_view yearLabel);

class ReportCardScreen : public shell::Screen {
 public:
  void entered(shell::ScreenContext& ctx) override;
  web::Html render(shell::ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, shell::ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  void request(shell::ScreenContext& ctx, std::uint64_t generation);

  ReportCardState state_;
};

inline constexpr const char* kCardSectionAction = "bulletin-section";
inline constexpr const char* kCardClassAction = "bulletin-classe";
inline constexpr const char* kCardOptionAction = "bulletin-option";
inline constexpr const char* kCardIndexAction = "bulletin-indice";
inline constexpr const char* kCardPrintAction = "bulletin-print";

}  // namespace orp::results
