#pragma once
// Labelled form controls shared by the screens. Every control has a stable id so that the
// page keeps focus and caret across re-renders.
#include "web/html.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orp::widgets {

using Choices = std::vector<std::pair<std::string, std::string>>;  // value, text

// How a field places its caption.
enum class FieldLayout {
  Stacked,  // a label tied to the control by `for`, above it (forms and filter forms)
  Wrapped,  // caption and control inside one label, styled by the bar; `argKey` is not written
};

struct ControlOptions {
  bool required = false;  // a red "*" after the label
  bool disabled = false;
  std::string_view changeAction;  // data-change action name; empty: none
  std::string_view argKey;        // data-arg-key
  std::string_view hint;          // a line under the control
  FieldLayout layout = FieldLayout::Stacked;
  std::string_view fieldClass;  // a class added to the field's own "orp-field"
};

void writeSelect(web::Html& h, std::string_view id, std::string_view name, std::string_view label,
                 const Choices& choices, std::string_view value, const ControlOptions& options);

void writeTextInput(web::Html& h, std::string_view id, std::string_view name,
                    std::string_view label, std::string_view value, std::string_view placeholder,
                    const ControlOptions& options, std::string_view type = "text");

}  // namespace orp::widgets
