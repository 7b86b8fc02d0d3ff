// Volumes and tabulated-kernel sampling shared by the plug-ins that sample.
// Host-free: plain pointers and sizes, so the kernels can be unit-tested and
// benchmarked without the host.
#pragma once

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define REG_SAMPLING_SSE2 1
#endif

// Voxel (x, y, z) lies at x + dim0·y + dim0·dim1·z; dim0·dim1 is an int
// product, the index itself is formed in 64 bits.
struct Grid {
  int dim[3];

  std::int64_t plane() const { return static_cast<std::int64_t>(dim[0] * dim[1]); }
  std::int64_t index(int x, int y, int z) const
  {
    return x + static_cast<std::int64_t>(dim[0] * y) + plane() * z;
  }
};

// The kernel sampled at step 0.001 on [-2, 2]: entry 2000 is the kernel at 0.
// t·1000 and the addition of 2000 are each rounded to single, then the sum
// is truncated: this fixes which entry a tap reads.
inline float kernelWeight(const float* table, float t)
{
  const float scaled = t * 1000.0f;
  const float shifted = scaled + 2000.0f;
  return table[static_cast<int>(shifted)];
}

// Tap offsets, the same on every axis, by interpolation order.
struct TapWindow {
  int first;
  int last;

  constexpr explicit TapWindow(int order)
      : first(order == 3 || order == 2 ? -1 : 0), last(order == 3 ? 2 : 1)
  {
  }

  // The window of N taps per axis.
  template <int N>
  static constexpr TapWindow ofTaps()
  {
    return TapWindow(N == 4 ? 3 : (N == 3 ? 2 : 1));
  }

  constexpr int taps() const { return last - first + 1; }

  // Entries of the kernel table that the taps can reach: up to t = last.
  int tableEntriesNeeded() const { return 2001 + 1000 * last; }
};

namespace sampling_detail {

constexpr int maxTaps = 4;

// A hint to start loading the cache line at `address`; no effect on results.
inline void prefetch(const void* address)
{
#if defined(REG_SAMPLING_SSE2)
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#elif defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace sampling_detail

// One axis of a sample point: the floor of its coordinate, the offsets whose
// taps fall inside the volume, and the kernel factor of every offset of the
// window, formed once per sample point.
struct AxisTaps {
  int base;   // floor of the coordinate
  int first;  // first and last offset inside the volume
  int last;
  float weight[sampling_detail::maxTaps];  // by offset − window.first
};

// The taps around one sample point.
struct SampleTaps {
  AxisTaps axis[3];
  bool whole;  // every tap of the window lies inside the volume
  // Every kernel factor lies within ±2^42, so that no product of three
  // overflows to an infinity that a zero would turn into a NaN: every weight
  // is a number, and stays one when multiplied by a finite sample weight. A
  // bin that already holds a NaN then never meets a second one.
  bool weightsAreNumbers;
};

// a + b in single. Where both are NaN the processor gives the first
// operand's NaN, but a compiler may swap the operands of a plain a + b, so
// that the sign of a NaN in a bin would follow its register choice. With
// keepNaNOrder the result carries a's NaN; without, the sum must be one in
// which two NaNs cannot meet (see SampleTaps), and then either order
// gives the same bits.
template <bool keepNaNOrder>
inline float sumInOrder(float a, float b)
{
  if (keepNaNOrder) {
#if defined(REG_SAMPLING_SSE2) && defined(__GNUC__)
    // GCC may swap the operands even of _mm_add_ss.
    __asm__("addss %1, %0" : "+x"(a) : "x"(b));
    return a;
#elif defined(REG_SAMPLING_SSE2)
    return _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(a), _mm_set_ss(b)));
#endif
  }
  return a + b;
}

namespace sampling_detail {

// The clipped offset range of one axis; false when no tap lies inside.
inline bool clipAxis(int base, int dim, TapWindow window, AxisTaps& axis)
{
  // floor(p) <= dim is p < dim + 1: past that no tap can reach the volume.
  if (base > dim)
    return false;
  axis.base = base;
  axis.first = window.first > -base ? window.first : -base;
  const std::int64_t lastInside = static_cast<std::int64_t>(dim) - 1 - base;
  axis.last = window.last < lastInside ? window.last : static_cast<int>(lastInside);
  return axis.first <= axis.last;
}

// The highest floor whose window still ends inside a dim; the lowest int
// for a dim too small, so that no floor passes.
inline int highestWholeFloor(int dim, int last)
{
  const std::int64_t highest = static_cast<std::int64_t>(dim) - 1 - last;
  return highest < INT32_MIN ? INT32_MIN : static_cast<int>(highest);
}

// Kernel factors of magnitude below this keep every weight a number.
constexpr float largestSafeFactor = 4398046511104.0f;  // 2^42

#if defined(REG_SAMPLING_SSE2)

// The kernel-table entries of offsets − f, lane by lane, each with the same
// single subtraction, multiplication, addition and truncation as
// kernelWeight.
inline __m128i kernelEntries(__m128 f, __m128 offsets)
{
  const __m128 t = _mm_sub_ps(offsets, f);
  const __m128 scaled = _mm_mul_ps(t, _mm_set1_ps(1000.0f));
  const __m128 shifted = _mm_add_ps(scaled, _mm_set1_ps(2000.0f));
  return _mm_cvttps_epi32(shifted);
}

// The factors of one axis: only the window's own lanes read the table (a
// narrower window's fourth entry may lie past the end of its table), the
// others are 0.
template <int N>
inline __m128 axisFactors(const float* table, __m128i entries)
{
  alignas(16) int entry[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(entry), entries);
  return _mm_setr_ps(table[entry[0]], table[entry[1]], N > 2 ? table[entry[2]] : 0.0f,
                     N > 3 ? table[entry[3]] : 0.0f);
}

template <int N>
inline bool locateTaps(const float p[3], const Grid& grid, const float* table, SampleTaps& taps)
{
  const __m128 point = _mm_setr_ps(p[0], p[1], p[2], 0.0f);
  // Offsets lie in -1..2, so a floor below -2 reaches no voxel (and a
  // coordinate that is not a number fails the test too); below 2^31 the
  // truncation fits an int, and the floor formed from it equals the
  // library's.
  const __m128 reaches = _mm_and_ps(_mm_cmpge_ps(point, _mm_set1_ps(-2.0f)),
                                    _mm_cmplt_ps(point, _mm_set1_ps(2147483648.0f)));
  if (_mm_movemask_ps(reaches) != 0xf)
    return false;
  // Truncation, one less for a negative non-integer: the floor.
  const __m128i truncated = _mm_cvttps_epi32(point);
  const __m128 below = _mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), point);
  const __m128i floors = _mm_add_epi32(truncated, _mm_castps_si128(below));
  const __m128 fractions = _mm_sub_ps(point, _mm_cvtepi32_ps(floors));
  constexpr TapWindow window = TapWindow::ofTaps<N>();
  constexpr int first = window.first;
  constexpr int last = window.last;
  // The whole window lies inside when 0 <= floor + first and floor + last < dim.
  const __m128i lowest = _mm_set1_epi32(-first);
  const __m128i highest =
      _mm_setr_epi32(highestWholeFloor(grid.dim[0], last), highestWholeFloor(grid.dim[1], last),
                     highestWholeFloor(grid.dim[2], last), 0);
  const __m128i outside =
      _mm_or_si128(_mm_cmplt_epi32(floors, lowest), _mm_cmpgt_epi32(floors, highest));
  alignas(16) int base[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(base), floors);
  taps.whole = (_mm_movemask_ps(_mm_castsi128_ps(outside)) & 0x7) == 0;
  if (taps.whole) {
    for (int k = 0; k < 3; ++k) {
      taps.axis[k].base = base[k];
      taps.axis[k].first = first;
      taps.axis[k].last = last;
    }
  } else {
    for (int k = 0; k < 3; ++k)
      if (!clipAxis(base[k], grid.dim[k], window, taps.axis[k]))
        return false;
  }
  const float firstF = static_cast<float>(first);
  const __m128 offsets = _mm_setr_ps(firstF, firstF + 1.0f, firstF + 2.0f, firstF + 3.0f);
  const __m128 factors[3] = {
      axisFactors<N>(table, kernelEntries(_mm_shuffle_ps(fractions, fractions, 0x00), offsets)),
      axisFactors<N>(table, kernelEntries(_mm_shuffle_ps(fractions, fractions, 0x55), offsets)),
      axisFactors<N>(table, kernelEntries(_mm_shuffle_ps(fractions, fractions, 0xaa), offsets))};
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 limit = _mm_set1_ps(largestSafeFactor);
  __m128 safe = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (int k = 0; k < 3; ++k) {
    _mm_storeu_ps(taps.axis[k].weight, factors[k]);
    safe = _mm_and_ps(safe, _mm_cmplt_ps(_mm_and_ps(factors[k], magnitude), limit));
  }
  taps.weightsAreNumbers = _mm_movemask_ps(safe) == 0xf;
  return true;
}

#else

template <int N>
inline bool locateTaps(const float p[3], const Grid& grid, const float* table, SampleTaps& taps)
{
  constexpr TapWindow window = TapWindow::ofTaps<N>();
  taps.whole = true;
  taps.weightsAreNumbers = true;
  for (int k = 0; k < 3; ++k) {
    // As above: only a floor from -2 up can reach a voxel, and it fits an int.
    if (!(p[k] >= -2.0f && p[k] < 2147483648.0f))
      return false;
    int base = static_cast<int>(p[k]);
    if (static_cast<float>(base) > p[k])
      --base;
    AxisTaps& axis = taps.axis[k];
    if (!clipAxis(base, grid.dim[k], window, axis))
      return false;
    taps.whole = taps.whole && axis.first == window.first && axis.last == window.last;
    const float f = p[k] - static_cast<float>(base);
    for (int o = window.first; o <= window.last; ++o) {
      const float factor = kernelWeight(table, static_cast<float>(o) - f);
      axis.weight[o - window.first] = factor;
      taps.weightsAreNumbers =
          taps.weightsAreNumbers && factor < largestSafeFactor && factor > -largestSafeFactor;
    }
  }
  return true;
}

#endif

}  // namespace sampling_detail

// Finds the taps around sample point p and their kernel factors, for the
// window of N taps per axis. False when no tap lies inside the volume, which
// also covers a coordinate that is not a number or whose floor is far
// outside. The factors of every offset of the window are formed, f lying in
// [0, 1] whatever the clipping, so every entry read is one the window can
// reach.
template <int N>
inline bool locateTaps(const float p[3], const Grid& grid, const float* table, SampleTaps& taps)
{
  return sampling_detail::locateTaps<N>(p, grid, table, taps);
}

inline bool locateTaps(const float p[3], const Grid& grid, TapWindow window, const float* table,
                       SampleTaps& taps)
{
  switch (window.taps()) {
    case 4:
      return locateTaps<4>(p, grid, table, taps);
    case 3:
      return locateTaps<3>(p, grid, table, taps);
    default:
      return locateTaps<2>(p, grid, table, taps);
  }
}

// Index of the first tap of a whole window.
inline std::int64_t firstTapIndex(const SampleTaps& taps, const Grid& grid, TapWindow window)
{
  return grid.index(taps.axis[0].base + window.first, taps.axis[1].base + window.first,
                    taps.axis[2].base + window.first);
}

// The weights of all N³ taps of a whole window, in visit order:
// (kernelWeight(b − f1) · kernelWeight(a − f0)) · kernelWeight(c − f2).
template <int N>
inline void windowWeights(const SampleTaps& taps, float* weight)
{
  const float* wa = taps.axis[0].weight;
  const float* wb = taps.axis[1].weight;
  const float* wc = taps.axis[2].weight;
#if defined(REG_SAMPLING_SSE2)
  if (N == 4) {
    // Lane by lane the same single products in the same order.
    const __m128 factorsB = _mm_loadu_ps(wb);
    const __m128 factorsC = _mm_loadu_ps(wc);
    for (int a = 0; a < 4; ++a) {
      alignas(16) float weightAB[4];
      _mm_store_ps(weightAB, _mm_mul_ps(factorsB, _mm_set1_ps(wa[a])));
      for (int b = 0; b < 4; ++b)
        _mm_storeu_ps(weight + 16 * a + 4 * b, _mm_mul_ps(_mm_set1_ps(weightAB[b]), factorsC));
    }
    return;
  }
#endif
  for (int a = 0; a < N; ++a)
    for (int b = 0; b < N; ++b) {
      const float weightAB = wb[b] * wa[a];
      for (int c = 0; c < N; ++c)
        weight[(a * N + b) * N + c] = weightAB * wc[c];
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#define REG_UNROLL_WINDOW _Pragma("GCC unroll 16")
#else
#define REG_UNROLL_WINDOW
#endif

// Calls visit(t, level) for the N³ taps of a whole window from voxel
// `first`, t counting them in visit order; `rowStride` and `planeStride`
// are dim0 and dim0·dim1. The rows are unrolled, so that their addresses
// stay in registers; the first axis stays a loop, which keeps the code of a
// four-tap window small enough for the processor's decoded-code cache.
template <int N, typename Visit>
inline void forEachWindowTap(const std::uint8_t* first, std::int64_t rowStride,
                             std::int64_t planeStride, Visit&& visit)
{
  const std::uint8_t* row[N * N];
  for (int b = 0; b < N; ++b)
    for (int c = 0; c < N; ++c)
      row[b * N + c] = first + rowStride * b + planeStride * c;
  for (int a = 0; a < N; ++a) {
    REG_UNROLL_WINDOW
    for (int r = 0; r < N * N; ++r)
      visit(a * N * N + r, row[r][a]);
  }
}

// Whether the N³ taps of a whole window from voxel `first` all show one
// level; `rowStride` and `planeStride` are dim0 and dim0·dim1.
template <int N>
inline bool windowHasOneLevel(const std::uint8_t* first, std::int64_t rowStride,
                              std::int64_t planeStride)
{
  const std::uint8_t level = first[0];
  unsigned differ = 0;
  for (int b = 0; b < N; ++b)
    for (int c = 0; c < N; ++c) {
      const std::uint8_t* row = first + rowStride * b + planeStride * c;
      for (int a = 0; a < N; ++a)
        differ |= static_cast<unsigned>(row[a] ^ level);
    }
  return differ == 0;
}

// Calls run(std::integral_constant<int, N>) with N, the taps per axis of
// `window`, as a constant, so that whole-window loops unroll.
template <typename Run>
inline void withWindowTaps(TapWindow window, Run&& run)
{
  switch (window.taps()) {
    case 4:
      run(std::integral_constant<int, 4>());
      break;
    case 3:
      run(std::integral_constant<int, 3>());
      break;
    default:
      run(std::integral_constant<int, 2>());
      break;
  }
}

// Visits the taps of located sample taps inside the volume: first-axis
// offset outermost, third-axis innermost, each ascending. visit(voxelIndex, w)
// receives w = (kernelWeight(b − f1) · kernelWeight(a − f0)) · kernelWeight(c − f2),
// multiplied in single in exactly that order.
template <typename Visit>
inline void forEachLocatedTap(const SampleTaps& taps, const Grid& grid, TapWindow window,
                              Visit&& visit)
{
  const AxisTaps* axis = taps.axis;
  const std::int64_t plane = grid.plane();
  for (int a = axis[0].first; a <= axis[0].last; ++a) {
    const float weightA = axis[0].weight[a - window.first];
    const int x = axis[0].base + a;
    for (int b = axis[1].first; b <= axis[1].last; ++b) {
      const float weightAB = axis[1].weight[b - window.first] * weightA;
      const std::int64_t row = x + static_cast<std::int64_t>(grid.dim[0]) * (axis[1].base + b);
      for (int c = axis[2].first; c <= axis[2].last; ++c) {
        const float weight = weightAB * axis[2].weight[c - window.first];
        visit(row + plane * (axis[2].base + c), weight);
      }
    }
  }
}

// Visits the taps around sample point p inside the volume: first-axis offset
// outermost, third-axis innermost, each ascending; taps outside are skipped
// and their weight is lost. visit(voxelIndex, w) receives
// w = (kernelWeight(b − f1) · kernelWeight(a − f0)) · kernelWeight(c − f2),
// multiplied in single in exactly that order.
template <typename Visit>
inline void forEachTap(const float p[3], const Grid& grid, TapWindow window, const float* table,
                       Visit&& visit)
{
  SampleTaps taps;
  if (locateTaps(p, grid, window, table, taps))
    forEachLocatedTap(taps, grid, window, visit);
}
