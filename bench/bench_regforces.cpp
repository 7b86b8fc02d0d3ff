#include <benchmark/benchmark.h>

#include "phantom.h"
#include "regforces_core.h"

namespace {

// The smooth phantom with a fifth of its voxels set to level 0 at random in
// both images: a stress case for the level-0 tests at the taps, which a
// coherent background predicts well.
Phantom speckled()
{
  Phantom phantom = makePhantom(128, 64, false);
  std::mt19937 random(3);
  std::bernoulli_distribution zero(0.2);
  for (auto* image : {&phantom.reference, &phantom.floating})
    for (auto& level : *image)
      if (zero(random))
        level = 0;
  return phantom;
}

enum class Levels { Smooth, Random, Speckled };

const Phantom& phantom(Levels levels)
{
  static const Phantom smooth = makePhantom(128, 64, false);
  static const Phantom random = makePhantom(128, 64, true);
  static const Phantom speckledZeros = speckled();
  return levels == Levels::Smooth ? smooth : levels == Levels::Random ? random : speckledZeros;
}

// ns per voxel of the whole 128³ volume, xstep (1, 1, 1), at interpolation
// order range(0).
void forceField(benchmark::State& state, Levels levels)
{
  static const std::vector<float> forward = costTable(1), reverse = costTable(2);
  const Phantom& volume = phantom(levels);
  const int order = static_cast<int>(state.range(0));
  const ForceFieldInput input{
      volume.grid,
      volume.reference.data(),
      volume.floating.data(),
      {volume.displacement[0].data(), volume.displacement[1].data(), volume.displacement[2].data()},
      volume.kernel[order].data(),
      {forward.data(), 64},
      {reverse.data(), 64},
      TapWindow(order),
      {1, 1, 1},
      1.0f};
  std::vector<float> force[3];
  for (auto& component : force)
    component.resize(volume.voxels());
  for (auto _ : state) {
    computeForceField(input, force[0].data(), force[1].data(), force[2].data());
    benchmark::DoNotOptimize(force[0].data());
  }
  reportNsPer(state, "ns_per_voxel", volume.voxels());
}

}  // namespace

BENCHMARK_CAPTURE(forceField, smooth, Levels::Smooth)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(forceField, random_levels, Levels::Random)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(forceField, speckled_zeros, Levels::Speckled)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
