#pragma once
// Line icons drawn for this application (24 × 24, stroked in the current colour), so that no
// icon font has to be fetched from a network.
#include "web/html.hpp"

#include <string_view>

namespace orp::widgets {

// Writes the icon of that name; an unknown name draws a small dot so that a row never collapses.
void writeIcon(web::Html& html, std::string_view name);

// A dialog's round close button (a cross named by `label`): Escape presses it.
void writeDialogClose(web::Html& html, std::string_view id, std::string_view action,
                      std::string_view label = "Fermer");

}  // namespace orp::widgets
