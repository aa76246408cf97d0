/*
 * Turns a payload into a QR code in steps: qrModules encodes it, qrSvg draws the modules, and
 * qrImageUrl wraps the drawing as a data address through svgImageUrl and base64. An empty optional
 * from the first step passes through the others unchanged. No state is kept between calls.
 */
#include "print/qr.hpp"

#include <qrencode.h>

#include <memory>

namespace orp::print {
namespace {

constexpr int kQuietZone = 4;

// Memory from libqrencode goes back through its own free function, on each way out of qrModules.
struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<QrModules> qrModules(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  const std::string text(payload);
  // Version 0 lets the library pick the smallest code that fits. The text is read as a C string,
  // so it ends at the first zero byte.
  std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
  if (!code) return std::nullopt;
  QrModules modules{code->width, {}};
  modules.dark.reserve(static_cast<std::size_t>(code->width) * code->width);
  for (int i = 0; i < code->width * code->width; ++i)
    modules.dark.push_back(code->data[i] & 1);  // bit 0: a dark module
  return modules;
}

std::optional<std::string> qrSvg(std::string_view payload) {
  const auto code = qrModules(payload);
  if (!code) return std::nullopt;
  const int width = code->width;
  // The margin counts on both sides: a code 21 modules wide gives a drawing of 21 + 8 = 29 units.
  const int size = width + 2 * kQuietZone;
  const std::string side = std::to_string(size);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side +
                    "\" width=\"" + side + "\" height=\"" + side +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"" + side + "\" height=\"" +
                    side + "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!code->at(x, y)) continue;
      // Each dark module is a closed unit square moved by the margin: module (0, 0) becomes "M4
      // 4h1v1h-1z".
      svg +=
          "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) + "h1v1h-1z";
    }
  }
  svg += "\"/></svg>";
  return svg;
}

std::optional<web::Url> qrImageUrl(std::string_view payload) {
  auto svg = qrSvg(payload);
  if (!svg) return std::nullopt;
  return svgImageUrl(*svg);
}

web::Url svgImageUrl(std::string_view svgMarkup) {
  // Base64 has no character that the address check refuses, so this always yields an address.
  return *web::Url::external("data:image/svg+xml;base64," + base64(svgMarkup));
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned casts, a byte of 0x80 or more could be negative and spoil the bits
    // above it.
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left over. "A" (0x41) gives the indexes 16 and 16, so "QQ==", while two
  // bytes give three letters and one "=".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace orp::print
