#pragma once
// Student photos are bounded whatever their source: at most 640 pixels wide, stored as a JPEG
// of quality 0.86. The page script does the pixel work with a canvas (the web view decodes
// every accepted type); the core fixes the rules, hands them to the script and checks what
// comes back.
#include "core/result.hpp"
#include "web/html.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orp::students {

inline constexpr int kPhotoMaxWidth = 640;
inline constexpr double kPhotoJpegQuality = 0.86;
// Capture request: ideal 960 × 720 from the user-facing camera.
inline constexpr int kCameraIdealWidth = 960;
inline constexpr int kCameraIdealHeight = 720;
// A 640-pixel JPEG at 0.86 stays far below this; anything larger did not come from the rules.
inline constexpr std::size_t kPhotoMaxDataUrlBytes = 2 * 1024 * 1024;

inline constexpr std::string_view kPhotoTypeMessage =
    "Choisissez une photo au format JPG, PNG ou WEBP.";
inline constexpr std::string_view kPhotoUnreadableMessage = "Cette photo ne peut pas être lue.";
inline constexpr std::string_view kCameraFailedMessage = "Impossible d’accéder à la webcam.";
inline constexpr std::string_view kCameraNotReadyMessage =
    "La webcam n'est pas encore prête. Patientez un instant puis réessayez.";
// The types the file picker accepts.
inline constexpr std::string_view kPhotoAcceptedTypes = "image/jpeg,image/png,image/webp";

struct PhotoSize {
  int width = 0;
  int height = 0;
};

// The stored picture's size for a source of that size: as wide as the source up to 640 pixels,
// height in proportion and rounded; a source that reports no size counts as 640 × 480.
PhotoSize photoSize(int sourceWidth, int sourceHeight);

// Only JPEG, PNG and WebP files are taken.
bool isAcceptedPhotoType(std::string_view mimeType);

// The photo the script made: a base64 JPEG data URL within the size bound.
Result<std::string> checkPhotoDataUrl(std::string_view dataUrl);

// Where the page fetches the photos kept in the students' records: orp://app/photos/eleves/{id}.
inline constexpr std::string_view kStoredPhotoPath = "/photos/eleves/";

// The address a screen shows a student's photo at; nothing when there is none or its address is
// refused. A photo kept in the record (a data address of tens of kilobytes) is named by the
// student's id under kStoredPhotoPath, so that a list carries an address per row instead of the
// picture; the server's addresses are shown as they are.
std::optional<web::Url> photoAddress(const boost::json::object& student);

struct PhotoFile {
  std::string mimeType;
  std::string bytes;
};
// The picture behind photoAddress's orp:// address: the photo kept in the record of the student
// with that id (compared as text), when it is a JPEG, PNG, WebP or GIF data address.
std::optional<PhotoFile> storedPhoto(const boost::json::object& catalog,
                                     std::string_view studentId);

}  // namespace orp::students
