#pragma once
// Deterministic pseudo-random numbers: the same seed gives the same school on every machine
// (std:: distributions differ between standard libraries, so none is used).
#include <cstdint>
#include <string>
#include <vector>

namespace orp::school {

inline std::uint64_t mixBits(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A stateless hash of several numbers, for values derived on demand (marks of a course).
inline std::uint64_t hashOf(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0,
                            std::uint64_t d = 0) {
  std::uint64_t h = mixBits(a + 0x9e3779b97f4a7c15ULL);
  h = mixBits(h ^ (b + 0x632be59bd9b4e019ULL));
  h = mixBits(h ^ (c + 0x8cb92ba72f3d8dd7ULL));
  return mixBits(h ^ (d + 0x4f1bbcdcbfa53e0aULL));
}

inline double unitOf(std::uint64_t h) {
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() { return mixBits(state_ += 0x9e3779b97f4a7c15ULL); }
  // Inclusive range.
  std::int64_t range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  double unit() { return unitOf(next()); }
  bool chance(double p) { return unit() < p; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(items.size()) - 1))];
  }
  std::string uuid() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    for (char& c : out) {
      if (c == 'x') c = kHex[next() & 0xF];
      if (c == 'y') c = kHex[8 + (next() & 0x3)];
    }
    return out;
  }

 private:
  std::uint64_t state_;
};

}  // namespace orp::school
