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
  return {static_cast<int>(low > 0 ? low : 0), static_cast<int>(high < last ? high : last)};
}

}  // namespace

void accumulatePartialVolume(const SampleHistogramInput& input, const float* kernel,
                             TapWindow window, float* slices)
{
  const Grid& grid = input.grid;
  const std::uint8_t* image = input.image;
  const std::int64_t rows = input.rows;
  forEachSample(input, slices, [&](std::int64_t q, SampleVoxel at, float w, float* row) {
    const std::int64_t s = input.sampleVoxels[q] - 1;
    const float p[3] = {static_cast<float>(at.x) + input.displacement[0][s],
                        static_cast<float>(at.y) + input.displacement[1][s],
                        static_cast<float>(at.z) + input.displacement[2][s]};
    forEachTap(p, grid, window, kernel, [&](std::int64_t tap, float t) {
      float& bin = row[rows * image[tap]];
      bin = bin + t * w;
    });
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
  const float radius = search.radius;
  const std::int64_t rows = input.rows;
  forEachSample(input, slices, [&](std::int64_t, SampleVoxel at, float w, float* row) {
    const BoxRange bx = boxRange(at.x, search.halfWidth[0], grid.dim[0]);
    const BoxRange by = boxRange(at.y, search.halfWidth[1], grid.dim[1]);
    const BoxRange bz = boxRange(at.z, search.halfWidth[2], grid.dim[2]);
    const float sx = static_cast<float>(at.x);
    const float sy = static_cast<float>(at.y);
    const float sz = static_cast<float>(at.z);
    std::int64_t n = 0;
    float total = 0.0f;
    bool exactHit = false;
    for (int x = bx.first; x <= bx.last && !exactHit; ++x) {
      for (int y = by.first; y <= by.last && !exactHit; ++y) {
        for (int z = bz.first; z <= bz.last; ++z) {
          const std::int64_t v = grid.index(x, y, z);
          const float dx = (static_cast<float>(x) + input.displacement[0][v]) - sx;
          const float dy = (static_cast<float>(y) + input.displacement[1][v]) - sy;
          const float dz = (static_cast<float>(z) + input.displacement[2][v]) - sz;
          // The root of a single, taken in double and rounded back, is the
          // correctly rounded single root: sqrtf gives the same bits.
          const float d = std::sqrt((dy * dy + dx * dx) + dz * dz);
          if (d >= radius)
            continue;
          if (d == 0.0f) {
            // An exact hit drops what was gathered and ends the search.
            levels[0] = input.image[v];
            weights[0] = 1.0f;
            n = 1;
            total = 1.0f;
            exactHit = true;
            break;
          }
          weights[n] = shepardWeight(d, radius);
          levels[n] = input.image[v];
          ++n;
        }
      }
    }
    if (!exactHit)
      for (std::int64_t e = 0; e < n; ++e)
        total = total + weights[e];
    for (std::int64_t e = 0; e < n; ++e) {
      weights[e] = (w * weights[e]) / total;
      float& bin = row[rows * (levels[e] - search.imageLowest)];
      bin = bin + weights[e];
    }
  });
}
