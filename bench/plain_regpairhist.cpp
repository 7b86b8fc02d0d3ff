/*
 * Builds the joint level histogram plainly. Each voxel with a non-zero floating level is moved by
 * its displacement. Every in-grid reference tap of non-zero level then adds its kernel weight to
 * bin reference level + rows × floating level.
 */
#include "plain_kernels.h"
#include "plain_sampling.h"

void plainPairHistogram(const PairHistogramInput& input, float* histogram)
{
  plainForEachVoxel(input.grid, [&](int x, int y, int z, std::int64_t v) {
    const int floatingLevel = input.floating[v];
    if (floatingLevel == 0)
      return;
    const auto p = displacedPosition(input.displacement, x, y, z, v);
    plainForEachTap(
        p.data(), input.grid, input.window, input.kernel,
        [&](std::int64_t tap) { return input.reference[tap] != 0; },
        [&](std::int64_t tap, float w) {
          float& bin = histogram[input.reference[tap] + input.rows * floatingLevel];
          bin = w + bin;
        });
  });
}
