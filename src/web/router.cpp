/*
 * Splits paths into segments, picks the stored pattern that suits a path best, and builds paths
 * from patterns. splitPath serves both add and match, so patterns and paths are normalised alike.
 * Parameter values are decoded only after the path has been split and matched, so an encoded slash
 * stays inside its value.
 */
#include "web/router.hpp"

#include <cctype>

namespace orp::web {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string joinPattern(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

// A percent sign without two hex digits after it is copied as it stands, so malformed input is no
// error: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%2" and "%zz" come out unchanged.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15; a negative char would index outside
  // kHex.
  for (const unsigned char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (kept) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string fillPattern(std::string_view pattern,
                        const std::map<std::string, std::string, std::less<>>& params) {
  std::string path;
  for (const auto& segment : splitPath(pattern)) {
    path += '/';
    if (segment.empty() || segment[0] != ':') {
      path += segment;
      continue;
    }
    const auto it = params.find(std::string_view(segment).substr(1));
    if (it != params.end()) path += percentEncode(it->second);
  }
  return path.empty() ? "/" : path;
}

// Cuts the query and drops empty segments: "/a//b/?x=1" gives "a" and "b", and "/" gives an empty
// list.
std::vector<std::string> splitPath(std::string_view path) {
  if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

void RouteMatcher::add(std::string pattern) {
  patterns_.push_back(splitPath(pattern));
}

std::optional<RouteMatch> RouteMatcher::match(std::string_view path) const {
  const auto segments = splitPath(path);
  const std::vector<std::string>* best = nullptr;
  std::vector<bool> bestShape;
  for (const auto& pattern : patterns_) {
    if (pattern.size() != segments.size()) continue;
    std::vector<bool> shape;  // true where the pattern is static
    bool fits = true;
    for (std::size_t i = 0; i < pattern.size() && fits; ++i) {
      const bool isParam = !pattern[i].empty() && pattern[i][0] == ':';
      shape.push_back(!isParam);
      // Static segments are compared with the path's text before decoding.
      fits = isParam ? !segments[i].empty() : pattern[i] == segments[i];
    }
    // Lexicographic on the shape: a static segment earlier beats a parameter there.
    if (fits && (!best || shape > bestShape)) {
      // Only a strictly greater shape gets here, so between equal shapes the pattern added first
      // stays. For "/a/b", the pattern "/a/:x" (true, false) beats "/:y/b" (false, true).
      best = &pattern;
      bestShape = std::move(shape);
    }
  }
  if (!best) return std::nullopt;
  RouteMatch result{joinPattern(*best), {}};
  // A fitting pattern has as many segments as the path, so i indexes both. If a name occurs twice,
  // the later value replaces the earlier one.
  for (std::size_t i = 0; i < best->size(); ++i)
    if ((*best)[i][0] == ':') result.params[(*best)[i].substr(1)] = percentDecode(segments[i]);
  return result;
}

}  // namespace orp::web
