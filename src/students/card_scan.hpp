#pragma once
// Student cards carry a QR code of the student's code. The page sends camera frames in gray
// levels; the zbar library finds and reads the codes in them.
#include "web/page.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orp::students {

// At most five frames a second reach the decoder, so that reading them never holds the core up.
inline constexpr int kScanFrameMinIntervalMs = 200;
// What the page waits between two frames: a little more than the bound, so that a frame that
// travelled faster than the one before it is not dropped.
inline constexpr int kScanFramePageIntervalMs = 250;

// The text of the first QR code found in the frame; nothing when it shows none.
std::optional<std::string> readQrCode(const web::CameraFrame& frame);

// An 8-bit binary PGM image (P5) as a frame; nothing when the file is not one or is larger than
// a frame may be.
std::optional<web::CameraFrame> readPgmFile(const std::filesystem::path& file);

}  // namespace orp::students
