#pragma once
// The school-year selection: the searchable list of the session's years and the download of the
// chosen year's data.
#include "core/result.hpp"
#include "session/identity.hpp"
#include "shell/screen.hpp"
#include "web/html.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orp::shell {

inline constexpr const char* kYearNoneChosenMessage = "Veuillez sélectionner l'année scolaire.";
inline constexpr const char* kYearOfflineMessage =
    "Internet est requis pour charger une autre année scolaire.";
inline constexpr const char* kYearLoadFailedMessage =
    "Impossible de charger cette année. Vérifiez Internet ou réessayez.";
inline constexpr const char* kYearNoMatchMessage =
    "Aucune année scolaire ne correspond à votre recherche.";

// Lives while the screen is shown.
struct YearState {
  std::string search;
  std::optional<std::string> chosenId;  // compared as text with the years' ids
  std::optional<std::string> error;
  bool busy = false;
};

// The years whose label, lower-cased, contains the trimmed, lower-cased search; server order.
std::vector<const boost::json::object*> visibleYears(const boost::json::array& years,
                                                     std::string_view search);

// The year object with that id, or nothing.
const boost::json::object* findYear(const boost::json::array& years, std::string_view id);

struct YearView {
  const session::SessionRecord* session = nullptr;
  const YearState* state = nullptr;
};

web::Html renderYearScreen(const YearView& view);

class YearScreen : public Screen {
 public:
  // The session's year is chosen when the screen opens.
  void entered(ScreenContext& ctx) override;
  web::Html render(ScreenContext& ctx) override;
  bool onAction(const web::PageEvent& event, ScreenContext& ctx,
                std::vector<web::Effect>& effects) override;

 private:
  void continueWithChoice(ScreenContext& ctx);

  YearState state_;
};

inline constexpr const char* kYearSearchAction = "year-search";
inline constexpr const char* kYearChooseAction = "year-choose";
inline constexpr const char* kYearContinueAction = "year-continue";

}  // namespace orp::shell
