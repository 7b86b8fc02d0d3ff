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

#include "declaredsize.h"
#include "inputfiles.h"
#include "itkImageIOBase.h"
#include "itkMacro.h"
#include "readmessages.h"

// ITK reads the first volume of a 4-D file into a 3-D image and folds
// several values per voxel into one, both without a word; the programs
// work on one value per voxel of one volume, so anything else is refused.
inline void requireOneVolume(const std::string& fileName, itk::ImageIOBase* io)
{
  std::ostringstream reason;
  if (io->GetNumberOfComponents() > 1) {
    reason << "it holds " << io->GetNumberOfComponents() << " values per voxel ("
           << itk::ImageIOBase::GetPixelTypeAsString(io->GetPixelType())
           << "), and the programs read one.";
  }
  for (unsigned axis = 3; axis < io->GetNumberOfDimensions() && reason.str().empty(); ++axis) {
    if (io->GetDimensions(axis) > 1) {
      reason << "it holds " << io->GetDimensions(axis) << " volumes along axis " << axis
             << ", and the programs read a single 3-D volume.";
    }
  }
  if (!reason.str().empty()) {
    throw itk::ExceptionObject(__FILE__, __LINE__, "Refusing " + fileName + ": " + reason.str(),
                               ITK_LOCATION);
  }
}

// Reads and checks the header of the reader's file: a regular file (before
// anything opens it), one value per voxel of one volume, and a declared
// size that the file can hold. Reads no voxels; a second call costs only
// the checks. Returns where the voxels are stored.
template <typename TReader>
VoxelStorage readInputHeader(TReader* reader)
{
  const std::string fileName = reader->GetFileName();
  requireRegularFile(fileName);
  watchReading(reader, [&] { reader->UpdateOutputInformation(); });
  itk::ImageIOBase* io = reader->GetImageIO();
  requireOneVolume(fileName, io);
  const VoxelStorage storage = voxelStorage(fileName, io);
  requireRegularFile(storage.file);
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
    const std::uint64_t found = countAsciiValues(storage.file, storage.offset, storage.size);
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
  if (storage.kind == VoxelStorage::Gzipped) {
    decompressed.reset(new DecompressedByteCount(storage.file));
  }
  const FileInUse reading("reading", reader->GetFileName());
  watchReading(reader, [&] { updateNamingAllocationFailure(reader); });
  requireWholeVoxelData(storage, decompressed.get());
}

#endif
