// Times the three sampling computations of the plug-ins against their plain
// versions in one process on the same inputs: each case first checks that
// the computation gives the plain version's bits (and stops the run if
// not), then times both in interleaved rounds and reports the median of the
// per-round ratios (computation time / plain time) and ns per voxel or
// sample of each.
//
//   regratio [--grid AxBxC] [--budget SECONDS] [--only NAME] [--check-only]
//
// --grid: the volume (default 128x128x128); --budget: timing per case, which
// sets the round count (5 to 51, odd); --only: one computation
// (regforces, regpairhist, regsamplehist); --check-only: the bit check alone.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "phantom.h"
#include "plain_kernels.h"
#include "ratio_timing.h"

namespace {

// Also sets the 64 × 64 size of the cost tables and histograms. costTable always builds 64 × 64,
// so the two have to agree.
constexpr int levels = 64;
// 200 000 samples in 4 sets gives 50 000 per set.
constexpr int partialVolumeSamples = 200000;
constexpr int sampleSets = 4;

// One data kind: the volumes, the costs and the samples that every case on
// it reads.
struct Dataset {
  const char* name;
  Phantom volume;
  // Seeds 1 and 2 give the forward and reverse tables different values. Every force-field case on
  // this dataset shares both tables.
  std::vector<float> forwardCosts = costTable(1);
  std::vector<float> reverseCosts = costTable(2);
  SampleSets samples;
};

using Outputs = std::vector<std::vector<float>>;

// One timed case: a computation on a dataset at one order, with the output sizes both versions
// need. The two callables capture their input by value, but that input points into the dataset's
// vectors, so the dataset must outlive the case.
struct RatioCase {
  const char* computation;
  const Dataset* data;
  int order;
  const char* item;  // what one ns figure is per
  // Items per run, the divisor for the ns figures.
  std::int64_t items;
  std::vector<std::size_t> outputSizes;
  // Each fills its outputs from scratch.
  std::function<void(Outputs&)> plain;
  std::function<void(Outputs&)> kernel;
};

// Step (1, 1, 1) and length 1, with three outputs of one float per voxel. Neither version clears
// first, since each writes every voxel.
RatioCase forceFieldCase(const Dataset& data, int order)
{
  const Phantom& v = data.volume;
  const ForceFieldInput input{
      v.grid,
      v.reference.data(),
      v.floating.data(),
      {v.displacement[0].data(), v.displacement[1].data(), v.displacement[2].data()},
      v.kernel[order].data(),
      {data.forwardCosts.data(), levels},
      {data.reverseCosts.data(), levels},
      TapWindow(order),
      {1, 1, 1},
      1.0f};
  const auto voxels = static_cast<std::size_t>(v.voxels());
  return {"regforces",
          &data,
          order,
          "voxel",
          v.voxels(),
          {voxels, voxels, voxels},
          [input](Outputs& out) {
            plainForceField(input, out[0].data(), out[1].data(), out[2].data());
          },
          [input](Outputs& out) {
            computeForceField(input, out[0].data(), out[1].data(), out[2].data());
          }};
}

// A histogram output starts as zeros in both versions.
void clearAll(Outputs& outputs)
{
  for (auto& output : outputs)
    std::fill(output.begin(), output.end(), 0.0f);
}

// One levels × levels output, cleared inside both callables so that the clear is timed on both
// sides alike.
RatioCase pairHistogramCase(const Dataset& data, int order)
{
  const Phantom& v = data.volume;
  const PairHistogramInput input{
      v.grid,
      v.reference.data(),
      v.floating.data(),
      {v.displacement[0].data(), v.displacement[1].data(), v.displacement[2].data()},
      v.kernel[order].data(),
      TapWindow(order),
      levels};
  return {"regpairhist",
          &data,
          order,
          "voxel",
          v.voxels(),
          {static_cast<std::size_t>(levels) * levels},
          [input](Outputs& out) {
            clearAll(out);
            plainPairHistogram(input, out[0].data());
          },
          [input](Outputs& out) {
            clearAll(out);
            accumulatePairHistogram(input, out[0].data());
          }};
}

// Order is passed in, but the kernel and window go to the computations as separate arguments.
// Items are samples: 50 000 × 4 = 200 000.
RatioCase partialVolumeCase(const Dataset& data, int order)
{
  const Phantom& v = data.volume;
  const SampleHistogramInput input{
      v.grid,
      v.reference.data(),
      v.floating.data(),
      {v.displacement[0].data(), v.displacement[1].data(), v.displacement[2].data()},
      data.samples.voxels.data(),
      data.samples.weights.data(),
      data.samples.perSet,
      data.samples.sets,
      0,
      levels,
      levels};
  const float* kernel = v.kernel[order].data();
  const TapWindow window(order);
  return {"regsamplehist",
          &data,
          order,
          "sample",
          static_cast<std::int64_t>(input.samplesPerSet) * input.sets,
          {static_cast<std::size_t>(levels) * levels * input.sets},
          [=](Outputs& out) {
            clearAll(out);
            plainPartialVolume(input, kernel, window, out[0].data());
          },
          [=](Outputs& out) {
            clearAll(out);
            accumulatePartialVolume(input, kernel, window, out[0].data());
          }};
}

// Zero-filled vectors, one per output size.
Outputs outputsFor(const RatioCase& ratioCase)
{
  Outputs outputs;
  for (std::size_t size : ratioCase.outputSizes)
    outputs.emplace_back(size);
  return outputs;
}

// Copied through memcpy so that −0 and 0, or two different NaNs, count as different, where ==
// would not tell them apart.
std::uint32_t bitsOf(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void describe(const RatioCase& ratioCase, FILE* to)
{
  std::fprintf(to, "%s on %s, order %d", ratioCase.computation, ratioCase.data->name,
               ratioCase.order);
}

// Stops the run at the first element where the computation's bits differ
// from the plain version's: a timing of different results means nothing.
void requireSameBits(const RatioCase& ratioCase, const Outputs& plain, const Outputs& kernel)
{
  // memcmp decides for each output. Only on a mismatch is the first differing element searched
  // for, and the memcmp result guarantees one exists, so the while loop ends.
  for (std::size_t o = 0; o < plain.size(); ++o) {
    if (std::memcmp(plain[o].data(), kernel[o].data(), plain[o].size() * sizeof(float)) == 0)
      continue;
    std::size_t e = 0;
    while (bitsOf(plain[o][e]) == bitsOf(kernel[o][e]))
      ++e;
    std::fprintf(stderr, "regratio: ");
    describe(ratioCase, stderr);
    std::fprintf(stderr,
                 ": output %zu differs from the plain version at element %zu "
                 "(plain %a = 0x%08x, computation %a = 0x%08x)\n",
                 o, e, plain[o][e], bitsOf(plain[o][e]), kernel[o][e], bitsOf(kernel[o][e]));
    // Status 1 at the first differing output: later outputs and cases are not checked.
    std::exit(EXIT_FAILURE);
  }
}

struct Options {
  // Default 128³ grid and 6 s of timing per case.
  Grid grid{{128, 128, 128}};
  double budgetSeconds = 6.0;
  std::string only;
  bool checkOnly = false;
};

// A malformed argument exits with status 2, so it can be told apart from a failed check's status
// 1.
[[noreturn]] void usage()
{
  std::fprintf(stderr,
               "usage: regratio [--grid AxBxC] [--budget SECONDS] [--only NAME] [--check-only]\n");
  std::exit(2);
}

Options parseOptions(int argc, char** argv)
{
  Options options;
  for (int a = 1; a < argc; ++a) {
    const std::string word = argv[a];
    // A flag that takes a value but comes last, with nothing after it, falls through to usage.
    const bool hasValue = a + 1 < argc;
    if (word == "--check-only")
      options.checkOnly = true;
    else if (word == "--grid" && hasValue) {
      Grid& g = options.grid;
      // Each dimension must be at least 2, because centred divides by (dim − 1) / 2, which is 0
      // for a dimension of 1.
      if (std::sscanf(argv[++a], "%dx%dx%d", &g.dim[0], &g.dim[1], &g.dim[2]) != 3 ||
          g.dim[0] < 2 || g.dim[1] < 2 || g.dim[2] < 2)
        usage();
    } else if (word == "--budget" && hasValue)
      options.budgetSeconds = std::atof(argv[++a]);
    else if (word == "--only" && hasValue)
      options.only = argv[++a];
    else
      usage();
  }
  return options;
}

// Odd, so that the median is one round's ratio.
int roundsFor(double budgetSeconds, double roundSeconds)
{
  // Rounds that fit the budget at the measured time of one plain-plus-computation run, clamped to
  // 5..51 and made odd by setting the low bit. For example, 6 s at 0.5 s per run gives 12, then
  // 13; 5 and 51 are already odd and stay as they are.
  int rounds = static_cast<int>(budgetSeconds / roundSeconds);
  rounds = rounds < 5 ? 5 : rounds > 51 ? 51 : rounds;
  return rounds | 1;
}

// Kept on the heap because every case points into it. It prints the measured background share of
// each image, which radiusThreshold aims at 30 %.
std::unique_ptr<Dataset> makeDataset(const char* name, const Grid& grid, bool randomLevels)
{
  auto data = std::make_unique<Dataset>();
  data->name = name;
  data->volume = makePhantom(grid, levels, randomLevels);
  // Both datasets have the same voxel count and drawSamples' fixed seed, so they get the same
  // sample indices and weights.
  data->samples = drawSamples(data->volume.voxels(), partialVolumeSamples, sampleSets);
  std::printf("%-14s background %.2f %% (reference), %.2f %% (floating)\n", name,
              100 * backgroundFraction(data->volume.reference),
              100 * backgroundFraction(data->volume.floating));
  return data;
}

}  // namespace

int main(int argc, char** argv)
{
  const Options options = parseOptions(argc, argv);
  const Grid& grid = options.grid;
  std::printf(
      "Grid %dx%dx%d, %d levels, field uniform in [-2, 2], xstep [1 1 1], g 1, "
      "%d partial-volume samples in %d sets\n",
      grid.dim[0], grid.dim[1], grid.dim[2], levels, partialVolumeSamples, sampleSets);
  const auto phantom = makeDataset("phantom", grid, false);
  const auto random = makeDataset("random levels", grid, true);

  std::vector<RatioCase> cases;
  // Per dataset: force field and pair histogram at orders 1, 2 and 3, and partial volume at order
  // 3 only, which makes 14 cases in all.
  for (const Dataset* data : {phantom.get(), random.get()}) {
    for (int order = 1; order <= 3; ++order)
      cases.push_back(forceFieldCase(*data, order));
    for (int order = 1; order <= 3; ++order)
      cases.push_back(pairHistogramCase(*data, order));
    cases.push_back(partialVolumeCase(*data, 3));
  }

  if (!options.checkOnly)
    std::printf("\n%-14s %-14s %5s %6s %14s %14s %7s  %s\n", "computation", "data", "order",
                "rounds", "plain ns", "plug-in ns", "ratio", "middle half of ratios");
  int checked = 0;
  for (const RatioCase& ratioCase : cases) {
    // --only filters by computation name. A name that matches nothing leaves checked at 0 and
    // fails below.
    if (!options.only.empty() && options.only != ratioCase.computation)
      continue;
    Outputs plainOut = outputsFor(ratioCase), kernelOut = outputsFor(ratioCase);
    // The check run is timed too: its plain and computation times together estimate one round for
    // roundsFor.
    const double checkSeconds = secondsOf([&] { ratioCase.plain(plainOut); }) +
                                secondsOf([&] { ratioCase.kernel(kernelOut); });
    // The check comes first, so a case is never timed on outputs that differ.
    requireSameBits(ratioCase, plainOut, kernelOut);
    ++checked;
    if (options.checkOnly)
      continue;
    // The same outputs are reused in every round; each callable refills them, so after timing they
    // hold the last round's results.
    const RatioTimes times =
        timeInterleaved([&] { ratioCase.plain(plainOut); }, [&] { ratioCase.kernel(kernelOut); },
                        roundsFor(options.budgetSeconds, checkSeconds));
    // Turns median seconds per run into ns per item: 0.2 s over 128³ = 2 097 152 voxels is about
    // 95.4 ns per voxel.
    const double perItem = 1e9 / static_cast<double>(ratioCase.items);
    // The ratio columns are the median and the first and third quartiles of the per-round ratios,
    // each by nearest rank: with 13 rounds they are ranks 6, 3 and 9 of 0..12. The median ratio
    // need not equal the ratio of the two median times.
    std::printf("%-14s %-14s %5d %6zu %8.1f/%-5s %8.1f/%-5s %7.3f  %.3f .. %.3f\n",
                ratioCase.computation, ratioCase.data->name, ratioCase.order, times.ratios.size(),
                quantile(times.plainSeconds, 0.5) * perItem, ratioCase.item,
                quantile(times.kernelSeconds, 0.5) * perItem, ratioCase.item,
                quantile(times.ratios, 0.5), quantile(times.ratios, 0.25),
                quantile(times.ratios, 0.75));
    // Flushed after each case so that results show while later cases run.
    std::fflush(stdout);
  }
  // Reached only when an --only name matched no case, since the case list itself is never empty.
  if (checked == 0) {
    std::fprintf(stderr, "regratio: no computation is named %s\n", options.only.c_str());
    return EXIT_FAILURE;
  }
  // Reached only when every checked case matched, since a mismatch exits inside requireSameBits.
  std::printf("%d cases: every output equals its plain version bit for bit\n", checked);
  return EXIT_SUCCESS;
}
