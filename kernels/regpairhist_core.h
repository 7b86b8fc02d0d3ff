// Joint histogram of the image pair under the displacement field, by
// partial-volume spreading.
#pragma once

#include <cstdint>

#include "sampling.h"

struct PairHistogramInput {
  Grid grid;
  const std::uint8_t* reference;  // levels sampled at the taps: the rows
  const std::uint8_t* floating;   // levels read at every voxel: the columns
  const float* displacement[3];   // XD, YD, ZD
  const float* kernel;            // SPLY_SET
  TapWindow window;
  int rows;  // reference level count: the column stride of the histogram
};

// Adds every voxel's weight into `histogram` (rows × floating level count,
// zero on entry). Levels 0 are skipped on both sides; every non-zero level
// must index inside the histogram.
void accumulatePairHistogram(const PairHistogramInput& input, float* histogram);
