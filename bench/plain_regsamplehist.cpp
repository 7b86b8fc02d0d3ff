/*
 * Fills one rows × columns slice per sample set. Each sample index is decoded to a voxel and moved
 * by that voxel's displacement. Every in-grid tap, with no level test, adds kernel weight × sample
 * weight to bin (model level − lowest) + rows × image level at the tap, in the slice of the
 * sample's set. The samples of set s start at s × samplesPerSet.
 */
#include "plain_kernels.h"
#include "plain_sampling.h"

void plainPartialVolume(const SampleHistogramInput& input, const float* kernel, TapWindow window,
                        float* slices)
{
  const std::int64_t slice = static_cast<std::int64_t>(input.rows) * input.columns;
  for (int set = 0; set < input.sets; ++set)
    for (int r = 0; r < input.samplesPerSet; ++r) {
      const std::int64_t q = r + static_cast<std::int64_t>(input.samplesPerSet) * set;
      const SampleVoxel at = decodeSampleIndex(input.sampleVoxels[q], input.grid);
      const float sampleWeight = input.sampleWeights[q];
      const std::int64_t s = input.grid.index(at.x, at.y, at.z);
      const int row = input.model[s] - input.modelLowest;
      const auto p = displacedPosition(input.displacement, at.x, at.y, at.z, s);
      plainForEachTap(
          p.data(), input.grid, window, kernel, [](std::int64_t) { return true; },
          [&](std::int64_t tap, float w) {
            float& bin = slices[row + static_cast<std::int64_t>(input.rows) * input.image[tap] +
                                slice * set];
            bin = bin + w * sampleWeight;
          });
    }
}
