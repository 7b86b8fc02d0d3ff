#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "phantom.h"
#include "regentropies_core.h"

namespace {

constexpr int levels = 256;

struct Distribution {
  std::vector<float> pm, pn, pmn;
};

// Normalised joint distribution of `counts` (levels × levels) and its
// marginals, as the host hands them over.
Distribution normalise(const std::vector<double>& counts)
{
  double total = 0;
  for (double c : counts)
    total += c;
  Distribution d{std::vector<float>(levels), std::vector<float>(levels),
                 std::vector<float>(counts.size())};
  for (int j = 0; j < levels; ++j)
    for (int i = 0; i < levels; ++i) {
      const double p = counts[i + levels * j] / total;
      d.pmn[i + levels * j] = static_cast<float>(p);
      d.pm[i] += static_cast<float>(p);
      d.pn[j] += static_cast<float>(p);
    }
  return d;
}

// The joint level histogram of the phantom pair: mostly empty bins, as in
// a registration of two smooth images.
const Distribution& phantomDistribution()
{
  static const Distribution made = [] {
    const Phantom volume = makePhantom(64, levels, false);
    std::vector<double> counts(levels * levels);
    for (std::int64_t v = 0; v < volume.voxels(); ++v)
      counts[volume.reference[v] + levels * volume.floating[v]] += 1;
    return normalise(counts);
  }();
  return made;
}

// Every bin non-zero: one logarithm per element, the worst case.
const Distribution& denseDistribution()
{
  static const Distribution made = [] {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> count(1, 100);
    std::vector<double> counts(levels * levels);
    for (double& c : counts)
      c = count(random);
    return normalise(counts);
  }();
  return made;
}

void entropies(benchmark::State& state, const Distribution& (*distribution)())
{
  const Distribution& d = distribution();
  float result[2] = {0, 0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        mutualInformation(d.pm.data(), d.pn.data(), d.pmn.data(), levels, levels, result));
    benchmark::DoNotOptimize(result);
  }
  reportNsPer(state, "ns_per_bin", static_cast<std::int64_t>(levels) * levels);
}

}  // namespace

BENCHMARK_CAPTURE(entropies, phantom, phantomDistribution)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(entropies, dense, denseDistribution)->Unit(benchmark::kMicrosecond);
