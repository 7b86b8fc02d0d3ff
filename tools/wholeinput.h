// Reading an input whole or not at all. Several of ITK's readers take a
// file that ends early without a word: NIfTI and Analyze fill the missing
// voxels with 0, VTK with whatever its stream left (NaN in practice), Gipl
// with 0. For those formats the size of the voxel data is compared with
// what the file's header promises; MetaImage and TIFF report a short file
// themselves, on standard error, which the reading watches.
#ifndef WHOLEINPUT_H
#define WHOLEINPUT_H

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "diagnostics.h"
#include "itkImageIOBase.h"
#include "itkMetaDataObject.h"
#include "itkVTKImageIO.h"
#include "itk_zlib.h"

inline bool endsWith(const std::string& text, const std::string& ending)
{
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

inline bool fileExists(const std::string& fileName)
{
  struct stat status;
  return stat(fileName.c_str(), &status) == 0;
}

// The bytes a file holds, counted after decompression for a ".gz" file (a
// cut-off gzip stream ends where its data ends), or -1 when it cannot be read.
inline std::int64_t contentBytes(const std::string& fileName)
{
  if (!endsWith(fileName, ".gz")) {
    struct stat status;
    return stat(fileName.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
  }
  gzFile file = gzopen(fileName.c_str(), "rb");
  if (file == nullptr) {
    return -1;
  }
  std::int64_t total = 0;
  static char block[1 << 16];
  int count;
  while ((count = gzread(file, block, sizeof block)) > 0) {
    total += count;
  }
  gzclose(file);
  return total;
}

// The file that holds the voxels of a NIfTI or Analyze image: the file
// itself, or for a header/image pair the image file beside the header.
inline std::string niftiVoxelFile(const std::string& fileName,
                                  const itk::MetaDataDictionary& header)
{
  std::string type;
  itk::ExposeMetaData(header, "nifti_type", type);
  if (type == "1") {  // a single ".nii" file
    return fileName;
  }
  const bool compressed = endsWith(fileName, ".gz");
  const std::string stem = fileName.substr(0, fileName.size() - (compressed ? 7 : 4));
  const std::string extension = fileName.substr(stem.size() + 1, 3);
  if (extension == "img" || extension == "IMG") {
    return fileName;
  }
  const std::string image = stem + (extension == "HDR" ? ".IMG" : ".img");
  // The NIfTI library looks for the image file with the header's own
  // compression first, then with the other.
  return fileExists(compressed ? image + ".gz" : image) ? (compressed ? image + ".gz" : image)
                                                        : (compressed ? image : image + ".gz");
}

// Counts the numbers in an ASCII VTK file's voxel section, which starts
// headerSize bytes into the file; stops once `wanted` are found.
inline std::uint64_t countAsciiValues(const std::string& fileName, std::uint64_t headerSize,
                                      std::uint64_t wanted)
{
  std::ifstream file(fileName);
  file.seekg(static_cast<std::streamoff>(headerSize));
  std::uint64_t count = 0;
  std::string word;
  while (count < wanted && file >> word) {
    ++count;
  }
  return count;
}

inline void throwShortInput(const std::string& fileName, std::uint64_t wanted, std::int64_t found,
                            const char* unit)
{
  std::ostringstream message;
  message << fileName << " is cut short: its header promises " << wanted << ' ' << unit
          << ", the file holds " << found << '.';
  throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
}

// Throws when the voxel data of a file whose header `io` has read is
// shorter than the header says. Formats not named here either report a
// short file themselves or are left to ITK.
inline void requireWholeVoxelData(const std::string& fileName, itk::ImageIOBase* io)
{
  const std::string format = io->GetNameOfClass();
  const std::uint64_t voxelBytes = io->GetImageSizeInBytes();
  std::uint64_t headerBytes = 0;
  std::string dataFile = fileName;
  if (format == "NiftiImageIO") {
    std::string offset;
    itk::ExposeMetaData(io->GetMetaDataDictionary(), "vox_offset", offset);
    headerBytes = static_cast<std::uint64_t>(std::atof(offset.c_str()));
    dataFile = niftiVoxelFile(fileName, io->GetMetaDataDictionary());
  } else if (format == "GiplImageIO") {
    headerBytes = 256;  // the fixed Gipl header
  } else if (format == "VTKImageIO") {
    auto* vtk = static_cast<itk::VTKImageIO*>(io);
    headerBytes = vtk->GetHeaderSize();
    if (vtk->GetFileType() == itk::IOFileEnum::ASCII) {
      const std::uint64_t values = io->GetImageSizeInComponents();
      const std::uint64_t found = countAsciiValues(fileName, headerBytes, values);
      if (found < values) {
        throwShortInput(fileName, values, static_cast<std::int64_t>(found), "values");
      }
      return;
    }
  } else {
    return;
  }
  const std::int64_t found = contentBytes(dataFile);
  if (found < static_cast<std::int64_t>(headerBytes + voxelBytes)) {
    throwShortInput(dataFile, headerBytes + voxelBytes, found, "bytes");
  }
}

// Reads a reader's whole file, or throws: on anything printed while it is
// read, and on voxel data shorter than its header promises.
template <typename TReader>
void readWhole(TReader* reader)
{
  const std::string fileName = reader->GetFileName();
  watchDiagnostics("Reading " + fileName, [&] { reader->Update(); });
  requireWholeVoxelData(fileName, reader->GetImageIO());
}

#endif
