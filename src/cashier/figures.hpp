#pragma once
// The figure card of the finance screens (report, inventory, "Qui doit encore ?"): a label above
// its value.
#include "web/html.hpp"

#include <string>
#include <string_view>

namespace orp::cashier {

void writeFigure(web::Html& h, const char* id, std::string_view label, const std::string& value);

}  // namespace orp::cashier
