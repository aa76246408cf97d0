/*
 * Looks up the embedded page files by path and returns them unpacked, with a content type taken
 * from the extension. findAsset answers from a process-wide cache first, then scans the embedded
 * table and decompresses the match. One mutex covers both steps, so two threads cannot unpack the
 * same file at once.
 */
#include "web/assets.hpp"

#include <brotli/decode.h>

#include <map>
#include <mutex>

namespace orp::web {
namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<std::string> decompress(const embedded::EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t size = out.size();
  auto status = BrotliDecoderDecompress(asset.packedSize, asset.packed, &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // The unpacked length must equal the recorded one: a shorter result would leave trailing zero
  // bytes in the body.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

}  // namespace

std::string contentTypeFor(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
  };
  for (auto [extension, type] : kTypes)
    if (endsWith(path, extension)) return std::string(type);
  return "application/octet-stream";
}

std::optional<Asset> findAsset(std::string_view path) {
  if (path == "/" || path.empty()) path = "/index.html";
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>> cache;
  std::lock_guard lock(mutex);
  if (auto hit = cache.find(path); hit != cache.end())
    return Asset{contentTypeFor(path), hit->second};
  for (std::size_t i = 0; i < embedded::kAssetCount; ++i) {
    const auto& asset = embedded::kAssets[i];
    if (path != asset.path) continue;
    auto body = decompress(asset);
    if (!body) return std::nullopt;
    // The cache gets a copy because body is moved into the answer below. A failed decompression is
    // not cached, so the next request tries again.
    cache.emplace(std::string(path), *body);
    return Asset{contentTypeFor(path), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace orp::web
