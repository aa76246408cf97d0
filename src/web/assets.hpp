#pragma once
// The page files embedded in the program, served by path with their content type.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orp::web {

namespace embedded {
struct EmbeddedAsset {
  const char* path;
  const unsigned char* packed;  // Brotli
  std::size_t packedSize;
  std::size_t size;
};
extern const EmbeddedAsset kAssets[];
extern const std::size_t kAssetCount;
}  // namespace embedded

struct Asset {
  std::string contentType;
  std::string body;  // decompressed bytes
};

// The content type derived from the file extension ("application/octet-stream" otherwise).
std::string contentTypeFor(std::string_view path);

// Looks the path up ("/" means "/index.html"); decompresses on first use and keeps the bytes.
std::optional<Asset> findAsset(std::string_view path);

}  // namespace orp::web
