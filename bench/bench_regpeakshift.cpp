#include <benchmark/benchmark.h>

#include <cstring>

#include "phantom.h"
#include "regpeakshift_core.h"

namespace {

const Phantom& field()
{
  static const Phantom volume = makePhantom(128, 64, false);
  return volume;
}

void reportField(benchmark::State& state)
{
  const std::int64_t elements = field().voxels();
  reportNsPer(state, "ns_per_element", elements);
  state.SetBytesProcessed(state.iterations() * elements * 3 *
                          static_cast<std::int64_t>(sizeof(float)));
}

// ns per element and bytes per second over the 128³ phantom's field.
void peakShiftField(benchmark::State& state)
{
  const float* displacement[3] = {field().displacement[0].data(), field().displacement[1].data(),
                                  field().displacement[2].data()};
  float peak[3];
  for (auto _ : state) {
    peakShift(displacement, field().voxels(), peak);
    benchmark::DoNotOptimize(peak);
  }
  reportField(state);
}

// The memory speed to compare with: the same three components read once,
// their bits folded together and nothing else done.
void fieldReadOnly(benchmark::State& state)
{
  const std::int64_t elements = field().voxels();
  const float* x = field().displacement[0].data();
  const float* y = field().displacement[1].data();
  const float* z = field().displacement[2].data();
  for (auto _ : state) {
    std::uint32_t folded = 0;
    for (std::int64_t i = 0; i < elements; ++i) {
      std::uint32_t bits[3];
      std::memcpy(&bits[0], x + i, sizeof(float));
      std::memcpy(&bits[1], y + i, sizeof(float));
      std::memcpy(&bits[2], z + i, sizeof(float));
      folded |= bits[0] ^ bits[1] ^ bits[2];
    }
    benchmark::DoNotOptimize(folded);
  }
  reportField(state);
}

}  // namespace

BENCHMARK(peakShiftField)->Unit(benchmark::kMicrosecond);
BENCHMARK(fieldReadOnly)->Unit(benchmark::kMicrosecond);
