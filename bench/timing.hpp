// Timing helpers shared by the benchmarks: medians of wall-clock milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace orp::bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median of `runs` timings of `once`, in milliseconds.
template <class F>
double medianOf(int runs, F&& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(times);
}

// Written by the benchmarks so that the compiler keeps the work they time.
inline volatile std::size_t sink = 0;

}  // namespace orp::bench
