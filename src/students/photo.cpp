/*
 * Decides how a student's photo reaches the page and checks new pictures. A photo is either a data
 * URL inside the record or an external address. For the first kind photoAddress gives a file
 * address holding the student's id, and storedPhoto turns that id back into bytes; both rely on
 * dataPhoto, so they agree on what counts as stored.
 */
#include "students/photo.hpp"

#include "catalog/records.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace orp::students {

namespace json = boost::json;

namespace {

// base64 is a view into the address that was parsed, so that string must outlive this value;
// mimeType points to a constant.
struct DataPhoto {
  std::string_view mimeType;
  std::string_view base64;
};

// "data:image/{jpeg,png,webp,gif};base64,…": a picture kept in the record itself.
std::optional<DataPhoto> dataPhoto(std::string_view address) {
  constexpr std::string_view kData = "data:";
  constexpr std::string_view kBase64 = ";base64";
  const auto comma = address.find(',');
  if (!address.starts_with(kData) || comma == std::string_view::npos) return std::nullopt;
  // In "data:image/png;base64,AAAA" the comma is at 21, so 16 characters from position 5 give
  // "image/png;base64", and cutting the suffix leaves "image/png". The prefix holds no comma, so
  // the subtraction cannot go below zero once both tests have passed.
  auto type = address.substr(kData.size(), comma - kData.size());
  if (!type.ends_with(kBase64)) return std::nullopt;
  type.remove_suffix(kBase64.size());
  constexpr std::array<std::string_view, 4> kServed = {"image/jpeg", "image/png", "image/webp",
                                                       "image/gif"};
  for (const auto served : kServed)
    if (type == served) return DataPhoto{served, address.substr(comma + 1)};
  return std::nullopt;
}

// Ids that stand in the address as they are (server and local ids are numbers): the file's path
// is then compared as it arrives, with nothing to decode.
bool plainId(std::string_view id) {
  // The lambda takes unsigned char because isalnum is undefined for negative values, which bytes
  // above 127 may be as plain char.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
}

// Changes with the photo, so that the page fetches a new one.
std::string versionOf(std::string_view photo) {
  // Room for sixteen hexadecimal digits and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016zx", std::hash<std::string_view>{}(photo));
  return text;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // OpenSSL takes lengths as int, so the size is bounded before the cast below.
  if (text.size() > INT_MAX / 2) return std::nullopt;
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(EVP_ENCODE_CTX_new(),
                                                                          EVP_ENCODE_CTX_free);
  if (!context) return std::nullopt;
  EVP_DecodeInit(context.get());
  // Every four characters give at most three bytes; the decoder works by lines of 64.
  std::string bytes(text.size() / 4 * 3 + 64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  int written = 0;
  int last = 0;
  // Zero is a success here, meaning the end of the data was seen; only negative results are
  // errors. The final call writes after the bytes already produced.
  if (EVP_DecodeUpdate(context.get(), out, &written,
                       reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(context.get(), out + written, &last) < 0)
    return std::nullopt;
  // The buffer was sized generously: "AAAA" reserves 67 bytes and yields 3.
  bytes.resize(static_cast<std::size_t>(written + last));
  return bytes;
}

}  // namespace

// Narrow pictures keep their size, as nothing is enlarged. A source twice the maximum width has
// both sides halved, and a very flat one keeps a height of at least 1.
PhotoSize photoSize(int sourceWidth, int sourceHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0) return {kPhotoMaxWidth, 480};
  const int width = sourceWidth < kPhotoMaxWidth ? sourceWidth : kPhotoMaxWidth;
  const auto height = std::lround(static_cast<double>(sourceHeight) * width / sourceWidth);
  return {width, static_cast<int>(height < 1 ? 1 : height)};
}

// GIF is not accepted for new pictures, though dataPhoto still recognises one already in a record.
bool isAcceptedPhotoType(std::string_view mimeType) {
  return mimeType == "image/jpeg" || mimeType == "image/png" || mimeType == "image/webp";
}

// Only JPEG passes. The length is checked before the characters, which bounds the scan; nothing is
// decoded here.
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

std::optional<web::Url> photoAddress(const json::object& record) {
  const catalog::Student student(record);
  const auto photo = student.photoUrl();
  if (photo.empty()) return std::nullopt;
  const auto id = student.id().text();
  // A stored picture whose id is not plain falls through to the external address below.
  if (dataPhoto(photo) && plainId(id))
    return web::Url::file(std::string(kStoredPhotoPath) + id, versionOf(photo));
  return web::Url::external(photo);
}

std::optional<PhotoFile> storedPhoto(const json::object& catalog, std::string_view studentId) {
  const auto student =
      catalog::Catalog(catalog).students().find(catalog::Id(std::string(studentId)));
  if (!student) return std::nullopt;
  const auto photo = student->photoUrl();
  // data borrows from photo, which is why photo is kept in a local until decoding is done.
  const auto data = dataPhoto(photo);
  if (!data) return std::nullopt;
  auto bytes = decodeBase64(data->base64);
  if (!bytes) return std::nullopt;
  return PhotoFile{std::string(data->mimeType), std::move(*bytes)};
}

}  // namespace orp::students
