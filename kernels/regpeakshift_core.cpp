#include "regpeakshift_core.h"

#include <cmath>

namespace {

// floor(|d|), or −1 for an element that is not taken: NaN and magnitudes of
// 2^31 or more fail the comparison. What passes truncates to a 32-bit int
// exactly and without overflow.
inline std::int32_t wholeVoxels(float d)
{
  const float magnitude = std::fabs(d);
  const float taken = magnitude < 2147483648.0f ? magnitude : -1.0f;
  return static_cast<std::int32_t>(taken);
}

inline std::int32_t larger(std::int32_t value, std::int32_t peak)
{
  return value > peak ? value : peak;
}

}  // namespace

void peakShift(const float* const displacement[3], std::int64_t elements, float peak[3])
{
  const float* xd = displacement[0];
  const float* yd = displacement[1];
  const float* zd = displacement[2];
  // The peaks are kept as ints: a branch-free int maximum vectorises, and
  // every value, at most 2^31 − 128, converts to single exactly at the end.
  std::int32_t peakX = -1;
  std::int32_t peakY = -1;
  std::int32_t peakZ = -1;
  for (std::int64_t i = 0; i < elements; ++i) {
    peakX = larger(wholeVoxels(xd[i]), peakX);
    peakY = larger(wholeVoxels(yd[i]), peakY);
    peakZ = larger(wholeVoxels(zd[i]), peakZ);
  }
  peak[0] = static_cast<float>(peakX);
  peak[1] = static_cast<float>(peakY);
  peak[2] = static_cast<float>(peakZ);
}
