// One joint histogram per set of sample voxels: rows are MODEL levels at the
// sample voxel, columns the levels that IMAGE, moved by the displacement
// field, shows there. Two ways of reading the moved image: partial-volume
// spreading at the sample's own displaced position, or Shepard sampling of
// the displaced neighbours in a search box.
#pragma once

#include <cstdint>

#include "sampling.h"

struct SampleHistogramInput {
  Grid grid;
  const std::uint8_t* image;         // IMAGE levels: the columns
  const std::uint8_t* model;         // MODEL levels at the sample voxels: the rows
  const float* displacement[3];      // XD, YD, ZD
  const std::int32_t* sampleVoxels;  // Shoots_x: 1-based linear voxel indices
  const float* sampleWeights;        // Shoots_i: sample r of set j at r + S·j
  int samplesPerSet;                 // S
  int sets;                          // N
  int modelLowest;                   // calib[0] of MODEL, taken off the row
  int rows;                          // nM
  int columns;                       // nI
};

struct SampleVoxel {
  int x, y, z;
};

// 1-based linear index k (1..dim0·dim1·dim2) to voxel coordinates, in int
// arithmetic as the host's index is decoded.
inline SampleVoxel decodeSampleIndex(std::int32_t k, const Grid& grid)
{
  const int dim0 = grid.dim[0];
  const int dim1 = grid.dim[1];
  int rest = k - 1;
  const int z = rest / (dim0 * dim1);
  rest -= z * dim1 * dim0;
  const int y = rest / dim0;
  return {rest - y * dim0, y, z};
}

// Partial-volume spreading: each sample's weight is spread over the taps
// around its displaced position, no level skipped. `slices` holds
// rows × columns × sets zeros on entry. Every sample voxel must lie on the
// grid and every raw IMAGE level and every MODEL row must index the slice.
void accumulatePartialVolume(const SampleHistogramInput& input, const float* kernel,
                             TapWindow window, float* slices);

struct ShepardSearch {
  int halfWidth[3];  // mt: the search box reaches x − mt0 .. x + mt0 and so on
  float radius;      // R
  int imageLowest;   // calib[0] of IMAGE, taken off the column
};

// The most entries that one sample can gather: the voxels of the largest
// search box clipped to the grid.
std::int64_t shepardEntriesNeeded(const Grid& grid, const int halfWidth[3]);

// Modified Shepard weight ((R − d)/(d·R))², in single.
inline float shepardWeight(float d, float radius)
{
  const float q = (radius - d) / (d * radius);
  return q * q;
}

// Shepard sampling. `weights` and `levels` are work buffers of at least
// shepardEntriesNeeded entries. Every IMAGE level less `imageLowest` must
// index a column.
void accumulateShepard(const SampleHistogramInput& input, const ShepardSearch& search,
                       float* weights, std::int32_t* levels, float* slices);
