// H=regcosttable(): cost table of the joint histogram HISTOGRAM by the
// metric code `metric`, with the marginals m1 (rows) and m2 (columns).
#include <climits>

#include "hostcontract.h"
#include "regcosttable_core.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* /*prhs*/[])
{
  checkCallForm(nrhs, nlhs, 1, "H=regcosttable().");

  // All four are required whatever the code.
  const mxArray* histogram = requireVariable(Workspace::Caller, "HISTOGRAM");
  const mxArray* metricSetting = requireVariable(Workspace::Caller, "metric");
  const mxArray* rowMarginal = requireVariable(Workspace::Caller, "m1");
  const mxArray* columnMarginal = requireVariable(Workspace::Caller, "m2");

  // Every input is there; make sure the computation stays inside them.
  const float* P = singleData(histogram, 0, "HISTOGRAM");
  const auto rows = static_cast<long long>(mxGetM(histogram));
  const auto columns = static_cast<long long>(mxGetN(histogram));
  // Sizes and the element index k are 32-bit ints.
  if (rows > INT_MAX || columns > INT_MAX || rows * columns > INT_MAX)
    stopTooLarge("HISTOGRAM");
  const int metric = intSetting(metricSetting, "metric");
  const float* m1 = nullptr;
  const float* m2 = nullptr;
  if (metricReadsMarginals(metric)) {
    m1 = singleData(rowMarginal, rows, "m1");
    m2 = singleData(columnMarginal, columns, "m2");
  }

  plhs[0] = createSingleMatrix(static_cast<int>(rows), static_cast<int>(columns));
  clearResult(plhs[0]);
  computeCostTable(P, static_cast<int>(rows), static_cast<int>(columns), metric, m1, m2,
                   singleResultData(plhs[0]));
}
