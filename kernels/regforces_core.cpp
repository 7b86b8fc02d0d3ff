#include "regforces_core.h"

#include <cmath>
#include <cstring>

namespace {

enum class Direction { Forward, Reverse };

// Bit masks by grey level: all ones for a level other than 0, none for 0.
struct LevelMasks {
  std::uint32_t mask[256];

  constexpr LevelMasks() : mask()
  {
    for (int level = 1; level < 256; ++level)
      mask[level] = ~0u;
  }
};
constexpr LevelMasks levelMasks;

// `product` for a tap of level other than 0, else +0, chosen by a bit mask
// rather than a branch: a tap of level 0 is skipped, and sum − (+0) is sum
// for every sum, so the sum is the one that skipping gives, while a level-0 tap
// costs no mispredicted branch. The product of a skipped tap (which may be
// NaN) is never used; its table read stays inside the table (row 0 of the
// probe level's column).
inline float productAtLevel(std::uint8_t level, float product)
{
  std::uint32_t bits;
  std::memcpy(&bits, &product, sizeof bits);
  bits &= levelMasks.mask[level];
  std::memcpy(&product, &bits, sizeof bits);
  return product;
}

// One metric term: the level at the probe voxel selects the cost column;
// the taps around the moved sample point select the row.
template <Direction direction>
float metricTerm(const Probe& probe, const int probeOffset[3])
{
  const ForceFieldInput& call = probe.call;
  const bool forward = direction == Direction::Forward;
  const std::uint8_t* probed = forward ? call.floating : call.reference;
  const std::uint8_t* sampled = forward ? call.reference : call.floating;
  const CostTableView& table = forward ? call.forward : call.reverse;

  const std::int64_t j = call.grid.index(probe.voxel[0], probe.voxel[1], probe.voxel[2]);
  const std::uint8_t probeLevel = probed[j];
  // Row 0 is read for every tap of level 0: a table without rows is only
  // allowed when every sampled level is 0, and the sum is then 0.
  if (probeLevel == 0 || table.rows == 0)
    return 0.0f;
  float q[3];
  for (int k = 0; k < 3; ++k) {
    const float start = static_cast<float>(probe.voxel[k] + probeOffset[k]);
    q[k] = forward ? start + call.displacement[k][j] : start - call.displacement[k][j];
  }
  const float* column = table.costs + static_cast<std::int64_t>(table.rows) * probeLevel;
  float sum = 0.0f;
  forEachTap(q, call.grid, call.window, call.kernel, [&](std::int64_t tap, float weight) {
    const std::uint8_t level = sampled[tap];
    sum = sum - productAtLevel(level, weight * column[level]);
  });
  return sum;
}

bool insideVolume(const Grid& grid, const std::int64_t voxel[3])
{
  for (int k = 0; k < 3; ++k)
    if (voxel[k] < 0 || voxel[k] >= grid.dim[k])
      return false;
  return true;
}

}  // namespace

float forwardMetricTerm(const Probe& probe, const int probeOffset[3])
{
  return metricTerm<Direction::Forward>(probe, probeOffset);
}

float reverseMetricTerm(const Probe& probe, const int probeOffset[3])
{
  return metricTerm<Direction::Reverse>(probe, probeOffset);
}

void computeForceField(const ForceFieldInput& input, float* fx, float* fy, float* fz)
{
  const Grid& grid = input.grid;
  // Each voxel's force depends on the inputs alone, so the voxels are
  // visited in memory order (x innermost) rather than x outermost
  // order: neighbouring voxels then share their taps' cache lines.
  for (int z = 0; z < grid.dim[2]; ++z) {
    for (int y = 0; y < grid.dim[1]; ++y) {
      for (int x = 0; x < grid.dim[0]; ++x) {
        const std::int64_t i = grid.index(x, y, z);
        if (input.reference[i] == 0 && input.floating[i] == 0) {
          fx[i] = 0.0f;
          fy[i] = 0.0f;
          fz[i] = 0.0f;
          continue;
        }
        const int v[3] = {x, y, z};
        float forwardDifference[3] = {0.0f, 0.0f, 0.0f};
        float reverseDifference[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
          const int s = input.step[k];
          if (s == 0)
            continue;
          // In 64 bits: a huge step must end the loop, not overflow.
          std::int64_t probeVoxel[3] = {v[0], v[1], v[2]};
          probeVoxel[k] = static_cast<std::int64_t>(v[k]) + s;
          if (!insideVolume(grid, probeVoxel))
            break;
          // Inside the volume |s| < dim, so ±2s and the probe fit an int.
          Probe probe{input, {v[0], v[1], v[2]}};
          int probeOffset[3] = {0, 0, 0};
          probe.voxel[k] = v[k] + s;
          probeOffset[k] = -2 * s;
          const float A1 = forwardMetricTerm(probe, probeOffset);
          const float B1 = reverseMetricTerm(probe, probeOffset);
          probeVoxel[k] = static_cast<std::int64_t>(v[k]) - s;
          if (!insideVolume(grid, probeVoxel))
            break;
          probe.voxel[k] = v[k] - s;
          probeOffset[k] = 2 * s;
          forwardDifference[k] = A1 - forwardMetricTerm(probe, probeOffset);
          reverseDifference[k] = B1 - reverseMetricTerm(probe, probeOffset);
        }
        float G[3];
        for (int k = 0; k < 3; ++k)
          G[k] = forwardDifference[k] - reverseDifference[k];
        float U[3] = {0.0f, 0.0f, 0.0f};
        if (!(G[0] == 0.0f && G[1] == 0.0f && G[2] == 0.0f)) {
          const float squares = (G[1] * G[1] + G[0] * G[0]) + G[2] * G[2];
          const float norm = static_cast<float>(std::sqrt(static_cast<double>(squares)));
          for (int k = 0; k < 3; ++k)
            U[k] = G[k] / norm;
        }
        fx[i] = U[0] * input.length;
        fy[i] = U[1] * input.length;
        fz[i] = U[2] * input.length;
      }
    }
  }
}
