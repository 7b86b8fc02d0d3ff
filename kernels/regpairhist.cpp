// H=regpairhist(): joint histogram of the reference and floating images
// under the displacement field XD, YD, ZD.
#include "hostcontract.h"
#include "regpairhist_core.h"

namespace {

const char* const callForm = "H=regpairhist().";
const char* const referenceLabel = "_REFERENCE_IMAGE_";
const char* const floatingLabel = "_FLOATING_IMAGE_";

// The floating data must lie on the reference grid: dim0 rows and dim1·dim2
// columns (an int product, as the host compares it).
void checkFloatingSize(const mxArray* floatingData, const int dim[3])
{
  const int rowsWanted = dim[0];
  // Multiplied as unsigned so that a product beyond the int range wraps modulo 2^32 instead of
  // overflowing a signed int; converting back to int keeps that wrapped value for the comparison.
  const int columnsWanted =
      static_cast<int>(static_cast<unsigned>(dim[1]) * static_cast<unsigned>(dim[2]));
  // Kept in long long so that a row count beyond the int range cannot compare equal to rowsWanted
  // by truncation.
  const auto rows = static_cast<long long>(mxGetM(floatingData));
  if (rows == rowsWanted && static_cast<long long>(mxGetN(floatingData)) == columnsWanted)
    return;
  // The array extents are narrowed to int here only to match the %d format.
  mexPrintf("m_model=%d, mxGetM=%d,idim*idim=%d,mxGetN=%d\n", rowsWanted,
            static_cast<int>(mxGetM(floatingData)), columnsWanted,
            static_cast<int>(mxGetN(floatingData)));
  stopCall("Chybne rozmery obrazu.");
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* /*prhs*/[])
{
  checkCallForm(nrhs, nlhs, 1, callForm);

  const mxArray* imageToModel = requireVariable(Workspace::Caller, "ImageToModel");
  const mxArray* interpSet = requireVariable(Workspace::Caller, "interp_set");
  const mxArray* kernel = requireVariable(Workspace::Global, "SPLY_SET");
  const DisplacementLookup field = requireDisplacementField();
  const mxArray* const* displacement = field.component;

  // The ImageToModel setting picks which global variables play the reference and floating roles.
  const ImageRoles roles = selectImageRoles(intSetting(imageToModel, "ImageToModel"));
  const mxArray* reference = requireVariable(Workspace::Global, roles.reference, referenceLabel);
  const mxArray* referenceData =
      requireField(reference, "data", referenceLabel, FieldMessage::Short);
  const mxArray* referenceDim = requireField(reference, "dim", referenceLabel, FieldMessage::Short);
  int dim[3];
  // Read before the floating image is looked up, because its size check needs these extents.
  intSettingVector3(referenceDim, "_REFERENCE_IMAGE_.dim", dim);
  const mxArray* referenceCalib =
      requireField(reference, "calib", referenceLabel, FieldMessage::Short);

  const mxArray* floating = requireVariable(Workspace::Global, roles.floating, floatingLabel);
  const mxArray* floatingData = requireField(floating, "data", floatingLabel, FieldMessage::Short);
  // Checked before the floating calib lookup, so a size mismatch is reported first.
  checkFloatingSize(floatingData, dim);
  const mxArray* floatingCalib =
      requireField(floating, "calib", floatingLabel, FieldMessage::Short);

  // Every input is there; make sure the computation stays inside them.
  PairHistogramInput input{{{dim[0], dim[1], dim[2]}},
                           nullptr,
                           nullptr,
                           {nullptr, nullptr, nullptr},
                           nullptr,
                           TapWindow(intSetting(interpSet, "interp_set")),
                           0};
  const std::int64_t voxels = gridVoxelCount(dim, "_REFERENCE_IMAGE_.dim");
  // The kernel table must hold every entry the tap window of interp_set can index.
  input.kernel = singleData(kernel, input.window.tableEntriesNeeded(), "SPLY_SET");
  input.displacement[0] = singleData(displacement[0], voxels, "XD");
  input.displacement[1] = singleData(displacement[1], voxels, "YD");
  input.displacement[2] = singleData(displacement[2], voxels, "ZD");
  input.reference = byteData(referenceData, voxels, "_REFERENCE_IMAGE_.data");
  input.floating = byteData(floatingData, voxels, "_FLOATING_IMAGE_.data");
  input.rows = levelCount(referenceCalib, "_REFERENCE_IMAGE_.calib");
  const int columns = levelCount(floatingCalib, "_FLOATING_IMAGE_.calib");
  // Each level must be below its calib's level count so that it indexes a row (reference) or
  // column (floating) of the histogram.
  requireLevelsBelow(input.reference, voxels, input.rows, "_REFERENCE_IMAGE_.data");
  requireLevelsBelow(input.floating, voxels, columns, "_FLOATING_IMAGE_.data");

  plhs[0] = createSingleMatrix(input.rows, columns);
  // Zeroed first, since the accumulation that follows adds into the histogram.
  clearResult(plhs[0]);
  accumulatePairHistogram(input, singleResultData(plhs[0]));
}
