#pragma once
// Logos: the school server's addresses go into <img>; the application's own logo, which lives
// among the embedded files, is painted by the style sheet.
#include "web/html.hpp"

#include <string_view>

namespace orp::shell {

// An address the server gave (http, https, data:image) as an image; the built-in logo (or any
// address the writer refuses) as the style sheet's logo, labelled with `alt`.
void writeImage(web::Html& html, std::string_view url, std::string_view alt);

}  // namespace orp::shell
