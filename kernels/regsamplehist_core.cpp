#include "regsamplehist_core.h"

#include <cmath>

namespace {

// Calls sample(q, at, w, row) for every sample in set-major order (sets
// outer, samples inner: q = r + S·j ascending), `row` pointing at the
// sample's MODEL row of its set's slice, so that each bin's sum is formed in
// the host's order.
template <typename Sample>
void forEachSample(const SampleHistogramInput& input, float* slices, Sample&& sample)
{
  const std::int64_t sliceSize = static_cast<std::int64_t>(input.rows) * input.columns;
  for (int j = 0; j < input.sets; ++j) {
    float* slice = slices + sliceSize * j;
    const std::int64_t setStart = static_cast<std::int64_t>(input.samplesPerSet) * j;
    for (int r = 0; r < input.samplesPerSet; ++r) {
      const std::int64_t q = setStart + r;
      const std::int32_t k = input.sampleVoxels[q];
      const int m = input.model[k - 1] - input.modelLowest;
      sample(q, decodeSampleIndex(k, input.grid), input.sampleWeights[q], slice + m);
    }
  }
}

// One axis of the search box around coordinate c, clipped to 0..dim − 1;
// empty (first > last) for a negative half-width. Formed in 64 bits: the
// half-width may be anything the host's double truncates to.
struct BoxRange {
  int first;
  int last;
};

BoxRange boxRange(int c, int halfWidth, int dim)
{
  const std::int64_t low = static_cast<std::int64_t>(c) - halfWidth;
  const std::int64_t high = static_cast<std::int64_t>(c) + halfWidth;
  const std::int64_t last = static_cast<std::int64_t>(dim) - 1;
  const std::int64_t first = low > 0 ? low : 0;
  const std::int64_t end = high < last ? high : last;
  // Only a non-empty range is narrowed to int: its ends lie inside the grid.
  if (first > end)
    return {0, -1};
  return {static_cast<int>(first), static_cast<int>(end)};
}

// Samples are read in the host's order, which scatters them over the grid:
// a sample's own voxel data is requested this many samples ahead, and the
// IMAGE lines under its taps (which need its displacement) a few samples
// later, so that both arrive before the sample is spread.
constexpr std::int64_t voxelLookahead = 12;
constexpr std::int64_t tapLookahead = 4;

inline void prefetchSampleVoxel(const SampleHistogramInput& input, std::int64_t s)
{
  sampling_detail::prefetch(input.displacement[0] + s);
  sampling_detail::prefetch(input.displacement[1] + s);
  sampling_detail::prefetch(input.displacement[2] + s);
  sampling_detail::prefetch(input.model + s);
}

// The IMAGE lines under the taps of the sample at voxel s. Only a hint:
// near the border a line may be a neighbour's, and a sample moved far or by
// a value that is no number is left alone.
inline void prefetchTaps(const SampleHistogramInput& input, TapWindow window, std::int64_t voxels,
                         std::int64_t s)
{
  int shift[3];
  for (int k = 0; k < 3; ++k) {
    const float d = input.displacement[k][s];
    if (!(d > -4.0f && d < 4.0f))
      return;
    shift[k] = static_cast<int>(d + 4.0f) - 4;
  }
  const std::int64_t dim0 = input.grid.dim[0];
  const std::int64_t plane = input.grid.plane();
  const std::int64_t base = s + shift[0] + window.first + dim0 * shift[1] + plane * shift[2];
  for (int b = window.first; b <= window.last; ++b)
    for (int c = window.first; c <= window.last; ++c) {
      std::int64_t line = base + dim0 * b + plane * c;
      line = line < 0 ? 0 : (line < voxels ? line : voxels - 1);
      sampling_detail::prefetch(input.image + line);
    }
}

// Adds t·w, the product formed in single first, to the bin of `row` that a
// level selects.
template <bool keepNaNOrder>
inline void spreadTap(float* row, std::int64_t rows, std::uint8_t level, float t, float w)
{
  float& bin = row[rows * level];
  bin = sumInOrder<keepNaNOrder>(bin, t * w);
}

// Spreads one sample's weight w over its taps into its MODEL row.
template <int N, bool keepNaNOrder>
void spreadSample(const SampleHistogramInput& input, TapWindow window, const SampleTaps& taps,
                  float w, float* row)
{
  const Grid& grid = input.grid;
  const std::uint8_t* image = input.image;
  const std::int64_t rows = input.rows;
  if (!taps.whole) {
    forEachLocatedTap(taps, grid, window, [&](std::int64_t tap, float t) {
      spreadTap<keepNaNOrder>(row, rows, image[tap], t, w);
    });
    return;
  }
  const std::uint8_t* first = image + firstTapIndex(taps, grid, window);
  const std::int64_t rowStride = grid.dim[0];
  const std::int64_t planeStride = grid.plane();
  float weight[N * N * N];
  windowWeights<N>(taps, weight);
  // Windows of one level are common only when they are small.
  if (N == 2 && windowHasOneLevel<N>(first, rowStride, planeStride)) {
    // One bin for the whole window: its sum stays in a register, the same
    // additions in the same order without a store and reload between them.
    float& bin = row[rows * first[0]];
    float sum = bin;
    for (int t = 0; t < N * N * N; ++t)
      sum = sumInOrder<keepNaNOrder>(sum, weight[t] * w);
    bin = sum;
    return;
  }
  forEachWindowTap<N>(first, rowStride, planeStride, [&](int t, std::uint8_t level) {
    spreadTap<keepNaNOrder>(row, rows, level, weight[t], w);
  });
}

template <int N>
void spreadPartialVolume(const SampleHistogramInput& input, const float* kernel, TapWindow window,
                         float* slices)
{
  const Grid& grid = input.grid;
  const std::int64_t samples = static_cast<std::int64_t>(input.samplesPerSet) * input.sets;
  const std::int64_t voxels = static_cast<std::int64_t>(grid.plane()) * grid.dim[2];
  const float largest = 3.40282347e38f;
  forEachSample(input, slices, [&](std::int64_t q, SampleVoxel at, float w, float* row) {
    if (q + voxelLookahead < samples)
      prefetchSampleVoxel(input, input.sampleVoxels[q + voxelLookahead] - 1);
    if (q + tapLookahead < samples)
      prefetchTaps(input, window, voxels, input.sampleVoxels[q + tapLookahead] - 1);
    const std::int64_t s = input.sampleVoxels[q] - 1;
    const float p[3] = {static_cast<float>(at.x) + input.displacement[0][s],
                        static_cast<float>(at.y) + input.displacement[1][s],
                        static_cast<float>(at.z) + input.displacement[2][s]};
    SampleTaps taps;
    if (!locateTaps<N>(p, grid, kernel, taps))
      return;
    // A finite sample weight times a weight that is a number is a number.
    if (w >= -largest && w <= largest && taps.weightsAreNumbers)
      spreadSample<N, false>(input, window, taps, w, row);
    else
      spreadSample<N, true>(input, window, taps, w, row);
  });
}

}  // namespace

void accumulatePartialVolume(const SampleHistogramInput& input, const float* kernel,
                             TapWindow window, float* slices)
{
  withWindowTaps(window, [&](auto taps) {
    spreadPartialVolume<decltype(taps)::value>(input, kernel, window, slices);
  });
}

std::int64_t shepardEntriesNeeded(const Grid& grid, const int halfWidth[3])
{
  std::int64_t entries = 1;
  for (int k = 0; k < 3; ++k) {
    if (halfWidth[k] < 0 || grid.dim[k] <= 0)
      return 0;
    const std::int64_t span = 2 * static_cast<std::int64_t>(halfWidth[k]) + 1;
    entries *= span < grid.dim[k] ? span : grid.dim[k];
  }
  return entries;
}

void accumulateShepard(const SampleHistogramInput& input, const ShepardSearch& search,
                       float* weights, std::int32_t* levels, float* slices)
{
  const Grid& grid = input.grid;
  const float* xd = input.displacement[0];
  const float* yd = input.displacement[1];
  const float* zd = input.displacement[2];
  const std::uint8_t* image = input.image;
  const float radius = search.radius;
  const std::int64_t rows = input.rows;
  forEachSample(input, slices, [&](std::int64_t, SampleVoxel at, float w, float* row) {
    const BoxRange bx = boxRange(at.x, search.halfWidth[0], grid.dim[0]);
    const BoxRange by = boxRange(at.y, search.halfWidth[1], grid.dim[1]);
    const BoxRange bz = boxRange(at.z, search.halfWidth[2], grid.dim[2]);
    const float sx = static_cast<float>(at.x);
    const float sy = static_cast<float>(at.y);
    const float sz = static_cast<float>(at.z);
    // First the distance and level of every voxel of the box, in visit
    // order, none of them tested yet: testing each distance as it is formed
    // puts a branch that the processor mispredicts at every other voxel
    // behind a load, an addition chain and a root, and the loads of the
    // following voxels wait for it. Untested, the voxels overlap.
    std::int64_t visited = 0;
    for (int x = bx.first; x <= bx.last; ++x)
      for (int y = by.first; y <= by.last; ++y)
        for (int z = bz.first; z <= bz.last; ++z) {
          const std::int64_t v = grid.index(x, y, z);
          const float dx = (static_cast<float>(x) + xd[v]) - sx;
          const float dy = (static_cast<float>(y) + yd[v]) - sy;
          const float dz = (static_cast<float>(z) + zd[v]) - sz;
          // The root of a single, taken in double and rounded back, is the
          // correctly rounded single root: sqrtf gives the same bits.
          weights[visited] = std::sqrt((dy * dy + dx * dx) + dz * dz);
          levels[visited] = image[v];
          ++visited;
        }
    // Then the voxels in visit order, the gathered entries compacted in
    // place: entry n is written only once entry e >= n has been read.
    std::int64_t n = 0;
    float total = 0.0f;
    bool exactHit = false;
    for (std::int64_t e = 0; e < visited; ++e) {
      const float d = weights[e];
      const std::int32_t level = levels[e];
      // A NaN distance fails d >= R and is gathered.
      const bool gathered = !(d >= radius);
      if (gathered && d == 0.0f) {
        // An exact hit drops what was gathered and ends the search.
        levels[0] = level;
        weights[0] = 1.0f;
        n = 1;
        total = 1.0f;
        exactHit = true;
        break;
      }
      // Written whether gathered or not, and kept only by being counted.
      weights[n] = shepardWeight(d, radius);
      levels[n] = level;
      n += gathered ? 1 : 0;
    }
    if (!exactHit)
      for (std::int64_t e = 0; e < n; ++e)
        total = total + weights[e];
    for (std::int64_t e = 0; e < n; ++e) {
      weights[e] = (w * weights[e]) / total;
      // A sample weight or a distance that is no number makes the entry a
      // NaN, and a bin may hold one already: it keeps its own, as in
      // partial-volume spreading.
      float& bin = row[rows * (levels[e] - search.imageLowest)];
      bin = sumInOrder<true>(bin, weights[e]);
    }
  });
}
