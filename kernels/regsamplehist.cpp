// VZORY=regsamplehist(): one joint histogram of MODEL against the moved
// IMAGE for each set of sample voxels, stacked along the third dimension.
#include <cstdint>

#include "hostcontract.h"
#include "regsamplehist_core.h"

namespace {

const char* const callForm = "VZORY=regsamplehist().";
const char* const imageLabel = "_IMAGE_";
const char* const modelLabel = "_REFERENCE_IMAGE_";

// The work buffers hold 2000 entries, or more when one clipped search box
// holds more voxels than that: a sample must never gather past them.
constexpr std::int64_t shepardBufferEntries = 2000;

// Every sample must be numbered 1..voxels, the numbers the grid decodes.
void requireSampleVoxels(const std::int32_t* sampleVoxels, std::int64_t samples,
                         std::int64_t voxels)
{
  for (std::int64_t q = 0; q < samples; ++q)
    if (sampleVoxels[q] < 1 || sampleVoxels[q] > voxels)
      stopCall("Prom\xECnn\xE1 Shoots_x m\xE1 index %d mimo obraz.\n", sampleVoxels[q]);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* /*prhs*/[])
{
  checkCallForm(nrhs, nlhs, 1, callForm);

  const mxArray* halfWidths = requireVariable(Workspace::Caller, "mt");
  const mxArray* shootsX = requireVariable(Workspace::Caller, "Shoots_x");
  const mxArray* shootsI = requireVariable(Workspace::Caller, "Shoots_i");
  // Samples per set and sets, as the host's 32-bit counts.
  const int samplesPerSet = static_cast<int>(mxGetM(shootsI));
  const int sets = static_cast<int>(mxGetN(shootsI));
  const mxArray* interpSet = requireVariable(Workspace::Caller, "interp_set");
  const mxArray* radius = requireVariable(Workspace::Caller, "R");
  const mxArray* nonuniform = requireVariable(Workspace::Caller, "ImageIsNonuniform");
  const mxArray* kernel = requireVariable(Workspace::Global, "SPLY_SET");
  const DisplacementLookup field = requireDisplacementField();
  const mxArray* const* displacement = field.component;
  const mxArray* image = requireVariable(Workspace::Global, "IMAGE", imageLabel);
  const mxArray* imageData = requireField(image, "data", imageLabel, FieldMessage::Short);
  const mxArray* imageDim = requireField(image, "dim", imageLabel, FieldMessage::Short);
  const mxArray* imageCalib = requireField(image, "calib", imageLabel, FieldMessage::Short);
  const mxArray* model = requireVariable(Workspace::Global, "MODEL", modelLabel);
  const mxArray* modelData = requireField(model, "data", modelLabel, FieldMessage::Short);
  const mxArray* modelCalib = requireField(model, "calib", modelLabel, FieldMessage::Short);

  // Every input is there; make sure the computation stays inside them.
  SampleHistogramInput input{};
  ShepardSearch search{};
  intSettingVector3(halfWidths, "mt", search.halfWidth);
  const TapWindow window(intSetting(interpSet, "interp_set"));
  search.radius = singleSetting(radius, "R");
  const bool shepard = intSetting(nonuniform, "ImageIsNonuniform") == 1;
  intSettingVector3(imageDim, "_IMAGE_.dim", input.grid.dim);
  // Samples are numbered 1..dim0·dim1·dim2, the product of the extents as
  // they are: with two negative extents a sample decodes to a voxel outside
  // the grid and spreads nothing, yet its own voxel's data is read.
  const std::int64_t product = gridProduct(input.grid.dim, "_IMAGE_.dim");
  const std::int64_t voxels = product > 0 ? product : 0;

  input.samplesPerSet = samplesPerSet;
  input.sets = sets;
  const std::int64_t samples =
      samplesPerSet > 0 && sets > 0 ? static_cast<std::int64_t>(samplesPerSet) * sets : 0;
  input.sampleVoxels = int32Data(shootsX, samples, "Shoots_x");
  input.sampleWeights = singleData(shootsI, samples, "Shoots_i");
  // Shepard sampling never reads the kernel table.
  const float* table =
      shepard ? nullptr : singleData(kernel, window.tableEntriesNeeded(), "SPLY_SET");
  input.displacement[0] = singleData(displacement[0], voxels, "XD");
  input.displacement[1] = singleData(displacement[1], voxels, "YD");
  input.displacement[2] = singleData(displacement[2], voxels, "ZD");
  input.image = byteData(imageData, voxels, "_IMAGE_.data");
  input.columns = levelCount(imageCalib, "_IMAGE_.calib");
  search.imageLowest = byteData(imageCalib, 2, "_IMAGE_.calib")[0];
  input.model = byteData(modelData, voxels, "_REFERENCE_IMAGE_.data");
  input.rows = levelCount(modelCalib, "_REFERENCE_IMAGE_.calib");
  input.modelLowest = byteData(modelCalib, 2, "_REFERENCE_IMAGE_.calib")[0];
  requireSampleVoxels(input.sampleVoxels, samples, voxels);
  // Partial-volume spreading takes the raw IMAGE level as the column,
  // Shepard sampling the level less calib[0].
  requireLevelsWithin(input.image, voxels, shepard ? search.imageLowest : 0, input.columns,
                      "_IMAGE_.data");
  requireLevelsWithin(input.model, voxels, input.modelLowest, input.rows, "_REFERENCE_IMAGE_.data");

  const int dimensions[3] = {input.rows, input.columns, sets};
  plhs[0] = createSingleArray3(dimensions);
  clearResult(plhs[0]);
  float* slices = singleResultData(plhs[0]);
  if (!shepard) {
    accumulatePartialVolume(input, table, window, slices);
    return;
  }

  const std::int64_t needed = shepardEntriesNeeded(input.grid, search.halfWidth);
  const std::int64_t entries = needed > shepardBufferEntries ? needed : shepardBufferEntries;
  auto* weights = static_cast<float*>(mxCalloc(entries, sizeof(float)));
  if (weights == nullptr)
    stopCall("allocation failure in h.");
  auto* levels = static_cast<std::int32_t*>(mxCalloc(entries, sizeof(std::int32_t)));
  if (levels == nullptr)
    stopCall("allocation failure in a.");
  accumulateShepard(input, search, weights, levels, slices);
  mxFree(weights);
  mxFree(levels);
}
