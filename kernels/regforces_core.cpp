#include "regforces_core.h"

#include <cmath>
#include <cstring>
#include <limits>

// The four terms of one axis run side by side in the four lanes of an SSE2
// register where the target has it (every x86-64, REG_SAMPLING_SSE2);
// elsewhere every term takes the general path.

namespace {

enum class Direction { Forward, Reverse };

// Bit masks by grey level: all ones for a level other than 0, none for 0.
struct LevelMasks {
  std::uint32_t mask[256];

  constexpr LevelMasks() : mask()
  {
    for (int level = 1; level < 256; ++level)
      mask[level] = ~0u;
  }
};
constexpr LevelMasks levelMasks;

// `product` for a tap of level other than 0, else +0, chosen by a bit mask
// rather than a branch: a tap of level 0 is skipped, and sum − (+0) is sum
// for every sum, so the sum is the one that skipping gives, while a level-0 tap
// costs no mispredicted branch. The product of a skipped tap (which may be
// NaN) is never used; its table read stays inside the table (row 0 of the
// probe level's column).
inline float productAtLevel(std::uint8_t level, float product)
{
  std::uint32_t bits;
  std::memcpy(&bits, &product, sizeof bits);
  bits &= levelMasks.mask[level];
  std::memcpy(&product, &bits, sizeof bits);
  return product;
}

// What one metric term reads: the image probed for the cost column, the
// image sampled at the taps and the cost table.
struct TermRoles {
  const std::uint8_t* probed;
  const std::uint8_t* sampled;
  const CostTableView* table;
  bool forward;  // displacement added to the sample point, else subtracted
};

TermRoles termRoles(const ForceFieldInput& call, Direction direction)
{
  if (direction == Direction::Forward)
    return {call.floating, call.reference, &call.forward, true};
  return {call.reference, call.floating, &call.reverse, false};
}

// The level at the probe voxel selects the cost column; a term whose column
// is that of level 0 is 0 and samples nothing. A table without rows is
// only allowed when every sampled level is 0, so its terms are 0 as well.
const float* costColumn(const TermRoles& roles, std::int64_t probeIndex)
{
  const std::uint8_t probeLevel = roles.probed[probeIndex];
  if (probeLevel == 0 || roles.table->rows == 0)
    return nullptr;
  return roles.table->costs + static_cast<std::int64_t>(roles.table->rows) * probeLevel;
}

// The sample point: the probe voxel moved by the offset, converted to
// single, then the displacement at the probe voxel added or subtracted.
void samplePoint(const ForceFieldInput& call, const TermRoles& roles, const std::int64_t start[3],
                 std::int64_t probeIndex, float q[3])
{
  for (int k = 0; k < 3; ++k) {
    const float at = static_cast<float>(start[k]);
    const float shift = call.displacement[k][probeIndex];
    q[k] = roles.forward ? at + shift : at - shift;
  }
}

// One metric term through the general tap loop, which clips the window to
// the volume: the taps around the moved sample point select the row.
float metricTerm(const Probe& probe, const std::int64_t probeOffset[3], Direction direction)
{
  const ForceFieldInput& call = probe.call;
  const TermRoles roles = termRoles(call, direction);
  const std::int64_t j = call.grid.index(probe.voxel[0], probe.voxel[1], probe.voxel[2]);
  const float* column = costColumn(roles, j);
  if (column == nullptr)
    return 0.0f;
  std::int64_t start[3];
  for (int k = 0; k < 3; ++k)
    start[k] = probe.voxel[k] + probeOffset[k];
  float q[3];
  samplePoint(call, roles, start, j, q);
  float sum = 0.0f;
  forEachTap(q, call.grid, call.window, call.kernel, [&](std::int64_t tap, float weight) {
    const std::uint8_t level = roles.sampled[tap];
    sum = sum - productAtLevel(level, weight * column[level]);
  });
  return sum;
}

bool insideVolume(const Grid& grid, const std::int64_t voxel[3])
{
  for (int k = 0; k < 3; ++k)
    if (voxel[k] < 0 || voxel[k] >= grid.dim[k])
      return false;
  return true;
}

// The four terms of one axis of a voxel, in the order the differences use
// them: A1, B1 at the probe v + s, A2, B2 at the probe v − s.
constexpr int termsPerAxis = 4;

struct AxisTerm {
  Probe probe;
  std::int64_t probeOffset[3];
  Direction direction;
};

// Term t of an axis (0: A1, 1: B1, 2: A2, 3: B2).
AxisTerm axisTerm(const ForceFieldInput& call, const int v[3], int axis, std::int64_t s, int t)
{
  AxisTerm term{
      {call, {v[0], v[1], v[2]}}, {0, 0, 0}, t % 2 == 0 ? Direction::Forward : Direction::Reverse};
  const std::int64_t side = t < 2 ? s : -s;
  // Both probes lie inside the volume, so they fit an int; the offsets ∓2s
  // need not (an axis longer than 2^30), so they are kept in 64 bits.
  term.probe.voxel[axis] = static_cast<int>(v[axis] + side);
  term.probeOffset[axis] = -2 * side;
  return term;
}

// Per-call values of the lane path.
struct LaneGrid {
  std::int64_t rowStride;  // d0
  std::int64_t plane;      // d0·d1
  float lowest;            // smallest coordinate whose window starts inside: −first
  float beyond[3];         // per axis, coordinates from here on reach past the end
};

// The smallest single that is not below `value`: for a single q,
// q < value exactly when q < the result.
float singleCeiling(std::int64_t value)
{
  float result = static_cast<float>(value);
  if (static_cast<double>(result) < static_cast<double>(value))
    result = std::nextafter(result, std::numeric_limits<float>::infinity());
  return result;
}

LaneGrid laneGrid(const Grid& grid, TapWindow window)
{
  LaneGrid lanes{};
  lanes.rowStride = grid.dim[0];
  lanes.plane = grid.plane();
  lanes.lowest = static_cast<float>(-window.first);
  // The window of q lies inside when floor(q) + last ≤ dim − 1, that is
  // q < dim − last.
  for (int k = 0; k < 3; ++k)
    lanes.beyond[k] = singleCeiling(static_cast<std::int64_t>(grid.dim[k]) - window.last);
  return lanes;
}

#ifdef REG_SAMPLING_SSE2

// The levels of the window in the four lanes, gathered once per window: a
// run of `taps` levels along the first axis is contiguous in every lane's
// image, so one read per lane and run fetches it and a byte transpose
// turns it into one lane quadruple per tap; the masks of the level test
// are formed from it in vector registers.
template <int taps>
struct WindowLevels {
  alignas(16) std::uint8_t level[taps][taps][4][termsPerAxis];  // [b][c][a][lane]; a < 4
  __m128 nonZero[taps][taps][4];                                // all ones where level ≠ 0
};

// `taps` levels from `run` on, the first in the lowest byte (the lanes run
// on x86 only, which is little-endian). Read in registers: a narrow copy
// into a wider word would stall the wide read that follows it.
template <int taps>
std::uint32_t levelRun(const std::uint8_t* run)
{
  static_assert(taps >= 2 && taps <= 4, "two to four taps per axis");
  if (taps == 4) {
    std::uint32_t word;
    std::memcpy(&word, run, sizeof word);
    return word;
  }
  std::uint16_t pair;
  std::memcpy(&pair, run, sizeof pair);
  return taps == 3 ? pair | static_cast<std::uint32_t>(run[2]) << 16 : pair;
}

template <int first, int last>
void gatherWindowLevels(const std::uint8_t* const at[termsPerAxis], const LaneGrid& grid,
                        WindowLevels<last - first + 1>& window)
{
  constexpr int taps = last - first + 1;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  for (int b = first; b <= last; ++b) {
    for (int c = first; c <= last; ++c) {
      const std::int64_t run = first + grid.rowStride * b + grid.plane * c;
      std::uint32_t word[termsPerAxis];
      for (int t = 0; t < termsPerAxis; ++t)
        word[t] = levelRun<taps>(at[t] + run);
      // Bytes lane by lane, four a each: after two interleaves, tap by tap,
      // four lanes each.
      const __m128i byLane = _mm_setr_epi32(static_cast<int>(word[0]), static_cast<int>(word[1]),
                                            static_cast<int>(word[2]), static_cast<int>(word[3]));
      const __m128i half = _mm_unpacklo_epi8(byLane, _mm_srli_si128(byLane, 8));
      const __m128i byTap = _mm_unpacklo_epi8(half, _mm_srli_si128(half, 8));
      _mm_store_si128(reinterpret_cast<__m128i*>(window.level[b - first][c - first]), byTap);
      const __m128i nonZero = _mm_xor_si128(_mm_cmpeq_epi8(byTap, zero), ones);
      const __m128i low = _mm_unpacklo_epi8(nonZero, nonZero);
      const __m128i high = _mm_unpackhi_epi8(nonZero, nonZero);
      __m128* mask = window.nonZero[b - first][c - first];
      mask[0] = _mm_castsi128_ps(_mm_unpacklo_epi16(low, low));
      mask[1] = _mm_castsi128_ps(_mm_unpackhi_epi16(low, low));
      mask[2] = _mm_castsi128_ps(_mm_unpacklo_epi16(high, high));
      mask[3] = _mm_castsi128_ps(_mm_unpackhi_epi16(high, high));
    }
  }
}

// The sums of the four terms, one per lane, for sample points q (by axis,
// then lane) whose windows lie wholly inside the volume: no tap is tested
// against the bounds. Each lane takes the steps of the general tap loop in
// the same order (kernel factors, weight products, level masks,
// subtractions), so its sum is that loop's sum to the bit.
template <int first, int last>
__m128 interiorTermSums(const LaneGrid& grid, const float* kernel, const __m128 q[3],
                        const std::uint8_t* const sampled[termsPerAxis],
                        const float* const column[termsPerAxis])
{
  constexpr int taps = last - first + 1;
  __m128 factor[3][taps];
  alignas(16) std::int32_t base[3][termsPerAxis];
  for (int k = 0; k < 3; ++k) {
    const __m128 p = q[k];
    // Inside the volume q ≥ 0, so the truncation is the floor.
    const __m128i floor = _mm_cvttps_epi32(p);
    _mm_store_si128(reinterpret_cast<__m128i*>(base[k]), floor);
    const __m128 fraction = _mm_sub_ps(p, _mm_cvtepi32_ps(floor));
    for (int o = first; o <= last; ++o) {
      // kernelWeight(o − fraction) in four lanes.
      alignas(16) std::int32_t entry[termsPerAxis];
      _mm_store_si128(reinterpret_cast<__m128i*>(entry),
                      sampling_detail::kernelEntries(fraction, _mm_set1_ps(static_cast<float>(o))));
      factor[k][o - first] =
          _mm_setr_ps(kernel[entry[0]], kernel[entry[1]], kernel[entry[2]], kernel[entry[3]]);
    }
  }
  const std::uint8_t* at[termsPerAxis];
  for (int t = 0; t < termsPerAxis; ++t)
    at[t] = sampled[t] + base[0][t] + grid.rowStride * base[1][t] + grid.plane * base[2][t];
  WindowLevels<taps> window;
  gatherWindowLevels<first, last>(at, grid, window);
  __m128 sum = _mm_setzero_ps();
  for (int a = 0; a < taps; ++a) {
    for (int b = 0; b < taps; ++b) {
      const __m128 weightAB = _mm_mul_ps(factor[1][b], factor[0][a]);
      for (int c = 0; c < taps; ++c) {
        const std::uint8_t* level = window.level[b][c][a];
        const __m128 cost = _mm_setr_ps(column[0][level[0]], column[1][level[1]],
                                        column[2][level[2]], column[3][level[3]]);
        const __m128 weight = _mm_mul_ps(weightAB, factor[2][c]);
        sum = _mm_sub_ps(sum, _mm_and_ps(_mm_mul_ps(weight, cost), window.nonZero[b][c][a]));
      }
    }
  }
  return sum;
}

#endif

// The values of the four terms of one axis at voxel v (index i), both
// probes inside the volume.
template <int first, int last>
void axisTermValues(const ForceFieldInput& call, const LaneGrid& grid, const int v[3],
                    std::int64_t i, int axis, std::int64_t s, float value[termsPerAxis])
{
#ifdef REG_SAMPLING_SSE2
  // Lanes 0 and 1 probe v + s and sample around v − s, lanes 2 and 3 the
  // other way round; lanes 0 and 2 are forward terms, 1 and 3 reverse.
  const std::int64_t stride[3] = {1, grid.rowStride, grid.plane};
  const std::int64_t probeIndex[2] = {i + s * stride[axis], i - s * stride[axis]};
  const std::int64_t startOnAxis[2] = {v[axis] - s, v[axis] + s};
  const std::uint8_t* sampled[termsPerAxis] = {call.reference, call.floating, call.reference,
                                               call.floating};
  const float* column[termsPerAxis];
  int activeTerms = 0;  // bit t: term t has a cost column, else it is 0
  for (int t = 0; t < termsPerAxis; ++t) {
    const TermRoles roles = termRoles(call, t % 2 == 0 ? Direction::Forward : Direction::Reverse);
    column[t] = costColumn(roles, probeIndex[t / 2]);
    activeTerms |= (column[t] != nullptr) << t;
    value[t] = 0.0f;
  }
  if (activeTerms == 0)
    return;
  // The sample points, axis by axis in four lanes: the start converted to
  // single, then the displacement added, or its negation (lanes 1 and 3),
  // which is the same single subtraction.
  const __m128 negateReverse = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
  __m128 q[3];
  __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (int k = 0; k < 3; ++k) {
    const float start[2] = {static_cast<float>(k == axis ? startOnAxis[0] : v[k]),
                            static_cast<float>(k == axis ? startOnAxis[1] : v[k])};
    const float shift[2] = {call.displacement[k][probeIndex[0]],
                            call.displacement[k][probeIndex[1]]};
    q[k] =
        _mm_add_ps(_mm_setr_ps(start[0], start[0], start[1], start[1]),
                   _mm_xor_ps(_mm_setr_ps(shift[0], shift[0], shift[1], shift[1]), negateReverse));
    inside = _mm_and_ps(inside, _mm_and_ps(_mm_cmpge_ps(q[k], _mm_set1_ps(grid.lowest)),
                                           _mm_cmplt_ps(q[k], _mm_set1_ps(grid.beyond[k]))));
  }
  const int insideTerms = _mm_movemask_ps(inside);
  // A term whose window reaches past the volume takes the general loop.
  for (int t = 0; t < termsPerAxis; ++t)
    if ((activeTerms & ~insideTerms) & (1 << t)) {
      const AxisTerm term = axisTerm(call, v, axis, s, t);
      value[t] = metricTerm(term.probe, term.probeOffset, term.direction);
    }
  const int laneTerms = activeTerms & insideTerms;
  if (laneTerms == 0)
    return;
  // A lane without a term of its own samples the corner window of the
  // volume in another lane's image with that lane's column (whose rows
  // cover that image's levels), so that its reads stay inside the arrays;
  // its sum is dropped.
  const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
  const __m128 ownLane = _mm_castsi128_ps(
      _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(laneTerms), laneBits), laneBits));
  for (int k = 0; k < 3; ++k)
    q[k] = _mm_or_ps(_mm_and_ps(ownLane, q[k]), _mm_andnot_ps(ownLane, _mm_set1_ps(grid.lowest)));
  int donor = 0;
  while (!(laneTerms & (1 << donor)))
    ++donor;
  for (int t = 0; t < termsPerAxis; ++t)
    if (!(laneTerms & (1 << t))) {
      sampled[t] = sampled[donor];
      column[t] = column[donor];
    }
  alignas(16) float sums[termsPerAxis];
  _mm_store_ps(sums, interiorTermSums<first, last>(grid, call.kernel, q, sampled, column));
  for (int t = 0; t < termsPerAxis; ++t)
    if (laneTerms & (1 << t))
      value[t] = sums[t];
#else
  (void)grid;
  (void)i;
  for (int t = 0; t < termsPerAxis; ++t) {
    const AxisTerm term = axisTerm(call, v, axis, s, t);
    value[t] = metricTerm(term.probe, term.probeOffset, term.direction);
  }
#endif
}

// The force of voxel i from its cost differences: G scaled to length |g|.
inline void storeForce(const float forwardDifference[3], const float reverseDifference[3],
                       const ForceFieldInput& input, std::int64_t i, float* fx, float* fy,
                       float* fz)
{
  float G[3];
  for (int k = 0; k < 3; ++k)
    G[k] = forwardDifference[k] - reverseDifference[k];
  float U[3] = {0.0f, 0.0f, 0.0f};
  if (!(G[0] == 0.0f && G[1] == 0.0f && G[2] == 0.0f)) {
    const float squares = (G[1] * G[1] + G[0] * G[0]) + G[2] * G[2];
    const float norm = static_cast<float>(std::sqrt(static_cast<double>(squares)));
    for (int k = 0; k < 3; ++k)
      U[k] = G[k] / norm;
  }
  fx[i] = U[0] * input.length;
  fy[i] = U[1] * input.length;
  fz[i] = U[2] * input.length;
}

template <int first, int last>
void forceFieldInWindow(const ForceFieldInput& input, float* fx, float* fy, float* fz)
{
  const Grid& grid = input.grid;
  // A dim of 0 or less leaves no voxel to visit, and d0·d1 of such a grid
  // need not be an int.
  if (grid.dim[0] <= 0 || grid.dim[1] <= 0 || grid.dim[2] <= 0)
    return;
  const LaneGrid lanes = laneGrid(grid, input.window);
  // Each voxel's force depends on the inputs alone, so the voxels are
  // visited in memory order (x innermost) rather than x outermost
  // order: neighbouring voxels then share their taps' cache lines.
  for (int z = 0; z < grid.dim[2]; ++z) {
    for (int y = 0; y < grid.dim[1]; ++y) {
      for (int x = 0; x < grid.dim[0]; ++x) {
        const std::int64_t i = grid.index(x, y, z);
        if (input.reference[i] == 0 && input.floating[i] == 0) {
          fx[i] = 0.0f;
          fy[i] = 0.0f;
          fz[i] = 0.0f;
          continue;
        }
        const int v[3] = {x, y, z};
        float forwardDifference[3] = {0.0f, 0.0f, 0.0f};
        float reverseDifference[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
          const int s = input.step[k];
          if (s == 0)
            continue;
          // The loop ends at the first probe outside the volume; when only
          // the second one is, the first probe's terms are dropped, so
          // neither is computed. In 64 bits: a huge step must end the loop,
          // not overflow.
          std::int64_t probeVoxel[3] = {x, y, z};
          probeVoxel[k] = static_cast<std::int64_t>(v[k]) + s;
          if (!insideVolume(grid, probeVoxel))
            break;
          probeVoxel[k] = static_cast<std::int64_t>(v[k]) - s;
          if (!insideVolume(grid, probeVoxel))
            break;
          float value[termsPerAxis];
          axisTermValues<first, last>(input, lanes, v, i, k, s, value);
          forwardDifference[k] = value[0] - value[2];
          reverseDifference[k] = value[1] - value[3];
        }
        storeForce(forwardDifference, reverseDifference, input, i, fx, fy, fz);
      }
    }
  }
}

}  // namespace

float forwardMetricTerm(const Probe& probe, const std::int64_t probeOffset[3])
{
  return metricTerm(probe, probeOffset, Direction::Forward);
}

float reverseMetricTerm(const Probe& probe, const std::int64_t probeOffset[3])
{
  return metricTerm(probe, probeOffset, Direction::Reverse);
}

void computeForceField(const ForceFieldInput& input, float* fx, float* fy, float* fz)
{
  // One instance per tap window, so that the tap loops have fixed bounds.
  const TapWindow window = input.window;
  if (window.first == -1 && window.last == 2)
    forceFieldInWindow<-1, 2>(input, fx, fy, fz);
  else if (window.first == -1 && window.last == 1)
    forceFieldInWindow<-1, 1>(input, fx, fy, fz);
  else
    forceFieldInWindow<0, 1>(input, fx, fy, fz);
}
