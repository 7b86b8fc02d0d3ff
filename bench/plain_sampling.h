// The tap loop of the sampling rule written as plainly as it reads: the
// library floor in double per axis, every tap tested against the volume's
// bounds, the caller's level test as a branch and three table reads per
// weight. The yardstick that the plug-ins' sampling is timed against; it
// is never linked into a plug-in.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "sampling.h"

// Calls visit(voxelIndex, w) for every tap inside the volume whose voxel
// passes accept(voxelIndex), a (first axis) outermost and c innermost. The
// sample point must be finite and its floor within the int range, as every
// benchmark input is.
template <typename Accept, typename Visit>
void plainForEachTap(const float p[3], const Grid& grid, TapWindow window, const float* table,
                     Accept&& accept, Visit&& visit)
{
  int base[3];
  float fraction[3];
  for (int k = 0; k < 3; ++k) {
    base[k] = static_cast<int>(std::floor(static_cast<double>(p[k])));
    fraction[k] = p[k] - static_cast<float>(base[k]);
  }
  for (int a = window.first; a <= window.last; ++a)
    for (int b = window.first; b <= window.last; ++b)
      for (int c = window.first; c <= window.last; ++c) {
        const int x = base[0] + a, y = base[1] + b, z = base[2] + c;
        if (x < 0 || x >= grid.dim[0] || y < 0 || y >= grid.dim[1] || z < 0 || z >= grid.dim[2])
          continue;
        const std::int64_t voxel = grid.index(x, y, z);
        if (!accept(voxel))
          continue;
        const float w = kernelWeight(table, static_cast<float>(b) - fraction[1]) *
                        kernelWeight(table, static_cast<float>(a) - fraction[0]) *
                        kernelWeight(table, static_cast<float>(c) - fraction[2]);
        visit(voxel, w);
      }
}

// Voxel (x, y, z) at index v moved by the displacement stored there: each
// coordinate converted to single, then one single addition.
inline std::array<float, 3> displacedPosition(const float* const displacement[3], int x, int y,
                                              int z, std::int64_t v)
{
  return {static_cast<float>(x) + displacement[0][v], static_cast<float>(y) + displacement[1][v],
          static_cast<float>(z) + displacement[2][v]};
}

// Every voxel of the grid in the volume order: x outermost, z innermost.
template <typename Visit>
void plainForEachVoxel(const Grid& grid, Visit&& visit)
{
  for (int x = 0; x < grid.dim[0]; ++x)
    for (int y = 0; y < grid.dim[1]; ++y)
      for (int z = 0; z < grid.dim[2]; ++z)
        visit(x, y, z, grid.index(x, y, z));
}
