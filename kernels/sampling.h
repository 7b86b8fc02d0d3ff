// Volumes and tabulated-kernel sampling shared by the plug-ins that sample.
// Host-free: plain pointers and sizes, so the kernels can be unit-tested and
// benchmarked without the host.
#pragma once

#include <cstdint>

// Voxel (x, y, z) lies at x + dim0·y + dim0·dim1·z; dim0·dim1 is an int
// product, the index itself is formed in 64 bits.
struct Grid {
  int dim[3];

  std::int64_t plane() const { return static_cast<std::int64_t>(dim[0] * dim[1]); }
  std::int64_t index(int x, int y, int z) const
  {
    return x + static_cast<std::int64_t>(dim[0] * y) + plane() * z;
  }
};

// The kernel sampled at step 0.001 on [-2, 2]: entry 2000 is the kernel at 0.
// t·1000 and the addition of 2000 are each rounded to single, then the sum
// is truncated: this fixes which entry a tap reads.
inline float kernelWeight(const float* table, float t)
{
  const float scaled = t * 1000.0f;
  const float shifted = scaled + 2000.0f;
  return table[static_cast<int>(shifted)];
}

// Tap offsets, the same on every axis, by interpolation order.
struct TapWindow {
  int first;
  int last;

  explicit TapWindow(int order) : first(order == 3 || order == 2 ? -1 : 0), last(order == 3 ? 2 : 1)
  {
  }

  // Entries of the kernel table that the taps can reach: up to t = last.
  int tableEntriesNeeded() const { return 2001 + 1000 * last; }
};

namespace sampling_detail {

constexpr int maxTaps = 4;

// One axis of a sample point: the taps that fall inside the volume and
// their kernel factors, formed once per sample point.
struct AxisTaps {
  int base;   // floor of the coordinate
  int first;  // first and last offset inside the volume
  int last;
  float weight[maxTaps];  // by offset − window.first
};

// False when no tap of this axis lies inside the volume, which also covers
// a coordinate that is not a number or whose floor is far outside.
inline bool axisTaps(float p, int dim, TapWindow window, const float* table, AxisTaps& axis)
{
  // Offsets lie in -1..2, so only a floor in -2..dim can reach a voxel; the
  // test also fails for a coordinate that is not a number. Inside that range
  // the floor is the truncation, one less for a negative non-integer: the
  // same int as the library's floor, without a call per axis.
  if (!(p >= -2.0f && static_cast<double>(p) < static_cast<double>(dim) + 1.0))
    return false;
  int i = static_cast<int>(p);
  if (static_cast<float>(i) > p)
    --i;
  const float f = p - static_cast<float>(i);
  const std::int64_t lastInside = static_cast<std::int64_t>(dim) - 1 - i;
  axis.base = i;
  axis.first = window.first > -i ? window.first : -i;
  axis.last = window.last < lastInside ? window.last : static_cast<int>(lastInside);
  if (axis.first > axis.last)
    return false;
  for (int o = axis.first; o <= axis.last; ++o)
    axis.weight[o - window.first] = kernelWeight(table, static_cast<float>(o) - f);
  return true;
}

}  // namespace sampling_detail

// Visits the taps around sample point p inside the volume: first-axis offset
// outermost, third-axis innermost, each ascending; taps outside are skipped
// and their weight is lost. visit(voxelIndex, w) receives
// w = (kernelWeight(b − f1) · kernelWeight(a − f0)) · kernelWeight(c − f2),
// multiplied in single in exactly that order.
template <typename Visit>
inline void forEachTap(const float p[3], const Grid& grid, TapWindow window, const float* table,
                       Visit&& visit)
{
  sampling_detail::AxisTaps axis[3];
  for (int k = 0; k < 3; ++k)
    if (!sampling_detail::axisTaps(p[k], grid.dim[k], window, table, axis[k]))
      return;
  const std::int64_t plane = grid.plane();
  for (int a = axis[0].first; a <= axis[0].last; ++a) {
    const float weightA = axis[0].weight[a - window.first];
    const int x = axis[0].base + a;
    for (int b = axis[1].first; b <= axis[1].last; ++b) {
      const float weightAB = axis[1].weight[b - window.first] * weightA;
      const std::int64_t row = x + static_cast<std::int64_t>(grid.dim[0]) * (axis[1].base + b);
      for (int c = axis[2].first; c <= axis[2].last; ++c) {
        const float weight = weightAB * axis[2].weight[c - window.first];
        visit(row + plane * (axis[2].base + c), weight);
      }
    }
  }
}
