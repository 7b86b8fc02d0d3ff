// Output names the programs refuse before they read or write anything:
// a name that no format accepts, and a volume bound for a format that
// holds a single 2-D image.
#ifndef OUTPUTFORMAT_H
#define OUTPUTFORMAT_H

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

#include "itkImageFileWriter.h"
#include "itkImageIOFactory.h"

// Throws ITK's own writer exception when no registered format accepts the
// name for writing, as the writer would, but before any input is read.
inline void requireOutputFormat(const std::string& fileName)
{
  if (itk::ImageIOFactory::CreateImageIO(fileName.c_str(), itk::IOFileModeEnum::WriteMode)
          .IsNull()) {
    const std::string message = "Could not create IO object for writing file " + fileName;
    throw itk::ImageFileWriterException(__FILE__, __LINE__, message.c_str(), ITK_LOCATION);
  }
}

// PNG, JPEG, JPEG 2000, BMP and TIFF hold 2-D images. Given a volume,
// ITK's PNG and JPEG 2000 writers store its first slice and report
// success, its TIFF writer makes pages of the slices and drops the third
// axis's spacing and the origin, and the JPEG and BMP writers refuse it
// only when writing.
inline bool isSliceOnlyFormat(const std::string& fileName)
{
  const std::string::size_type dot = fileName.find_last_of('.');
  if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos) {
    return false;
  }
  std::string extension = fileName.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* picture : {"png", "jpg", "jpeg", "jp2", "j2k", "jpt", "bmp", "tif", "tiff"}) {
    if (extension == picture) {
      return true;
    }
  }
  return false;
}

// Throws, before anything is written, when fileName names a 2-D format
// and the image (the one to be written, or its input of the same size) has
// more than one voxel along its third axis. Only then is the image's size
// read, from the file's header, so that for every other name the order of
// ITK's own failures stays as it was.
template <typename TImage>
void requireFormatHoldsImage(const char* fileName, TImage* image)
{
  if (!isSliceOnlyFormat(fileName)) {
    return;
  }
  image->UpdateOutputInformation();
  const auto size = image->GetLargestPossibleRegion().GetSize();
  if (size[2] > 1) {
    std::ostringstream message;
    message << "Refusing to write " << fileName
            << ": its format holds a single 2-D image, but the image is " << size[0] << " x "
            << size[1] << " x " << size[2]
            << " voxels; choose a volume format that keeps the spacing and origin, such as .mha, "
               ".nii or .vtk.";
    throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
  }
}

#endif
