// I=regentropies(pm, pn, pmn): mutual information and entropy ratio, in
// bits, of the joint distribution pmn (rows × columns) and its marginals.
// The one plug-in that takes arguments; it looks up no host variable and
// accepts any number of results.
#include "hostcontract.h"
#include "regentropies_core.h"

namespace {

const char* const argumentNames[3] = {"pm", "pn", "pmn"};

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
  // Arguments are taken by position and extra ones ignored; a missing one
  // would leave nothing to read.
  if (nrhs < 3)
    stopCall("Nem\xE1m argument %s.\n", argumentNames[nrhs < 0 ? 0 : nrhs]);

  // The sizes come from pmn alone; the marginals must cover them. pn is read
  // only during the first row's pass, so without rows it may be empty.
  const auto rows = static_cast<std::int64_t>(mxGetM(prhs[2]));
  const auto columns = static_cast<std::int64_t>(mxGetN(prhs[2]));
  const float* pm = singleData(prhs[0], rows, argumentNames[0]);
  const float* pn = singleData(prhs[1], rows > 0 ? columns : 0, argumentNames[1]);
  const float* pmn = singleData(prhs[2], rows * columns, argumentNames[2]);

  plhs[0] = createSingleMatrix(1, 2);
  if (!mutualInformation(pm, pn, pmn, rows, columns, singleResultData(plhs[0])))
    mexPrintf("wrn: Hmn=0.\n");
}
