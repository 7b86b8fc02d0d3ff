// [fx,fy,fz]=regforces: force per voxel from the cost tables METRICSPACE
// (forward) and METRICSPACE_REV (reverse) under the displacement field.
#include <climits>

#include "hostcontract.h"
#include "regforces_core.h"

namespace {

const char* const referenceLabel = "_REFERENCE_IMAGE_";
const char* const floatingLabel = "_FLOATING_IMAGE_";

struct CheckedCostTable {
  CostTableView view;
  std::int64_t columns;
  const char* label;
};

// A single cost table whose row count, the column stride, fits an int.
CheckedCostTable costTable(const mxArray* table, const char* label)
{
  const float* costs = singleData(table, 0, label);
  const auto rows = static_cast<std::int64_t>(mxGetM(table));
  if (rows > INT_MAX)
    stopTooLarge(label);
  return {{costs, static_cast<int>(rows)}, static_cast<std::int64_t>(mxGetN(table)), label};
}

// Every non-zero level of an image indexes the rows of one table and the
// columns of the other.
void requireLevelsInTables(const std::uint8_t* levels, std::int64_t voxels, const char* label,
                           const CheckedCostTable& rowsOf, const CheckedCostTable& columnsOf)
{
  const std::uint8_t highest = highestLevel(levels, voxels);
  const char* const message = "Prom\xECnn\xE1 %s m\xE1 \xFArove\xF2 %d mimo %s %s (%lld).\n";
  if (highest != 0 && highest >= rowsOf.view.rows)
    stopCall(message, label, highest, "\xF8\xE1\x64ky", rowsOf.label,
             static_cast<long long>(rowsOf.view.rows));
  if (highest != 0 && highest >= columnsOf.columns)
    stopCall(message, label, highest, "sloupce", columnsOf.label,
             static_cast<long long>(columnsOf.columns));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* /*prhs*/[])
{
  checkCallForm(nrhs, nlhs, 3, "[fx,fy,fz]=regforces.");

  const mxArray* imageToModel = requireVariable(Workspace::Caller, "ImageToModel");
  const mxArray* xstep = requireVariable(Workspace::Caller, "xstep");
  const mxArray* interpGet = requireVariable(Workspace::Caller, "interp_get");
  const mxArray* length = requireVariable(Workspace::Caller, "g");
  const mxArray* forwardTable = requireVariable(Workspace::Global, "METRICSPACE");
  const mxArray* reverseTable = requireVariable(Workspace::Global, "METRICSPACE_REV");
  const mxArray* kernel = requireVariable(Workspace::Global, "SPLY_GET");
  const DisplacementLookup field = requireDisplacementField();
  const mxArray* const* displacement = field.component;

  const ImageRoles roles = selectImageRoles(intSetting(imageToModel, "ImageToModel"));
  const mxArray* reference = requireVariable(Workspace::Global, roles.reference, referenceLabel);
  const mxArray* referenceData =
      requireField(reference, "data", referenceLabel, FieldMessage::Long);
  const mxArray* referenceDim = requireField(reference, "dim", referenceLabel, FieldMessage::Long);
  const mxArray* floating = requireVariable(Workspace::Global, roles.floating, floatingLabel);
  const mxArray* floatingData = requireField(floating, "data", floatingLabel, FieldMessage::Long);

  // Every input is there; make sure the computation stays inside them.
  int step[3];
  intSettingVector3(xstep, "xstep", step);
  const TapWindow window(intSetting(interpGet, "interp_get"));
  const float g = singleSetting(length, "g");
  const CheckedCostTable forward = costTable(forwardTable, "METRICSPACE");
  const CheckedCostTable reverse = costTable(reverseTable, "METRICSPACE_REV");
  const float* kernelTable = singleData(kernel, window.tableEntriesNeeded(), "SPLY_GET");
  int dim[3];
  intSettingVector3(referenceDim, "_REFERENCE_IMAGE_.dim", dim);
  const std::int64_t voxels = gridVoxelCount(dim, "_REFERENCE_IMAGE_.dim");
  // d1·d2 as an int product of the extents as they are: two negative
  // extents give a positive column count, with no voxel to visit.
  const int columns = intProduct(dim[1], dim[2], "_REFERENCE_IMAGE_.dim");
  // Filled in lookup order, so that the first bad input is the one named.
  ForceFieldInput input{
      {{dim[0], dim[1], dim[2]}},
      nullptr,
      nullptr,
      {singleData(displacement[0], voxels, "XD"), singleData(displacement[1], voxels, "YD"),
       singleData(displacement[2], voxels, "ZD")},
      kernelTable,
      forward.view,
      reverse.view,
      window,
      {step[0], step[1], step[2]},
      g};
  input.reference = byteData(referenceData, voxels, "_REFERENCE_IMAGE_.data");
  input.floating = byteData(floatingData, voxels, "_FLOATING_IMAGE_.data");
  requireLevelsInTables(input.reference, voxels, "_REFERENCE_IMAGE_.data", forward, reverse);
  requireLevelsInTables(input.floating, voxels, "_FLOATING_IMAGE_.data", reverse, forward);

  float* force[3];
  for (int k = 0; k < 3; ++k) {
    plhs[k] = createSingleMatrix(dim[0], columns);
    force[k] = singleResultData(plhs[k]);
  }
  computeForceField(input, force[0], force[1], force[2]);
}
