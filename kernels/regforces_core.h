// Force field: per voxel, the central differences of interpolated costs
// along each axis, scaled to length |g|.
#pragma once

#include <cstdint>

#include "sampling.h"

// One cost table: element (row, column) at row + rows·column.
struct CostTableView {
  const float* costs;
  int rows;
};

// The values of one call, passed to the metric terms as one read-only
// context instead of living at file scope.
struct ForceFieldInput {
  Grid grid;
  const std::uint8_t* reference;  // levels: sampled by forward terms, probed by reverse terms
  const std::uint8_t* floating;   // levels: probed by forward terms, sampled by reverse terms
  const float* displacement[3];   // XD, YD, ZD
  const float* kernel;            // SPLY_GET
  CostTableView forward;          // METRICSPACE: rows reference levels, columns floating
  CostTableView reverse;          // METRICSPACE_REV: rows floating levels, columns reference
  TapWindow window;
  int step[3];   // xstep
  float length;  // g
};

// The voxel at which a metric term takes its level and displacement.
struct Probe {
  const ForceFieldInput& call;
  int voxel[3];
};

// −Σ w·C over the taps of the reference image around probe voxel + offset
// moved by the displacement at the probe voxel; C from METRICSPACE at (tap
// level, floating level at the probe). 0 when that floating level is 0.
// The offset is ±2·xstep on one axis, which overflows an int on an axis
// longer than 2^30, so it and the moved voxel are formed in 64 bits.
float forwardMetricTerm(const Probe& probe, const std::int64_t probeOffset[3]);

// As forwardMetricTerm with the roles of the images swapped, the
// displacement subtracted and the costs from METRICSPACE_REV.
float reverseMetricTerm(const Probe& probe, const std::int64_t probeOffset[3]);

// Writes the force of every voxel into fx, fy, fz (d0·d1·d2 elements each).
// Every non-zero level must index inside both cost tables.
void computeForceField(const ForceFieldInput& input, float* fx, float* fy, float* fz);
