#include "regpairhist_core.h"

void accumulatePairHistogram(const PairHistogramInput& input, float* histogram)
{
  const Grid& grid = input.grid;
  const std::uint8_t* reference = input.reference;
  // Voxels run x outermost and z innermost; each bin's sum is formed in that
  // order, tap by tap, so the order is part of the result.
  for (int x = 0; x < grid.dim[0]; ++x) {
    for (int y = 0; y < grid.dim[1]; ++y) {
      for (int z = 0; z < grid.dim[2]; ++z) {
        const std::int64_t v = grid.index(x, y, z);
        const std::uint8_t floatingLevel = input.floating[v];
        if (floatingLevel == 0)
          continue;
        const float p[3] = {static_cast<float>(x) + input.displacement[0][v],
                            static_cast<float>(y) + input.displacement[1][v],
                            static_cast<float>(z) + input.displacement[2][v]};
        float* column = histogram + static_cast<std::int64_t>(input.rows) * floatingLevel;
        forEachTap(p, grid, input.window, input.kernel, [&](std::int64_t tap, float weight) {
          const std::uint8_t referenceLevel = reference[tap];
          if (referenceLevel != 0)
            column[referenceLevel] = weight + column[referenceLevel];
        });
      }
    }
  }
}
