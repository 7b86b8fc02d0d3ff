// Test volumes for the benchmarks: a smooth phantom pair on a box grid
// with a coherent background of level 0, a random displacement field and
// the kernel tables the host would fill.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// Coordinate along one axis scaled to -1 at the first voxel and 1 at the last.
inline double centred(int coordinate, int dim)
{
  const double centre = (dim - 1) / 2.0;
  return (coordinate - centre) / centre;
}

inline double normalisedSquaredRadius(const Grid& grid, int x, int y, int z)
{
  const double u = centred(x, grid.dim[0]), w = centred(y, grid.dim[1]),
               s = centred(z, grid.dim[2]);
  return u * u + w * w + s * s;
}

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

// The squared normalised radius below which `insideFraction` of the grid's
// voxels lie: the 30 % background then holds on any grid, although the
// ellipsoid is cut by the faces of the box.
inline double radiusThreshold(const Grid& grid, double insideFraction)
{
  std::vector<double> squaredRadius;
  squaredRadius.reserve(static_cast<std::size_t>(grid.plane()) * grid.dim[2]);
  for (int z = 0; z < grid.dim[2]; ++z)
    for (int y = 0; y < grid.dim[1]; ++y)
      for (int x = 0; x < grid.dim[0]; ++x)
        squaredRadius.push_back(normalisedSquaredRadius(grid, x, y, z));
  const auto nth =
      squaredRadius.begin() + static_cast<std::ptrdiff_t>(insideFraction * squaredRadius.size());
  std::nth_element(squaredRadius.begin(), nth, squaredRadius.end());
  return *nth;
}

// `levels` grey levels in a smooth blob pattern, level 0 outside an
// ellipsoid that leaves 30 % of the volume as background (up to ties on the
// threshold; backgroundFraction measures it); with `randomLevels` the levels
// are drawn independently instead (a stress case for the level tests),
// keeping the same background.
inline Phantom makePhantom(const Grid& grid, int levels, bool randomLevels, std::uint32_t seed = 7)
{
  Phantom phantom;
  phantom.grid = grid;
  const std::int64_t n = grid.plane() * grid.dim[2];
  phantom.reference.resize(n);
  phantom.floating.resize(n);
  for (auto& component : phantom.displacement)
    component.resize(n);
  const double threshold = radiusThreshold(grid, 0.7);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> anyLevel(1, levels - 1);
  std::uniform_real_distribution<float> shift(-2.0f, 2.0f);
  for (int z = 0; z < grid.dim[2]; ++z)
    for (int y = 0; y < grid.dim[1]; ++y)
      for (int x = 0; x < grid.dim[0]; ++x) {
        const std::int64_t v = grid.index(x, y, z);
        const double u = centred(x, grid.dim[0]), w = centred(y, grid.dim[1]),
                     s = centred(z, grid.dim[2]);
        const bool inside = normalisedSquaredRadius(grid, x, y, z) < threshold;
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

inline Phantom makePhantom(int size, int levels, bool randomLevels, std::uint32_t seed = 7)
{
  return makePhantom(Grid{{size, size, size}}, levels, randomLevels, seed);
}

// The share of voxels of level 0 in an image, as measured.
inline double backgroundFraction(const std::vector<std::uint8_t>& image)
{
  return static_cast<double>(std::count(image.begin(), image.end(), 0)) /
         static_cast<double>(image.size());
}

// Cost tables of 64 × 64 levels with values of both signs, as the logarithmic
// metrics produce them; forward and reverse differ by their seeds.
inline std::vector<float> costTable(std::uint32_t seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> cost(-8.0f, 8.0f);
  std::vector<float> table(64 * 64);
  for (float& value : table)
    value = cost(random);
  return table;
}

// Sample voxels drawn uniformly over a grid of `voxels` voxels (1-based, as
// the host stores them), in `sets` sets of samples / sets each, with weights
// in (0, 1].
struct SampleSets {
  std::vector<std::int32_t> voxels;
  std::vector<float> weights;
  int perSet;
  int sets;
};

inline SampleSets drawSamples(std::int64_t voxels, int samples, int sets, std::uint32_t seed = 5)
{
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> anyVoxel(1, static_cast<std::int32_t>(voxels));
  std::uniform_real_distribution<float> anyWeight(0.0f, 1.0f);
  SampleSets drawn{std::vector<std::int32_t>(samples), std::vector<float>(samples), samples / sets,
                   sets};
  for (int q = 0; q < samples; ++q) {
    drawn.voxels[q] = anyVoxel(random);
    drawn.weights[q] = 1.0f - anyWeight(random);
  }
  return drawn;
}

// Reports the time per item (voxel, sample, element) in nanoseconds.
inline void reportNsPer(benchmark::State& state, const char* name, std::int64_t itemsPerIteration)
{
  state.counters[name] = benchmark::Counter(
      static_cast<double>(itemsPerIteration) * static_cast<double>(state.iterations()) / 1e9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
