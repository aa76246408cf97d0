/*
 * Writes a logo as an image, or as an empty labelled span when Url::external refuses the address.
 */
#include "shell/images.hpp"

namespace orp::shell {

void writeImage(web::Html& html, std::string_view url, std::string_view alt) {
  if (auto address = web::Url::external(url)) {
    html.empty("img", {{"src", *address}, {"alt", alt}, {"class", "orp-logo-img"}});
    return;
  }
  html.element("span", {{"class", "orp-builtin-logo"}, {"role", "img"}, {"aria-label", alt}}, "");
}

}  // namespace orp::shell
