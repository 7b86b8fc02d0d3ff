// J=regvolchange: Jacobian determinant of the mapping at every voxel, from
// the nine derivative volumes XDdx ... ZDdz of the caller.
#include <climits>
#include <cstdint>

#include "hostcontract.h"
#include "regvolchange_core.h"

namespace {

const char* const callForm = "J=regvolchange.";
const char* const derivativeNames[9] = {"XDdx", "XDdy", "XDdz", "YDdx", "YDdy",
                                        "YDdz", "ZDdx", "ZDdy", "ZDdz"};

// The grid is ZDdz's first three extents. The host drops trailing singleton
// dimensions, so a one-slice volume arrives as a matrix: missing extents
// count as 1. Returns d0·d1·d2, counted in 64 bits since the volumes are
// walked with one flat index; extents beyond int stop the call.
std::int64_t gridOf(const mxArray* volume, int dim[3])
{
  const mwSize dimensionCount = mxGetNumberOfDimensions(volume);
  const mwSize* extents = mxGetDimensions(volume);
  std::int64_t voxels = 1;
  for (int k = 0; k < 3; ++k) {
    const std::int64_t extent = k < dimensionCount ? extents[k] : 1;
    if (extent > INT_MAX || (extent > 0 && voxels > INT64_MAX / extent))
      stopTooLarge("ZDdz");
    voxels *= extent;
    dim[k] = static_cast<int>(extent);
  }
  return voxels;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* /*prhs*/[])
{
  checkCallForm(nrhs, nlhs, 1, callForm);

  const mxArray* volumes[9];
  for (int k = 0; k < 9; ++k)
    volumes[k] = requireVariable(Workspace::Caller, derivativeNames[k]);

  // Every input is there; each must cover the grid that ZDdz sets.
  int dim[3];
  const std::int64_t voxels = gridOf(volumes[8], dim);
  DisplacementGradient gradient;
  for (int k = 0; k < 9; ++k)
    gradient.derivative[k] = singleData(volumes[k], voxels, derivativeNames[k]);

  plhs[0] = createSingleArray3(dim);
  jacobianDeterminant(gradient, voxels, singleResultData(plhs[0]));
}
