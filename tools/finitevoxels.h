// Voxels that are not finite numbers. One NaN or infinite voxel spreads
// along every line the smoothing passes it on, and takes the rescaling's
// range with it: the output would be all NaN or all 0, with no sign of why.
#ifndef FINITEVOXELS_H
#define FINITEVOXELS_H

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "itkMacro.h"

// Throws, naming the file and the count, when the volume a reader has read
// holds a NaN or an infinite voxel.
template <typename TReader>
void requireFiniteVoxels(TReader* reader)
{
  const auto* image = reader->GetOutput();
  const auto* voxels = image->GetBufferPointer();
  const std::uint64_t voxelCount = image->GetBufferedRegion().GetNumberOfPixels();
  std::uint64_t notFinite = 0;
  for (std::uint64_t index = 0; index < voxelCount; ++index) {
    notFinite += !std::isfinite(voxels[index]);
  }
  if (notFinite > 0) {
    std::ostringstream message;
    message << reader->GetFileName() << " holds " << notFinite << " of its " << voxelCount
            << " voxels that are not finite numbers (NaN or infinite); the smoothing and the "
               "rescaling need finite values.";
    throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
  }
}

#endif
