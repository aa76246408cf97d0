/*
 * Writes tiles and figure cards as nested elements into the caller's web::Html, in call order. A
 * section wraps a list of tiles, while a single tile can also stand in another layout. Each
 * function closes the elements it opens, so the caller's nesting is unchanged.
 */
#include "widgets/stat_tiles.hpp"

#include "widgets/icons.hpp"

namespace orp::widgets {

void writeStatTile(web::Html& h, const StatTile& tile) {
  std::string tileClass = "orp-clean-stat";
  if (!tile.colour.empty()) tileClass += " " + std::string(tile.colour);
  // A tile without a badge is known by its own id; one with a badge by its value's.
  const bool badge = !tile.icon.empty();
  // The id is written at most once per tile. With an icon and id "due", this div has no id and the
  // strong value below carries it; without an icon the div does.
  if (!badge && !tile.id.empty())
    h.open("div", {{"class", tileClass}, {"id", tile.id}});
  else
    h.open("div", {{"class", tileClass}});
  if (badge) {
    h.open("span", {{"class", "orp-stat-badge"}});
    writeIcon(h, tile.icon);
    h.close("span");
  }
  h.open("div", {{"class", "orp-stat-text"}});
  h.element("span", {{"class", "orp-stat-label"}}, tile.label);
  if (badge && !tile.id.empty())
    h.element("strong", {{"class", "orp-stat-value"}, {"id", tile.id}}, tile.value);
  else
    h.element("strong", {{"class", "orp-stat-value"}}, tile.value);
  if (!tile.hint.empty()) h.element("span", {{"class", "orp-stat-hint"}}, tile.hint);
  h.close("div");
  h.close("div");
}

void writeStatTiles(web::Html& h, std::string_view sectionId, const std::vector<StatTile>& tiles) {
  h.open("section", {{"class", "orp-clean-stats"}, {"id", sectionId}});
  for (const auto& tile : tiles) writeStatTile(h, tile);
  h.close("section");
}

void writeFigure(web::Html& h, const char* id, std::string_view label, const std::string& value) {
  h.open("div", {{"class", "orp-figure"}, {"id", id}});
  h.element("span", label);
  h.element("strong", value);
  h.close("div");
}

}  // namespace orp::widgets
