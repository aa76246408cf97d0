#include "students/photo.hpp"

#include <cctype>
#include <cmath>

namespace orp::students {

PhotoSize photoSize(int sourceWidth, int sourceHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0) return {kPhotoMaxWidth, 480};
  const int width = sourceWidth < kPhotoMaxWidth ? sourceWidth : kPhotoMaxWidth;
  const auto height = std::lround(static_cast<double>(sourceHeight) * width / sourceWidth);
  return {width, static_cast<int>(height < 1 ? 1 : height)};
}

bool isAcceptedPhotoType(std::string_view mimeType) {
  return mimeType == "image/jpeg" || mimeType == "image/png" || mimeType == "image/webp";
}

Result<std::string> checkPhotoDataUrl(std::string_view dataUrl) {
  constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  if (!dataUrl.starts_with(kPrefix) || dataUrl.size() == kPrefix.size())
    return makeError(std::string(kPhotoUnreadableMessage));
  if (dataUrl.size() > kPhotoMaxDataUrlBytes)
    return makeError(std::string(kPhotoUnreadableMessage));
  for (char c : dataUrl.substr(kPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
      return makeError(std::string(kPhotoUnreadableMessage));
  return std::string(dataUrl);
}

}  // namespace orp::students
