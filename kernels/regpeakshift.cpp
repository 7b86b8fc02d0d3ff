// mt=regpeakshift(): the largest whole-voxel displacement along each axis,
// the half-widths of regsamplehist's search box.
#include <cstdint>

#include "hostcontract.h"
#include "regpeakshift_core.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* /*prhs*/[])
{
  checkCallForm(nrhs, nlhs, 1, "mt=regpeakshift().");

  const mxArray* xd = requireVariable(Workspace::Global, "XD");
  // Counted in 64 bits: a component of 2^31 elements or more is scanned
  // whole instead of by a wrapped count.
  const auto elements = static_cast<std::int64_t>(mxGetNumberOfElements(xd));
  const mxArray* yd = requireVariable(Workspace::Global, "YD");
  const mxArray* zd = requireVariable(Workspace::Global, "ZD");

  // YD and ZD are read as far as XD reaches.
  const float* displacement[3] = {singleData(xd, elements, "XD"), singleData(yd, elements, "YD"),
                                  singleData(zd, elements, "ZD")};

  plhs[0] = createSingleMatrix(1, 3);
  peakShift(displacement, elements, singleResultData(plhs[0]));
}
