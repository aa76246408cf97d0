#pragma once
// A select with its own search box for long lists (staff, students): the owning screen keeps
// its open state and typed text, and routes the four actions back here.
#include "web/html.hpp"
#include "web/page.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orp::widgets {

struct SelectOption {
  std::string value;
  std::string label;
};

inline constexpr const char* kSelectToggleAction = "select-toggle";
inline constexpr const char* kSelectSearchAction = "select-search";
inline constexpr const char* kSelectChooseAction = "select-choose";
inline constexpr const char* kSelectCloseAction = "select-close";

class SearchableSelect {
 public:
  explicit SearchableSelect(std::string id, std::string placeholder = "Rechercher...")
      : id_(std::move(id)), placeholder_(std::move(placeholder)) {}

  // The options whose label holds the trimmed, lower-cased text, in their order.
  static std::vector<const SelectOption*> filter(const std::vector<SelectOption>& options,
                                                 std::string_view text);

  void write(web::Html& h, const std::vector<SelectOption>& options, std::string_view value,
             bool disabled = false) const;
  // Handles an action of this select; `chosen` receives the new value ("" when cleared) when
  // the value changes. False when the event is not this select's.
  bool onAction(const web::PageEvent& event, std::string& chosen, bool& changed);

  bool isOpen() const { return open_; }
  const std::string& searchText() const { return search_; }

 private:
  std::string id_;
  std::string placeholder_;
  bool open_ = false;
  std::string search_;
};

}  // namespace orp::widgets
