// Reading an input whole or not at all: the header first, checked before
// any voxel memory exists, then the voxels under a watch on what ITK and
// its libraries print, then the voxel data counted where the reader itself
// would not notice a short file.
#ifndef WHOLEINPUT_H
#define WHOLEINPUT_H

#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "asciinumbers.h"
#include "declaredsize.h"
#include "inputfiles.h"
#include "inputformats.h"
#include "itkImageIOBase.h"
#include "itkImageIOFactory.h"
#include "itkMacro.h"
#include "jpegheader.h"
#include "readmessages.h"
#include "tiffextent.h"

inline void throwRefusedInput(const std::string& fileName, const std::string& reason)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, "Refusing " + fileName + ": " + reason,
                             ITK_LOCATION);
}

// ITK reads the first volume of a 4-D file into a 3-D image without a
// word; the programs work on one volume, so anything more is refused.
inline void requireOneVolume(const std::string& fileName, itk::ImageIOBase* io)
{
  for (unsigned axis = 3; axis < io->GetNumberOfDimensions(); ++axis) {
    if (io->GetDimensions(axis) > 1) {
      std::ostringstream reason;
      reason << "it holds " << io->GetDimensions(axis) << " volumes along axis " << axis
             << ", and the programs read a single 3-D volume.";
      throwRefusedInput(fileName, reason.str());
    }
  }
}

// ITK folds several values per voxel into one (colour into its luminance),
// which is what a byte conversion of a picture wants, but a vector read as
// a displacement component would be a wrong field. For the programs whose
// input is one, the header of a file read by readInputHeader is checked.
template <typename TReader>
void requireOneValuePerVoxel(TReader* reader)
{
  const itk::ImageIOBase* io = reader->GetImageIO();
  if (io->GetNumberOfComponents() > 1) {
    std::ostringstream reason;
    reason << "it holds " << io->GetNumberOfComponents() << " values per voxel ("
           << itk::ImageIOBase::GetPixelTypeAsString(io->GetPixelType())
           << "), and a displacement component has one; ITK would fold them into one value.";
    throwRefusedInput(reader->GetFileName(), reason.str());
  }
}

// Throws unless each of the files that hold the voxels of fileName exists
// and is a regular file.
inline void requireVoxelFiles(const std::string& fileName,
                              const std::vector<std::string>& voxelFiles)
{
  for (const std::string& voxelFile : voxelFiles) {
    if (!fileExists(voxelFile)) {
      throwRefusedInput(fileName, "its voxel file " + voxelFile + " does not exist.");
    }
    requireRegularFile(voxelFile);
  }
}

// Reads and checks the header of the reader's file: a regular file (before
// anything opens it), JPEG markers that reach the image data and TIFF
// directories that end (before ITK's formats are asked), one volume, voxel
// files that are regular files too (before the reader opens them), and a
// declared size that the file can hold. Reads no voxels; a second call
// costs only the checks that follow ITK's reading of the header. Returns
// where the voxels are stored.
template <typename TReader>
VoxelStorage readInputHeader(TReader* reader)
{
  const std::string fileName = reader->GetFileName();
  requireRegularFile(fileName);
  // Once the reader has read the header, ITK opens nothing more of it for
  // its information, so what guards ITK's first look is checked once.
  if (reader->GetImageIO() == nullptr) {
    requireWholeJpegMarkers(fileName);
    requireTiffDirectoriesEnd(fileName);
    // Which format will read it; what the formats print while they are
    // asked is judged when the reader asks them again below.
    itk::ImageIOBase::Pointer probed;
    captureStandardError([&] {
      probed = itk::ImageIOFactory::CreateImageIO(fileName.c_str(), itk::IOFileModeEnum::ReadMode);
    });
    if (probed.IsNotNull()) {
      const InputFormat& format = inputFormat(probed->GetNameOfClass());
      if (format.opensVoxelFilesWithHeader) {
        requireVoxelFiles(fileName, format.voxelFiles(fileName, probed));
      }
    }
  }
  watchReading(reader, [&] { reader->UpdateOutputInformation(); });
  itk::ImageIOBase* io = reader->GetImageIO();
  requireOneVolume(fileName, io);
  const InputFormat& format = inputFormat(io->GetNameOfClass());
  const std::vector<std::string> voxelFiles = format.voxelFiles(fileName, io);
  requireVoxelFiles(fileName, voxelFiles);
  // Voxels spread over several files are weighed by the reader.
  if (voxelFiles.size() != 1) {
    return VoxelStorage();
  }
  const VoxelStorage storage = format.storage(fileName, voxelFiles.front(), io);
  requireDeclaredSizeFits(storage);
  return storage;
}

// Runs the reader's Update; a failed allocation of the image, which ITK
// reports without a file name, names the file.
template <typename TReader>
void updateNamingAllocationFailure(TReader* reader)
{
  try {
    reader->Update();
    return;
  } catch (const itk::MemoryAllocationError&) {
  } catch (const std::bad_alloc&) {
  }
  std::ostringstream message;
  const auto size = reader->GetOutput()->GetLargestPossibleRegion().GetSize();
  message << "Reading " << reader->GetFileName() << " failed: there is not enough memory for its "
          << size[0] << " x " << size[1] << " x " << size[2] << " voxels.";
  throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
}

// Throws when the voxel data of a file that was read are fewer than its
// header promises, where the reader would not have said so.
inline void requireWholeVoxelData(const VoxelStorage& storage, DecompressedByteCount* decompressed)
{
  const std::uint64_t wanted = saturatingSum(storage.offset, storage.size);
  if (decompressed != nullptr && decompressed->bytes() < wanted) {
    throwShortInput(storage.file, wanted, decompressed->bytes(), "bytes");
  }
  if (storage.kind == VoxelStorage::AsciiValues) {
    const std::uint64_t found =
        readableAsciiNumbers(storage.file, storage.offset, storage.size, storage.valueType);
    if (found < storage.size) {
      throwShortInput(storage.file, storage.size, found, "values");
    }
  }
}

// Reads a reader's whole file, or throws: on a header the checks above
// refuse, on anything printed that means lost voxels, and on voxel data
// shorter than the header promises.
template <typename TReader>
void readWhole(TReader* reader)
{
  const VoxelStorage storage = readInputHeader(reader);
  std::unique_ptr<DecompressedByteCount> decompressed;
  if (storage.countInflated) {
    decompressed.reset(new DecompressedByteCount(storage.countInflated));
  }
  const FileInUse reading("reading", reader->GetFileName());
  watchReading(reader, [&] { updateNamingAllocationFailure(reader); });
  requireWholeVoxelData(storage, decompressed.get());
}

#endif
