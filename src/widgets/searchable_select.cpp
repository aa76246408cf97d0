/*
 * Draws a drop-down with a search box and keeps its state between events. write puts the select's
 * id on every action it emits, and onAction uses that id to recognise its own events. onAction
 * changes open_ and search_, which the next write reads to decide whether the panel appears and
 * which options it lists. The chosen value is not stored here: it goes out through onAction and
 * comes back in as write's value.
 */
#include "widgets/searchable_select.hpp"
#include "core/text.hpp"

#include "core/json_fields.hpp"
#include "widgets/icons.hpp"

namespace orp::widgets {

using web::Html;

namespace {}  // namespace

// Matches the trimmed text anywhere in a label, ignoring case; blank text keeps all options. The
// result points into options, so that vector must outlive it unchanged.
std::vector<const SelectOption*> SearchableSelect::filter(const std::vector<SelectOption>& options,
                                                          std::string_view text) {
  const auto needle = text::lowerCase(text::trim(text));
  std::vector<const SelectOption*> out;
  for (const auto& o : options)
    if (needle.empty() || text::lowerCase(o.label).find(needle) != std::string::npos)
      out.push_back(&o);
  return out;
}

void SearchableSelect::write(Html& h, const std::vector<SelectOption>& options,
                             std::string_view value, bool disabled) const {
  const SelectOption* current = nullptr;
  // If several options share the value, the last one counts as current.
  for (const auto& o : options)
    if (o.value == value) current = &o;
  h.open("div", {{"class", "orp-sselect"}, {"id", id_}});
  if (open_)
    h.element("div",
              {{"class", "orp-sselect-backdrop"},
               {"data-action", kSelectCloseAction},
               {"data-arg-select", id_}},
              "");
  h.open("div", {{"class", "orp-sselect-row"}});
  // Without a value the trigger carries the arrow of a drop-down; with one, the clear button.
  std::string triggerClass = "orp-sselect-trigger";
  if (!current) triggerClass += " placeholder";
  if (value.empty() || disabled) triggerClass += " arrow";
  h.open("button", {{"type", "button"},
                    {"class", triggerClass},
                    {"id", id_ + "-trigger"},
                    {"aria-expanded", open_ ? "true" : "false"},
                    {"disabled", disabled},
                    {"data-action", kSelectToggleAction},
                    {"data-arg-select", id_}});
  h.text(current ? current->label : placeholder_);
  h.close("button");
  // Clearing is a choice of the empty value, so it takes the same path through onAction as picking
  // an option. The button also appears for a value that matches no option, while the trigger then
  // shows the placeholder.
  if (!value.empty() && !disabled) {
    h.open("button", {{"type", "button"},
                      {"class", "orp-sselect-clear"},
                      {"id", id_ + "-clear"},
                      {"aria-label", "Effacer"},
                      {"data-action", kSelectChooseAction},
                      {"data-arg-select", id_},
                      {"data-arg-value", ""}});
    widgets::writeIcon(h, "close");
    h.close("button");
  }
  h.close("div");
  if (open_) {
    h.open("div", {{"class", "orp-sselect-panel"}});
    h.empty("input", {{"type", "search"},
                      {"class", "orp-sselect-search"},
                      {"id", id_ + "-search"},
                      {"name", id_ + "-search"},
                      {"value", search_},
                      {"placeholder", placeholder_},
                      {"aria-label", placeholder_},
                      {"autofocus", true},
                      {"data-input", kSelectSearchAction},
                      {"data-arg-select", id_}});
    const auto shown = filter(options, search_);
    h.open("ul", {{"class", "orp-sselect-list"}, {"id", id_ + "-list"}});
    if (shown.empty()) h.element("li", {{"class", "orp-sselect-empty"}}, "Aucun élève trouvé");
    // Comparing addresses works because filter and the search for current both point into the same
    // options vector, so at most one row is active.
    for (const auto* o : shown) {
      h.open("li", {});
      h.element("button",
                {{"type", "button"},
                 {"class", o == current ? "orp-sselect-option active" : "orp-sselect-option"},
                 {"aria-pressed", o == current ? "true" : "false"},
                 {"data-action", kSelectChooseAction},
                 {"data-arg-select", id_},
                 {"data-arg-value", o->value}},
                o->label);
      h.close("li");
    }
    h.close("ul");
    h.close("div");
  }
  h.close("div");
}

// Returns whether the event belonged to this select and was handled. chosen is written only for a
// choice and otherwise keeps the caller's value, so changed has to be checked first.
bool SearchableSelect::onAction(const web::PageEvent& event, std::string& chosen, bool& changed) {
  changed = false;
  if (event.arg("select") != id_) return false;
  if (event.action == kSelectToggleAction) {
    open_ = !open_;
    if (!open_) search_.clear();
    return true;
  }
  if (event.action == kSelectSearchAction) {
    search_ = event.field(id_ + "-search");
    return true;
  }
  if (event.action == kSelectCloseAction) {
    open_ = false;
    search_.clear();
    return true;
  }
  if (event.action != kSelectChooseAction) return false;
  chosen = event.arg("value");
  // Set even if the same value is picked again: it reports a choice, not a difference.
  changed = true;
  open_ = false;
  search_.clear();
  return true;
}

}  // namespace orp::widgets
