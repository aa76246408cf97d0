#pragma once
// The figures screens show above their lists: the tiles of the home, student and collections
// screens (an icon badge, a label, a value, an optional hint) and the plainer figure card of the
// finance screens (a label above its value).
#include "web/html.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace orp::widgets {

struct StatTile {
  std::string label;
  std::string value;
  std::string hint;          // a line under the value, when not empty
  std::string_view icon;     // none when empty
  std::string_view colour;   // "blue", "orange" or none
  std::string_view id = {};  // the value's id (or the tile's, for tiles without an icon)
};

// The tiles in a section with that id.
void writeStatTiles(web::Html& h, std::string_view sectionId, const std::vector<StatTile>& tiles);
// One tile, for screens that place their tiles in a layout of their own.
void writeStatTile(web::Html& h, const StatTile& tile);

void writeFigure(web::Html& h, const char* id, std::string_view label, const std::string& value);

}  // namespace orp::widgets
