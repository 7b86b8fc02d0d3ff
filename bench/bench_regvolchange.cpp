#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "phantom.h"
#include "regvolchange_core.h"

namespace {

constexpr int size = 128;
constexpr std::int64_t voxels = static_cast<std::int64_t>(size) * size * size;
// Nine volumes read and J written per voxel.
constexpr std::int64_t bytesPerVoxel = 10 * sizeof(float);

// Nine derivative volumes of a smooth-ish field (small gradients, as a
// regularised displacement has), far larger than the last-level cache.
struct Gradient {
  std::vector<float> volume[9];
  std::vector<float> J;
  DisplacementGradient view;
};

const Gradient& gradient()
{
  static const Gradient made = [] {
    Gradient g;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> slope(-0.3f, 0.3f);
    for (int k = 0; k < 9; ++k) {
      g.volume[k].resize(voxels);
      for (float& value : g.volume[k])
        value = slope(random);
      g.view.derivative[k] = g.volume[k].data();
    }
    return g;
  }();
  return made;
}

void reportBandwidth(benchmark::State& state)
{
  state.SetBytesProcessed(state.iterations() * voxels * bytesPerVoxel);
  reportNsPer(state, "ns_per_voxel", voxels);
}

void jacobian(benchmark::State& state)
{
  const Gradient& g = gradient();
  std::vector<float> J(voxels);
  for (auto _ : state) {
    jacobianDeterminant(g.view, voxels, J.data());
    benchmark::DoNotOptimize(J.data());
    benchmark::ClobberMemory();
  }
  reportBandwidth(state);
}

// The same traffic with next to no arithmetic: what one core can stream
// from memory on this machine, the ceiling for the determinant.
void streamNineToOne(benchmark::State& state)
{
  const Gradient& g = gradient();
  std::vector<float> out(voxels);
  const float* const* in = g.view.derivative;
  for (auto _ : state) {
    for (std::int64_t v = 0; v < voxels; ++v)
      out[v] = in[0][v] + in[1][v] + in[2][v] + in[3][v] + in[4][v] + in[5][v] + in[6][v] +
               in[7][v] + in[8][v];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  reportBandwidth(state);
}

}  // namespace

BENCHMARK(jacobian)->Unit(benchmark::kMillisecond);
BENCHMARK(streamNineToOne)->Unit(benchmark::kMillisecond);
