/*
 * Times accumulateShepard on 20 000 sample voxels drawn over a 128³ smooth phantom of 64 levels,
 * at search half-widths 2 and 1. SampleBench owns the phantom and the drawn sample sets. Its input
 * method redraws the samples and returns a view of pointers into both, so the view holds only
 * while that SampleBench lives and until input is called again. Scratch buffers for weights and
 * gathered indices are sized by shepardEntriesNeeded for the grid and half-width. The slices are
 * cleared before each pass.
 */
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "phantom.h"
#include "regsamplehist_core.h"

namespace {

constexpr int levels = 64;

// The phantom with `sampleCount` sample voxels drawn uniformly over the grid,
// in four sets, with weights in (0, 1].
struct SampleBench {
  explicit SampleBench(Phantom phantom) : volume(std::move(phantom)) {}

  Phantom volume;
  SampleSets samples;

  SampleHistogramInput input(int sampleCount)
  {
    const int sets = 4;
    // drawSamples has a fixed default seed, so each call draws the same samples: 20 000 over 4
    // sets gives 5 000 per set.
    samples = drawSamples(volume.voxels(), sampleCount, sets);
    return {volume.grid,
            volume.reference.data(),
            volume.floating.data(),
            {volume.displacement[0].data(), volume.displacement[1].data(),
             volume.displacement[2].data()},
            samples.voxels.data(),
            samples.weights.data(),
            samples.perSet,
            sets,
            0,
            levels,
            levels};
  }
};

SampleBench& bench()
{
  static SampleBench smooth(makePhantom(128, levels, false));
  return smooth;
}

// ns per sample, 20 000 samples, search box of half-width range(0) on
// every axis, R = 2.
void shepard(benchmark::State& state)
{
  const int halfWidth = static_cast<int>(state.range(0));
  const SampleHistogramInput input = bench().input(20000);
  const ShepardSearch search{{halfWidth, halfWidth, halfWidth}, 2.0f, 0};
  // One levels × levels slice per sample set: 64 × 64 × 4 = 16 384 floats.
  std::vector<float> slices(static_cast<std::size_t>(levels) * levels * input.sets);
  const std::int64_t entries = shepardEntriesNeeded(input.grid, search.halfWidth);
  std::vector<float> weights(entries);
  std::vector<std::int32_t> gathered(entries);
  for (auto _ : state) {
    std::fill(slices.begin(), slices.end(), 0.0f);
    accumulateShepard(input, search, weights.data(), gathered.data(), slices.data());
    benchmark::DoNotOptimize(slices.data());
  }
  reportNsPer(state, "ns_per_sample", static_cast<std::int64_t>(input.samplesPerSet) * input.sets);
}

}  // namespace

BENCHMARK(shepard)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
