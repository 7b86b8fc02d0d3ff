// Interleaved timing of a computation against its plain version: one round
// runs the plain version and then the computation, so that both meet the
// same machine load, and the ratio of each round stands on its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

struct RatioTimes {
  std::vector<double> ratios;         // computation time / plain time, per round
  std::vector<double> plainSeconds;   // per round
  std::vector<double> kernelSeconds;  // per round
};

inline double secondsOf(const std::function<void()>& run)
{
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline RatioTimes timeInterleaved(const std::function<void()>& plain,
                                  const std::function<void()>& kernel, int rounds)
{
  RatioTimes times;
  for (int round = 0; round < rounds; ++round) {
    const double plainTime = secondsOf(plain);
    const double kernelTime = secondsOf(kernel);
    times.plainSeconds.push_back(plainTime);
    times.kernelSeconds.push_back(kernelTime);
    times.ratios.push_back(kernelTime / plainTime);
  }
  return times;
}

// The value below which `share` of the values lie (nearest rank); share 0.5
// of an odd count is the median.
inline double quantile(std::vector<double> values, double share)
{
  const auto rank =
      static_cast<std::ptrdiff_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + rank, values.end());
  return values[rank];
}
