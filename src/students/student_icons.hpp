#pragma once
// Line icons of the student screens (24 × 24, stroked in the current colour); the shell's own
// set draws the rest.
#include "web/html.hpp"

#include <string_view>

namespace orp::students {

// A student icon by name, else the shell's icon of that name.
void writeStudentIcon(web::Html& html, std::string_view name);

}  // namespace orp::students
