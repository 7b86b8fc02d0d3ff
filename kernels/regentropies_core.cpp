#include "regentropies_core.h"

#include <cmath>

namespace {

// ln 2 rounded to single, as the divisor of every term.
constexpr float ln2 = 0.693147182464599609375f;

// H − p·log2(p): the logarithm times p, then the division by ln 2, then the
// subtraction from H, all in double with one rounding to single at the end.
// This order fixes the low bits of every accumulator. Only ±0 is skipped;
// NaN and negative elements turn H into NaN.
inline void addEntropyTerm(float& entropy, float p)
{
  if (p == 0.0f)
    return;
  const double weighted = std::log(static_cast<double>(p)) * static_cast<double>(p);
  const double bits = weighted / static_cast<double>(ln2);
  entropy = static_cast<float>(static_cast<double>(entropy) - bits);
}

}  // namespace

bool mutualInformation(const float* pm, const float* pn, const float* pmn, std::int64_t rows,
                       std::int64_t columns, float result[2])
{
  float hm = 0.0f;
  float hn = 0.0f;
  float hmn = 0.0f;
  // Rows outermost: Hmn gathers row by row, and the pn terms are taken during
  // the first row's pass, so pn is read only when there is a row.
  for (std::int64_t i = 0; i < rows; ++i) {
    addEntropyTerm(hm, pm[i]);
    for (std::int64_t j = 0; j < columns; ++j) {
      if (i == 0)
        addEntropyTerm(hn, pn[j]);
      addEntropyTerm(hmn, pmn[i + rows * j]);
    }
  }
  const float marginals = hn + hm;
  result[0] = marginals - hmn;
  if (hmn == 0.0f)
    return false;
  result[1] = marginals / hmn;
  return true;
}
