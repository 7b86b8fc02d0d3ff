#include "regcosttable_core.h"

#include <cmath>

namespace {

// ln 2 rounded to single once, then widened wherever it divides.
float singleLn2()
{
  return static_cast<float>(std::log(2.0));
}

float logOf(float x, float ln2)
{
  return static_cast<float>(std::log(static_cast<double>(x)) / static_cast<double>(ln2));
}

// Running minimum of the values a logarithmic transform writes; `low > v`
// keeps a NaN v out of it.
struct LowestWritten {
  float low = 1.0e10f;

  float write(float v)
  {
    if (low > v)
      low = v;
    return v;
  }
};

// Every element that does not compare equal to 0 (NaN included) drops by
// twice the lowest written value, so the lowest one ends at −low.
void shiftLogCosts(float* table, std::int64_t elements, float low)
{
  const float shift = low * 2.0f;
  for (std::int64_t k = 0; k < elements; ++k)
    if (table[k] != 0.0f)
      table[k] = table[k] - shift;
}

// Codes 1 and 7: each row divided by its own sum, formed first over the
// whole row in ascending column order. A row whose sum is not above 0 (NaN
// included) stays all zero.
template <typename Write>
void forEachConditional(const float* histogram, int rows, int columns, Write&& write)
{
  for (int i = 0; i < rows; ++i) {
    float rowSum = 0.0f;
    for (int j = 0; j < columns; ++j)
      rowSum = rowSum + histogram[i + static_cast<std::int64_t>(rows) * j];
    if (!(rowSum > 0.0f))
      continue;
    for (int j = 0; j < columns; ++j)
      write(i + static_cast<std::int64_t>(rows) * j, rowSum);
  }
}

// Codes 2, 3, 6 and 8: every element whose marginal product m2[j]·m1[i] is
// above 0, rows outermost.
template <typename Write>
void forEachMarginalProduct(int rows, int columns, const float* rowMarginal,
                            const float* columnMarginal, Write&& write)
{
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      const float product = columnMarginal[j] * rowMarginal[i];
      if (product > 0.0f)
        write(i + static_cast<std::int64_t>(rows) * j, product);
    }
}

}  // namespace

bool metricReadsMarginals(int metric)
{
  return metric == LogSquaredRatio || metric == SquaredRatio || metric == Ratio ||
         metric == LogRatio;
}

float singleLog2(float x)
{
  return logOf(x, singleLn2());
}

void computeCostTable(const float* histogram, int rows, int columns, int metric,
                      const float* rowMarginal, const float* columnMarginal, float* table)
{
  const float ln2 = singleLn2();
  const float* P = histogram;
  const std::int64_t elements = static_cast<std::int64_t>(rows) * columns;
  LowestWritten lowest;
  switch (metric) {
    case Conditional:
      forEachConditional(P, rows, columns,
                         [&](std::int64_t k, float rowSum) { table[k] = P[k] / rowSum; });
      return;
    case LogConditional:
      forEachConditional(P, rows, columns, [&](std::int64_t k, float rowSum) {
        if (P[k] > 0.0f)
          table[k] = lowest.write(logOf(P[k] / rowSum, ln2));
      });
      break;
    case LogSquaredRatio:
      forEachMarginalProduct(rows, columns, rowMarginal, columnMarginal,
                             [&](std::int64_t k, float q) {
                               if (P[k] > 0.0f)
                                 table[k] = lowest.write(logOf((P[k] * P[k]) / q, ln2));
                             });
      break;
    case SquaredRatio:
      forEachMarginalProduct(rows, columns, rowMarginal, columnMarginal,
                             [&](std::int64_t k, float q) { table[k] = (P[k] * P[k]) / q; });
      return;
    case Ratio:
      forEachMarginalProduct(rows, columns, rowMarginal, columnMarginal,
                             [&](std::int64_t k, float q) { table[k] = P[k] / q; });
      return;
    case LogRatio:
      forEachMarginalProduct(rows, columns, rowMarginal, columnMarginal,
                             [&](std::int64_t k, float q) {
                               if (P[k] > 0.0f)
                                 table[k] = lowest.write(logOf(P[k] / q, ln2));
                             });
      break;
    case LogJoint:
      for (std::int64_t k = 0; k < elements; ++k)
        if (P[k] > 0.0f)
          table[k] = lowest.write(logOf(P[k], ln2));
      break;
    default:
      return;
  }
  shiftLogCosts(table, elements, lowest.low);
}
