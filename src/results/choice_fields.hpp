#pragma once
// The drop-down fields of the results screens.
#include "web/html.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace orp::results {

struct Choice {
  std::string value;
  std::string label;
};

struct SelectField {
  const char* id;
  const char* name;
  std::string_view label;
  const char* action;  // posted on change
  std::string_view value;
  std::vector<Choice> choices;
  bool disabled = false;
};

void writeSelect(web::Html& h, const SelectField& field);

}  // namespace orp::results
