#include "regpeakshift_core.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define REG_PEAKSHIFT_SSE2 1
#endif

namespace {

// floor(|d|), or −1 for an element that is not taken: NaN and magnitudes of
// 2^31 or more fail the comparison. What passes truncates to a 32-bit int
// exactly and without overflow, and every whole number up to 2^31 − 128
// converts back to single exactly.
inline float wholeVoxels(float d)
{
  const float magnitude = std::fabs(d);
  const float taken = magnitude < 2147483648.0f ? magnitude : -1.0f;
  return static_cast<float>(static_cast<std::int32_t>(taken));
}

// Every candidate is a whole number or −1, never NaN: keeping the larger is
// replacing the peak only by a strictly greater value.
inline float larger(float value, float peak)
{
  return value > peak ? value : peak;
}

#if REG_PEAKSHIFT_SSE2
// Four elements at once. The processor's truncation gives INT_MIN for NaN,
// infinities and magnitudes of 2^31 or more, which converts to −2^31 and
// never beats the −1 the peak starts from: exactly the elements not taken.
inline __m128 wholeVoxels4(const float* d)
{
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_loadu_ps(d));
  return _mm_cvtepi32_ps(_mm_cvttps_epi32(magnitude));
}

inline float largestOf(__m128 peaks)
{
  float lanes[4];
  _mm_storeu_ps(lanes, peaks);
  return larger(larger(lanes[0], lanes[1]), larger(lanes[2], lanes[3]));
}
#endif

}  // namespace

void peakShift(const float* const displacement[3], std::int64_t elements, float peak[3])
{
  const float* xd = displacement[0];
  const float* yd = displacement[1];
  const float* zd = displacement[2];
  std::int64_t i = 0;
  float peakX = -1.0f;
  float peakY = -1.0f;
  float peakZ = -1.0f;
#if REG_PEAKSHIFT_SSE2
  __m128 peaksX = _mm_set1_ps(-1.0f);
  __m128 peaksY = peaksX;
  __m128 peaksZ = peaksX;
  for (; i + 4 <= elements; i += 4) {
    peaksX = _mm_max_ps(peaksX, wholeVoxels4(xd + i));
    peaksY = _mm_max_ps(peaksY, wholeVoxels4(yd + i));
    peaksZ = _mm_max_ps(peaksZ, wholeVoxels4(zd + i));
  }
  peakX = largestOf(peaksX);
  peakY = largestOf(peaksY);
  peakZ = largestOf(peaksZ);
#endif
  for (; i < elements; ++i) {
    peakX = larger(wholeVoxels(xd[i]), peakX);
    peakY = larger(wholeVoxels(yd[i]), peakY);
    peakZ = larger(wholeVoxels(zd[i]), peakZ);
  }
  peak[0] = peakX;
  peak[1] = peakY;
  peak[2] = peakZ;
}
