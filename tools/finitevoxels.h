// Voxels that are not finite numbers. One NaN or infinite voxel spreads
// along every line the smoothing passes it on, and takes the rescaling's
// range with it: the output would be all NaN or all 0, with no sign of why.
#ifndef FINITEVOXELS_H
#define FINITEVOXELS_H

#include <atomic>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "itkImageScanlineConstIterator.h"
#include "itkMacro.h"
#include "itkMultiThreaderBase.h"

// The voxels of the image's buffer that are NaN or infinite. Counted over
// ITK's threads, like its filters' passes: the first pass over a freshly
// read MetaImage costs about 6 ns a voxel on one thread.
template <typename TImage>
std::uint64_t countNonFiniteVoxels(const TImage* image)
{
  using RegionType = typename TImage::RegionType;
  std::atomic<std::uint64_t> total{0};
  const auto threader = itk::MultiThreaderBase::New();
  threader->template ParallelizeImageRegion<TImage::ImageDimension>(
      image->GetBufferedRegion(),
      [image, &total](const RegionType& region) {
        std::uint64_t count = 0;
        const auto lineLength = region.GetSize(0);
        itk::ImageScanlineConstIterator<TImage> line(image, region);
        for (; !line.IsAtEnd(); line.NextLine()) {
          const auto* voxels = image->GetBufferPointer() + image->ComputeOffset(line.GetIndex());
          for (itk::SizeValueType index = 0; index < lineLength; ++index) {
            count += !std::isfinite(voxels[index]);
          }
        }
        total += count;
      },
      nullptr);
  return total;
}

// Throws, naming the file and the count, when the volume a reader has read
// holds a NaN or an infinite voxel.
template <typename TReader>
void requireFiniteVoxels(TReader* reader)
{
  const auto* image = reader->GetOutput();
  const std::uint64_t notFinite = countNonFiniteVoxels(image);
  if (notFinite > 0) {
    std::ostringstream message;
    message << reader->GetFileName() << " holds " << notFinite << " of its "
            << image->GetBufferedRegion().GetNumberOfPixels()
            << " voxels that are not finite numbers (NaN or infinite); the smoothing and the "
               "rescaling need finite values.";
    throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
  }
}

// Throws when the image about to be written, computed from inputs that were
// all finite, holds a NaN or an infinite voxel: sums near the float limit
// overflow, and the smoothing spreads the infinity as NaN over the volume.
template <typename TImage>
void requireFiniteResult(const TImage* image, const std::string& outputName)
{
  const std::uint64_t notFinite = countNonFiniteVoxels(image);
  if (notFinite > 0) {
    std::ostringstream message;
    message << "Refusing to write " << outputName << ": the result overflowed the float range; "
            << notFinite << " of its " << image->GetBufferedRegion().GetNumberOfPixels()
            << " voxels are not finite numbers, though every input voxel was.";
    throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
  }
}

#endif
