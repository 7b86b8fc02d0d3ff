#include "regpairhist_core.h"

namespace {

// A tap of reference level 0 is skipped; any other adds its weight to the
// bin of its level in the floating level's column.
template <bool keepNaNOrder>
inline void addTap(float* column, std::uint8_t referenceLevel, float weight)
{
  if (referenceLevel != 0)
    column[referenceLevel] = sumInOrder<keepNaNOrder>(weight, column[referenceLevel]);
}

// Spreads one voxel's weight over its taps into the floating level's column.
template <int N, bool keepNaNOrder>
void spreadVoxel(const PairHistogramInput& input, const SampleTaps& taps, float* column)
{
  const Grid& grid = input.grid;
  const std::uint8_t* reference = input.reference;
  if (!taps.whole) {
    forEachLocatedTap(taps, grid, input.window, [&](std::int64_t tap, float weight) {
      addTap<keepNaNOrder>(column, reference[tap], weight);
    });
    return;
  }
  const std::uint8_t* first = reference + firstTapIndex(taps, grid, input.window);
  const std::int64_t rowStride = grid.dim[0];
  const std::int64_t planeStride = grid.plane();
  float weight[N * N * N];
  windowWeights<N>(taps, weight);
  if (N == 4 && !keepNaNOrder) {
    // Row 0 takes the weights of the taps of level 0 too, without a branch
    // per tap, and is cleared after the window: no other bin sees them, and
    // row 0 holds +0 as before (it is +0 on entry). Measured, this pays for
    // a four-tap window only.
    forEachWindowTap<N>(first, rowStride, planeStride, [&](int t, std::uint8_t level) {
      column[level] = weight[t] + column[level];
    });
    column[0] = 0.0f;
    return;
  }
  forEachWindowTap<N>(first, rowStride, planeStride, [&](int t, std::uint8_t level) {
    addTap<keepNaNOrder>(column, level, weight[t]);
  });
}

// Consecutive voxels in visiting order lie a plane apart, a stride the
// hardware prefetchers do not follow, and the displacement components of a
// 128³ grid outgrow the core's own cache: each voxel would wait for its
// three components and its floating level. Asking for them this many voxels
// ahead hides that wait (measured at order 2: 4 beats 2, 8 and 16; orders
// 1 and 3 run alike at 2 and 4).
constexpr int prefetchVoxelsAhead = 4;

void prefetchVoxel(const PairHistogramInput& input, std::int64_t v)
{
  for (const float* component : input.displacement)
    sampling_detail::prefetch(component + v);
  sampling_detail::prefetch(input.floating + v);
}

template <int N>
void accumulate(const PairHistogramInput& input, float* histogram)
{
  const Grid& grid = input.grid;
  // Voxels run x outermost and z innermost; each bin's sum is formed in that
  // order, tap by tap, so the order is part of the result.
  const std::int64_t ahead = prefetchVoxelsAhead * grid.plane();
  for (int x = 0; x < grid.dim[0]; ++x) {
    for (int y = 0; y < grid.dim[1]; ++y) {
      for (int z = 0; z < grid.dim[2]; ++z) {
        const std::int64_t v = grid.index(x, y, z);
        if (z < grid.dim[2] - prefetchVoxelsAhead)
          prefetchVoxel(input, v + ahead);
        const std::uint8_t floatingLevel = input.floating[v];
        if (floatingLevel == 0)
          continue;
        const float p[3] = {static_cast<float>(x) + input.displacement[0][v],
                            static_cast<float>(y) + input.displacement[1][v],
                            static_cast<float>(z) + input.displacement[2][v]};
        SampleTaps taps;
        if (!locateTaps<N>(p, grid, input.kernel, taps))
          continue;
        float* column = histogram + static_cast<std::int64_t>(input.rows) * floatingLevel;
        if (taps.weightsAreNumbers)
          spreadVoxel<N, false>(input, taps, column);
        else
          spreadVoxel<N, true>(input, taps, column);
      }
    }
  }
}

}  // namespace

void accumulatePairHistogram(const PairHistogramInput& input, float* histogram)
{
  withWindowTaps(input.window,
                 [&](auto taps) { accumulate<decltype(taps)::value>(input, histogram); });
}
