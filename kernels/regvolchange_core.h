// Jacobian determinant of the mapping x ↦ x + D(x) at every voxel, from the
// nine partial derivatives of the displacement components.
#pragma once

#include <cstdint>

// Derivative volumes in the order XDdx, XDdy, XDdz, YDdx, YDdy, YDdz, ZDdx,
// ZDdy, ZDdz, each holding at least `voxels` elements on one grid.
struct DisplacementGradient {
  const float* derivative[9];
};

// Writes the determinant of voxel v to J[v] for every v below `voxels`.
void jacobianDeterminant(const DisplacementGradient& gradient, std::int64_t voxels, float* J);
