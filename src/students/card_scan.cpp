#include "students/card_scan.hpp"

#include <zbar.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>

namespace orp::students {
namespace {

struct ScannerFree {
  void operator()(zbar::zbar_image_scanner_t* scanner) const {
    zbar::zbar_image_scanner_destroy(scanner);
  }
};
struct ImageFree {
  void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

// Reads one decimal number of a PGM header, skipping blanks and # comments before it.
std::optional<int> headerNumber(std::string_view& text) {
  for (;;) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
      text.remove_prefix(1);
    if (text.empty() || text.front() != '#') break;
    const auto end = text.find('\n');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  int n = 0;
  std::size_t digits = 0;
  while (digits < text.size() && digits < 6 &&
         std::isdigit(static_cast<unsigned char>(text[digits])))
    n = n * 10 + (text[digits++] - '0');
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return n;
}

}  // namespace

std::optional<std::string> readQrCode(const web::CameraFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height)
    return std::nullopt;
  std::unique_ptr<zbar::zbar_image_scanner_t, ScannerFree> scanner(
      zbar::zbar_image_scanner_create());
  std::unique_ptr<zbar::zbar_image_t, ImageFree> image(zbar::zbar_image_create());
  if (!scanner || !image) return std::nullopt;
  // Cards carry QR codes only: the other symbologies would only find false readings.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  // The bytes as written: the cards' codes are UTF-8, which zbar's guess would read as Shift JIS.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(frame.width),
                            static_cast<unsigned>(frame.height));
  // The image borrows the frame's bytes (no cleanup handler) and is gone before the frame.
  zbar::zbar_image_set_data(image.get(), frame.pixels.data(), frame.pixels.size(), nullptr);
  if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0) return std::nullopt;
  for (const auto* symbol = zbar::zbar_image_first_symbol(image.get()); symbol;
       symbol = zbar::zbar_symbol_next(symbol)) {
    const char* data = zbar::zbar_symbol_get_data(symbol);
    const auto length = zbar::zbar_symbol_get_data_length(symbol);
    if (data && length > 0) return std::string(data, length);
  }
  return std::nullopt;
}

std::optional<web::CameraFrame> readPgmFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view text(bytes);
  if (!text.starts_with("P5")) return std::nullopt;
  text.remove_prefix(2);
  const auto width = headerNumber(text);
  const auto height = headerNumber(text);
  const auto maxValue = headerNumber(text);
  // One blank ends the header; the pixels follow.
  if (!width || !height || maxValue != 255 || text.empty() ||
      !std::isspace(static_cast<unsigned char>(text.front())))
    return std::nullopt;
  text.remove_prefix(1);
  if (*width < 1 || *height < 1 || *width > web::kMaxCameraFrameSide ||
      *height > web::kMaxCameraFrameSide ||
      text.size() != static_cast<std::size_t>(*width) * *height)
    return std::nullopt;
  return web::CameraFrame{*width, *height, std::string(text)};
}

}  // namespace orp::students
