/*
 * Computes the force field plainly. For each voxel with a non-zero level in either image, it takes
 * a central difference along each axis of two metric terms. In the forward term the level is read
 * at a probe voxel of the floating image, the taps read the reference and the displacement is
 * added. The reverse term swaps the images and subtracts the displacement. The difference of the
 * two gradients is scaled to unit length and multiplied by the input's length. Voxels with both
 * levels 0, or with an all-zero gradient, get a zero force.
 */
#include <cmath>

#include "plain_kernels.h"
#include "plain_sampling.h"

namespace {

// One metric term: the level is taken at the probe voxel in one image, the
// taps read the other, and the displacement is added (forward) or
// subtracted (reverse).
struct TermRoles {
  const std::uint8_t* probeLevels;
  const std::uint8_t* tapLevels;
  CostTableView costs;
  bool subtractDisplacement;
};

// Sums −w · cost over the taps around probe + offset ± the displacement stored at the probe voxel,
// skipping taps of level 0. The cost is read at tap level + rows × probe level, and a probe of
// level 0 gives 0.
float metricTerm(const ForceFieldInput& in, const TermRoles& roles, const int probe[3],
                 const int offset[3])
{
  const std::int64_t j = in.grid.index(probe[0], probe[1], probe[2]);
  const int level = roles.probeLevels[j];
  if (level == 0)
    return 0.0f;
  float q[3];
  for (int k = 0; k < 3; ++k) {
    const float moved = static_cast<float>(probe[k] + offset[k]);
    q[k] =
        roles.subtractDisplacement ? moved - in.displacement[k][j] : moved + in.displacement[k][j];
  }
  float sum = 0.0f;
  plainForEachTap(
      q, in.grid, in.window, in.kernel, [&](std::int64_t tap) { return roles.tapLevels[tap] != 0; },
      [&](std::int64_t tap, float w) {
        const float cost = roles.costs.costs[roles.tapLevels[tap] + roles.costs.rows * level];
        sum = sum - w * cost;
      });
  return sum;
}

bool outside(const Grid& grid, const int voxel[3])
{
  for (int k = 0; k < 3; ++k)
    if (voxel[k] < 0 || voxel[k] >= grid.dim[k])
      return true;
  return false;
}

}  // namespace

void plainForceField(const ForceFieldInput& in, float* fx, float* fy, float* fz)
{
  const TermRoles forward{in.floating, in.reference, in.forward, false};
  const TermRoles reverse{in.reference, in.floating, in.reverse, true};
  plainForEachVoxel(in.grid, [&](int x, int y, int z, std::int64_t i) {
    if (in.reference[i] == 0 && in.floating[i] == 0) {
      fx[i] = 0.0f;
      fy[i] = 0.0f;
      fz[i] = 0.0f;
      return;
    }
    const int voxel[3] = {x, y, z};
    float forwardDifference[3] = {0.0f, 0.0f, 0.0f};
    float reverseDifference[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
      const int s = in.step[k];
      if (s == 0)
        continue;
      int probe[3] = {x, y, z};
      int offset[3] = {0, 0, 0};
      probe[k] = voxel[k] + s;
      // The offset moves the sample point back across the centre voxel: with step 1, the probe at
      // x + 1 is sampled at x − 1 plus its displacement, and the probe at x − 1 is sampled at x +
      // 1.
      offset[k] = -2 * s;
      // A probe off the grid ends the axis loop, so this axis and every later one keep a zero
      // difference.
      if (outside(in.grid, probe))
        break;
      const float a1 = metricTerm(in, forward, probe, offset);
      const float b1 = metricTerm(in, reverse, probe, offset);
      probe[k] = voxel[k] - s;
      offset[k] = 2 * s;
      if (outside(in.grid, probe))
        break;
      forwardDifference[k] = a1 - metricTerm(in, forward, probe, offset);
      reverseDifference[k] = b1 - metricTerm(in, reverse, probe, offset);
    }
    float g[3];
    for (int k = 0; k < 3; ++k)
      g[k] = forwardDifference[k] - reverseDifference[k];
    float unit[3] = {0.0f, 0.0f, 0.0f};
    if (!(g[0] == 0.0f && g[1] == 0.0f && g[2] == 0.0f)) {
      // The order of the sums fixes the rounding, which the bit-for-bit comparison with the
      // computation depends on.
      const float squaredLength = (g[1] * g[1] + g[0] * g[0]) + g[2] * g[2];
      // The root is taken in double and rounded back to single.
      const float length = static_cast<float>(std::sqrt(static_cast<double>(squaredLength)));
      for (int k = 0; k < 3; ++k)
        unit[k] = g[k] / length;
    }
    fx[i] = unit[0] * in.length;
    fy[i] = unit[1] * in.length;
    fz[i] = unit[2] * in.length;
  });
}
