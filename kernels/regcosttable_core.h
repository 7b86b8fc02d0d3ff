// Cost table of a joint histogram by a metric code.
#pragma once

#include <cstdint>

// The metric codes, compared in this order; any other value selects no
// transform and leaves the table all zero.
enum MetricCode : int {
  Conditional = 1,
  LogConditional = 7,
  LogSquaredRatio = 2,
  SquaredRatio = 3,
  Ratio = 8,
  LogRatio = 6,
  LogJoint = 5,
};

// True for the codes that read the marginals m1 and m2.
bool metricReadsMarginals(int metric);

// The base-2 logarithm of a single above 0: natural log in double, divided
// in double by ln 2 rounded to single, the quotient rounded once to single.
float singleLog2(float x);

// Writes the cost table of `histogram` (rows × columns, column-major) into
// `table` (same size, all zero on entry). `rowMarginal` (m1, at least `rows`
// elements) and `columnMarginal` (m2, at least `columns`) are read only by
// the codes for which metricReadsMarginals holds.
void computeCostTable(const float* histogram, int rows, int columns, int metric,
                      const float* rowMarginal, const float* columnMarginal, float* table);
