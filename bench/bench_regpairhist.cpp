/*
 * Times accumulatePairHistogram on a 128³ phantom of 64 levels, smooth or with random levels, at
 * interpolation orders 1 to 3, reporting ns per voxel of the whole volume. Each phantom is built
 * once on first use and then shared by every run on it.
 */
#include <benchmark/benchmark.h>

#include "phantom.h"
#include "regpairhist_core.h"

namespace {

const Phantom& phantom(bool randomLevels)
{
  static const Phantom smooth = makePhantom(128, 64, false);
  static const Phantom random = makePhantom(128, 64, true);
  return randomLevels ? random : smooth;
}

// ns per voxel of the whole volume, at interpolation order range(0).
void pairHistogram(benchmark::State& state, bool randomLevels)
{
  const Phantom& volume = phantom(randomLevels);
  const int order = static_cast<int>(state.range(0));
  PairHistogramInput input{
      volume.grid,
      volume.reference.data(),
      volume.floating.data(),
      {volume.displacement[0].data(), volume.displacement[1].data(), volume.displacement[2].data()},
      volume.kernel[order].data(),
      TapWindow(order),
      64};
  // 64 × 64 bins, one per pair of the phantom's 64 levels.
  std::vector<float> histogram(64 * 64);
  for (auto _ : state) {
    // Cleared on each pass, because the computation adds into the bins and every pass should start
    // from zeros as the first one does.
    std::fill(histogram.begin(), histogram.end(), 0.0f);
    accumulatePairHistogram(input, histogram.data());
    benchmark::DoNotOptimize(histogram.data());
  }
  reportNsPer(state, "ns_per_voxel", volume.voxels());
}

}  // namespace

BENCHMARK_CAPTURE(pairHistogram, smooth, false)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pairHistogram, random_levels, true)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
