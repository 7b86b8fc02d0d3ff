#include "plain_kernels.h"
#include "plain_sampling.h"

void plainPairHistogram(const PairHistogramInput& input, float* histogram)
{
  plainForEachVoxel(input.grid, [&](int x, int y, int z, std::int64_t v) {
    const int floatingLevel = input.floating[v];
    if (floatingLevel == 0)
      return;
    const float p[3] = {static_cast<float>(x) + input.displacement[0][v],
                        static_cast<float>(y) + input.displacement[1][v],
                        static_cast<float>(z) + input.displacement[2][v]};
    plainForEachTap(
        p, input.grid, input.window, input.kernel,
        [&](std::int64_t tap) { return input.reference[tap] != 0; },
        [&](std::int64_t tap, float w) {
          float& bin = histogram[input.reference[tap] + input.rows * floatingLevel];
          bin = w + bin;
        });
  });
}
