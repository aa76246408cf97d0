// Writes a student card's QR code as an 8-bit PGM image, for the end-to-end test that stands it
// in for the webcam's frames (ORP_SCAN_TEST_FRAME): qr-frame CODE FILE
#include "students/qr_frame.hpp"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qr-frame CODE FILE\n");
    return 2;
  }
  const auto frame = orp::testing::qrFrame(argv[1]);
  if (!frame) return 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "P5\n" << frame->width << ' ' << frame->height << "\n255\n" << frame->pixels;
  return out.good() ? 0 : 1;
}
