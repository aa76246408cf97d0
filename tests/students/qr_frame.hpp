#pragma once
// A student card's QR code as the camera would show it: the project's own QR code, drawn black on
// white with its quiet zone, `scale` pixels a module, as a gray frame.
#include "print/qr.hpp"
#include "web/page.hpp"

#include <optional>
#include <string_view>

namespace orp::testing {

inline std::optional<web::CameraFrame> qrFrame(std::string_view payload, int scale = 4) {
  const auto code = print::qrModules(payload);
  if (!code) return std::nullopt;
  constexpr int kQuiet = 4;
  const int side = (code->width + 2 * kQuiet) * scale;
  web::CameraFrame frame{side, side, std::string(static_cast<std::size_t>(side) * side, '\xff')};
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int mx = x / scale - kQuiet, my = y / scale - kQuiet;
      if (mx >= 0 && my >= 0 && mx < code->width && my < code->width && code->at(mx, my))
        frame.pixels[static_cast<std::size_t>(y) * side + x] = '\0';
    }
  return frame;
}

}  // namespace orp::testing
