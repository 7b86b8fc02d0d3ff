// Test volumes for the benchmarks: a smooth phantom pair on a cubic grid
// with a coherent background of level 0, a random displacement field and
// the kernel tables the host would fill.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "sampling.h"

struct Phantom {
  Grid grid;
  std::vector<std::uint8_t> reference;
  std::vector<std::uint8_t> floating;
  std::vector<float> displacement[3];
  std::vector<float> kernel[4];  // by interpolation order 0..3 (0 and 1 linear)

  std::int64_t voxels() const { return reference.size(); }
};

// Cubic B-spline (order 3), quadratic B-spline (order 2) or linear kernel
// sampled at step 0.001 on [-2, 2].
inline std::vector<float> kernelTable(int order)
{
  std::vector<float> table(4001);
  for (int k = 0; k <= 4000; ++k) {
    const double t = std::fabs((k - 2000) / 1000.0);
    double value;
    if (order == 3)
      value = t < 1 ? 2.0 / 3 - t * t + t * t * t / 2 : (t < 2 ? std::pow(2 - t, 3) / 6 : 0);
    else if (order == 2)
      value = t < 0.5 ? 0.75 - t * t : (t < 1.5 ? 0.5 * (1.5 - t) * (1.5 - t) : 0);
    else
      value = t < 1 ? 1 - t : 0;
    table[k] = static_cast<float>(value);
  }
  return table;
}

// `levels` grey levels in a smooth blob pattern, level 0 outside an
// ellipsoid that leaves about 30 % of the volume as background; with
// `randomLevels` the levels are drawn independently instead (a stress case
// for the level tests), keeping the same background.
inline Phantom makePhantom(int size, int levels, bool randomLevels, std::uint32_t seed = 7)
{
  Phantom phantom;
  phantom.grid = Grid{{size, size, size}};
  const std::int64_t n = static_cast<std::int64_t>(size) * size * size;
  phantom.reference.resize(n);
  phantom.floating.resize(n);
  for (auto& component : phantom.displacement)
    component.resize(n);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> anyLevel(1, levels - 1);
  std::uniform_real_distribution<float> shift(-2.0f, 2.0f);
  const double centre = (size - 1) / 2.0;
  for (int z = 0; z < size; ++z)
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const std::int64_t v = phantom.grid.index(x, y, z);
        const double u = (x - centre) / centre, w = (y - centre) / centre,
                     s = (z - centre) / centre;
        const bool inside = u * u + w * w + s * s < 0.79;  // about 70 % of the cube
        auto smooth = [&](double phase) {
          const double value =
              0.5 + 0.25 * std::sin(3 * u + phase) + 0.25 * std::cos(2 * w - s + phase);
          return 1 + static_cast<int>(value * (levels - 2));
        };
        phantom.reference[v] = inside ? (randomLevels ? anyLevel(random) : smooth(0.0)) : 0;
        phantom.floating[v] = inside ? (randomLevels ? anyLevel(random) : smooth(0.4)) : 0;
        for (auto& component : phantom.displacement)
          component[v] = shift(random);
      }
  for (int order = 0; order < 4; ++order)
    phantom.kernel[order] = kernelTable(order);
  return phantom;
}

// Reports the time per item (voxel, sample, element) in nanoseconds.
inline void reportNsPer(benchmark::State& state, const char* name, std::int64_t itemsPerIteration)
{
  state.counters[name] = benchmark::Counter(
      static_cast<double>(itemsPerIteration) * static_cast<double>(state.iterations()) / 1e9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
