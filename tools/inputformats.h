// What the checked read knows of each image format, in one table keyed by
// the name of the ITK ImageIO class that reads it: where its voxels lie,
// how their size is weighed against the file, and which of the lines its
// library prints while reading do not mean lost voxels. A format that is
// not in the table has its voxels in the file named, is left to its reader
// to weigh, and fails a read on any printed line. Suffixes are matched as
// the ITK module that reads the file matches them, case included.
#ifndef INPUTFORMATS_H
#define INPUTFORMATS_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "declaredsize.h"
#include "inputfiles.h"
#include "itkImageIOBase.h"
#include "itkMetaDataObject.h"
#include "itkMetaImageIO.h"
#include "itkVTKImageIO.h"
#include "nifti1_io.h"
#include "tiffextent.h"

struct InputFormat {
  const char* imageIO;
  // The files that hold the voxels of fileName, whose header io has read;
  // the first is the one weighed.
  std::vector<std::string> (*voxelFiles)(const std::string& fileName, itk::ImageIOBase* io);
  // How the voxels in that first file are stored.
  VoxelStorage (*storage)(const std::string& voxelFile, itk::ImageIOBase* io);
  // A printed line that is no sign of lost voxels; null when every line is.
  bool (*harmlessLine)(const std::string& line);
};

// --- Where the voxels lie -------------------------------------------------

inline std::vector<std::string> theFileItself(const std::string& fileName, itk::ImageIOBase*)
{
  return {fileName};
}

// A NIfTI file, or the image file of a header/image pair. The NIfTI
// library takes ".gz" and the pair's suffixes in either case, and looks
// for the image file in the case of the header's suffix, first with the
// header's own compression, then with the other.
inline std::vector<std::string> niftiVoxelFiles(const std::string& fileName,
                                                itk::ImageIOBase* io)
{
  std::string type;
  itk::ExposeMetaData(io->GetMetaDataDictionary(), "nifti_type", type);
  const bool compressed = endsWithIgnoringCase(fileName, ".gz");
  const std::string named = compressed ? fileName.substr(0, fileName.size() - 3) : fileName;
  if (type == "1" || endsWithIgnoringCase(named, ".img")) {  // a single ".nii", or the image named
    return {fileName};
  }
  const std::string stem = named.substr(0, named.size() - 4);
  const bool upperCase = named.compare(named.size() - 3, 3, "HDR") == 0;
  const std::string image = stem + (upperCase ? ".IMG" : ".img");
  const std::string imageCompressed = image + (upperCase ? ".GZ" : ".gz");
  const std::string& first = compressed ? imageCompressed : image;
  const std::string& second = compressed ? image : imageCompressed;
  return {fileExists(first) || !fileExists(second) ? first : second};
}

// A MetaImage header followed by its voxels in the same file.
inline bool holdsItsOwnVoxels(MetaImage* header)
{
  const std::string named = header->ElementDataFileName();
  return named.empty() || named == "LOCAL" || named == "Local" || named == "local";
}

// The header file itself for "LOCAL", else the file it names, relative to
// the header's folder; a list or a numbered series names several.
inline std::vector<std::string> metaImageVoxelFiles(const std::string& fileName,
                                                    itk::ImageIOBase* io)
{
  MetaImage* header = static_cast<itk::MetaImageIO*>(io)->GetMetaImagePointer();
  if (holdsItsOwnVoxels(header)) {
    return {fileName};
  }
  const std::string named = header->ElementDataFileName();
  if (named.compare(0, 4, "LIST") == 0 || named.find('%') != std::string::npos) {
    return {};
  }
  if (named[0] == '/') {
    return {named};
  }
  const std::string::size_type slash = fileName.rfind('/');
  return {slash == std::string::npos ? named : fileName.substr(0, slash + 1) + named};
}

// --- How their size is weighed --------------------------------------------

inline VoxelStorage leftToTheReader(const std::string& voxelFile, itk::ImageIOBase*)
{
  VoxelStorage storage;
  storage.file = voxelFile;
  return storage;
}

// Raw voxels after `offset` bytes, in the type ITK reads.
inline VoxelStorage rawVoxels(const std::string& voxelFile, itk::ImageIOBase* io,
                              std::uint64_t offset)
{
  VoxelStorage storage;
  storage.file = voxelFile;
  storage.kind = VoxelStorage::Raw;
  storage.offset = offset;
  storage.size = saturatingProduct(declaredValues(io), io->GetComponentSize());
  return storage;
}

// The same, read through gzip when the file's name says so.
inline VoxelStorage rawOrGzippedVoxels(const std::string& voxelFile, itk::ImageIOBase* io,
                                       std::uint64_t offset)
{
  VoxelStorage storage = rawVoxels(voxelFile, io, offset);
  if (endsWithIgnoringCase(voxelFile, ".gz")) {
    storage.kind = VoxelStorage::Gzipped;
  }
  return storage;
}

// ITK turns scaled integer NIfTI into float as it reads, so its component
// size is not the file's: the voxels are weighed in NIfTI's stored datatype.
inline VoxelStorage niftiStorage(const std::string& voxelFile, itk::ImageIOBase* io)
{
  const itk::MetaDataDictionary& header = io->GetMetaDataDictionary();
  std::string offset;
  itk::ExposeMetaData(header, "vox_offset", offset);
  VoxelStorage storage =
      rawOrGzippedVoxels(voxelFile, io, static_cast<std::uint64_t>(std::atof(offset.c_str())));
  std::string datatype;
  itk::ExposeMetaData(header, "datatype", datatype);
  int bytes = 0;
  int swapSize = 0;
  nifti_datatype_sizes(std::atoi(datatype.c_str()), &bytes, &swapSize);
  if (bytes > 0) {
    storage.size = saturatingProduct(declaredValues(io), static_cast<std::uint64_t>(bytes));
  }
  return storage;
}

inline VoxelStorage giplStorage(const std::string& voxelFile, itk::ImageIOBase* io)
{
  return rawOrGzippedVoxels(voxelFile, io, 256);  // after the fixed Gipl header
}

inline VoxelStorage vtkStorage(const std::string& voxelFile, itk::ImageIOBase* io)
{
  auto* vtk = static_cast<itk::VTKImageIO*>(io);
  VoxelStorage storage = rawVoxels(voxelFile, io, vtk->GetHeaderSize());
  if (vtk->GetFileType() == itk::IOFileEnum::ASCII) {
    storage.kind = VoxelStorage::AsciiValues;
    storage.size = declaredValues(io);
  }
  return storage;
}

// Where the voxels of a MetaImage start in their file: after the header's
// last line, "ElementDataFile = LOCAL", in the header file itself; after
// `HeaderSize` bytes in a file of their own.
inline std::uint64_t metaImageDataOffset(const std::string& voxelFile, MetaImage* header)
{
  if (!holdsItsOwnVoxels(header)) {
    return header->HeaderSize() > 0 ? static_cast<std::uint64_t>(header->HeaderSize()) : 0;
  }
  std::ifstream file(voxelFile, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, 15, "ElementDataFile") == 0) {
      return static_cast<std::uint64_t>(file.tellg());
    }
  }
  return 0;
}

// Raw, deflated or text voxels. Of raw voxels the header's own length is
// not counted, only the voxels are weighed against the file: MetaImage
// reports a file a few bytes short itself.
inline VoxelStorage metaImageStorage(const std::string& voxelFile, itk::ImageIOBase* io)
{
  MetaImage* header = static_cast<itk::MetaImageIO*>(io)->GetMetaImagePointer();
  VoxelStorage storage = rawVoxels(voxelFile, io, 0);
  if (header->CompressedData()) {
    storage.kind = VoxelStorage::Deflated;
  } else if (!header->BinaryData()) {
    storage.kind = VoxelStorage::AsciiValues;
    storage.offset = metaImageDataOffset(voxelFile, header);
    storage.size = declaredValues(io);
  }
  return storage;
}

// Deflated rows of at least one bit a value.
inline VoxelStorage pngStorage(const std::string& voxelFile, itk::ImageIOBase* io)
{
  VoxelStorage storage;
  storage.file = voxelFile;
  storage.kind = VoxelStorage::Deflated;
  storage.size = declaredValues(io) / 8 + 1;
  return storage;
}

// Every directory, value array and strip or tile of a TIFF (or of an LSM,
// a TIFF of Zeiss's) within the file; a file that cannot be walked is left
// to libtiff.
inline VoxelStorage tiffStorage(const std::string& voxelFile, itk::ImageIOBase* io)
{
  VoxelStorage storage = leftToTheReader(voxelFile, io);
  storage.size = tiffDataEnd(voxelFile);
  if (storage.size > 0) {
    storage.kind = VoxelStorage::Raw;
  }
  return storage;
}

// --- Which printed lines do not count -------------------------------------

// libtiff's own warning handler prints "<module>: Warning, <text>." (or
// "Warning, <text>." without a module) about metadata it skips, such as an
// unknown private tag; its errors have no such word.
inline bool isLibtiffWarning(const std::string& line)
{
  return line.compare(0, 9, "Warning, ") == 0 || line.find(": Warning, ") != std::string::npos;
}

// libpng warns about chunks it skips, such as a malformed colour profile.
inline bool isLibpngWarning(const std::string& line)
{
  return line.compare(0, 16, "libpng warning: ") == 0;
}

// --- The table --------------------------------------------------------------

inline const InputFormat& inputFormat(const std::string& imageIO)
{
  static const InputFormat formats[] = {
      {"MetaImageIO", metaImageVoxelFiles, metaImageStorage, nullptr},
      {"NiftiImageIO", niftiVoxelFiles, niftiStorage, nullptr},
      {"GiplImageIO", theFileItself, giplStorage, nullptr},
      {"VTKImageIO", theFileItself, vtkStorage, nullptr},
      {"PNGImageIO", theFileItself, pngStorage, isLibpngWarning},
      {"TIFFImageIO", theFileItself, tiffStorage, isLibtiffWarning},
      {"LSMImageIO", theFileItself, tiffStorage, isLibtiffWarning},
  };
  static const InputFormat unknown = {"", theFileItself, leftToTheReader, nullptr};
  for (const InputFormat& format : formats) {
    if (imageIO == format.imageIO) {
      return format;
    }
  }
  return unknown;
}

#endif
