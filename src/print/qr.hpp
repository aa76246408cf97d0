#pragma once
// QR codes drawn on this machine (libqrencode), so that receipts and cards print offline and no
// student code is sent to an outside service.
#include "web/html.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orp::print {

// The modules of the code, row by row (true: dark), without the quiet zone. Nothing for an empty
// payload or one too long for a QR code.
struct QrModules {
  int width = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * width + x)]; }
};
std::optional<QrModules> qrModules(std::string_view payload);

// The SVG drawing: black modules on white, a quiet zone of four modules, one unit per module.
// Nothing for an empty payload or one too long for a QR code.
std::optional<std::string> qrSvg(std::string_view payload);
// The same drawing as an image address (data:image/svg+xml;base64,…) for an <img>.
std::optional<web::Url> qrImageUrl(std::string_view payload);

// Any SVG drawing (such as the QR code the school server sends with a result) as an image
// address: shown through <img>, its scripts and links never run.
web::Url svgImageUrl(std::string_view svgMarkup);

std::string base64(std::string_view bytes);

}  // namespace orp::print
