// What the checked read knows of each image format, in one table keyed by
// the name of the ITK ImageIO class that reads it: where its voxels lie,
// how their size is weighed against the file, and which of the messages
// its library prints while reading or writing do not mean lost voxels. A
// format that is not in the table has its voxels in the file named, is
// left to its reader to weigh, and fails a read on any printed message.
// Suffixes are matched as the ITK module that reads the file matches them,
// case included.
#ifndef INPUTFORMATS_H
#define INPUTFORMATS_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "declaredsize.h"
#include "gdcmReader.h"
#include "gdcmTrace.h"
#include "inputfiles.h"
#include "itkImageIOBase.h"
#include "itkMetaDataObject.h"
#include "itkMetaImageIO.h"
#include "itkVTKImageIO.h"
#include "metaimagedatafiles.h"
#include "metaimagedeflate.h"
#include "metaimageheader.h"
#include "nifti1_io.h"
#include "tiffextent.h"

struct InputFormat {
  const char* imageIO;
  // The files that hold the voxels of fileName, whose header io has read.
  std::vector<std::string> (*voxelFiles)(const std::string& fileName, itk::ImageIOBase* io);
  // How the voxels are stored in voxelFile, when that one file holds them.
  VoxelStorage (*storage)(const std::string& fileName, const std::string& voxelFile,
                          itk::ImageIOBase* io);
  // A printed message that is no sign of lost voxels; null when every one is.
  bool (*harmlessMessage)(const std::string& message);
  // Whether its reader opens the voxel files while it reads the header, so
  // that they must be checked before; voxelFiles then needs no header read.
  bool opensVoxelFilesWithHeader = false;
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
inline std::vector<std::string> niftiVoxelFiles(const std::string& fileName, itk::ImageIOBase* io)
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

// The files of a numbered series: `pattern` expanded for first, first +
// step, ... up to last (a negative step counts down). Empty when the
// pattern or the numbers make no series of at most `maxFiles` files.
inline std::vector<std::string> numberedFiles(const std::string& headerFile,
                                              const std::string& pattern, int first, int last,
                                              int step)
{
  constexpr long maxFiles = 100000;
  std::vector<std::string> files;
  const long span = static_cast<long>(last) - first;
  if (step == 0 || span / step < 0 || span / step >= maxFiles) {
    return files;
  }
  for (long number = first; step > 0 ? number <= last : number >= last; number += step) {
    const std::string name = numberedFileName(pattern, static_cast<int>(number));
    if (name.empty()) {
      return {};
    }
    files.push_back(besideHeader(headerFile, name));
  }
  return files;
}

// A ".nrrd" holds its voxels after its header; a detached header names
// them in its "data file:" field, which teem opens (and a pipe blocks)
// while ITK reads the header: one file, "LIST" and a name a line after
// it, or a numbered series "<pattern> <first> <last> <step> [<axis>]".
inline std::vector<std::string> nrrdVoxelFiles(const std::string& fileName, itk::ImageIOBase*)
{
  std::ifstream header(fileName);
  std::string line;
  while (std::getline(header, line) && !line.empty()) {
    std::string::size_type colon = line.find(':');
    const std::string key = line.substr(0, colon);
    if (colon == std::string::npos || (key != "data file" && key != "datafile")) {
      continue;
    }
    std::istringstream words(line.substr(colon + 1));
    std::string name;
    words >> name;
    std::vector<std::string> files;
    if (name == "LIST") {
      while (std::getline(header, line)) {
        if (!line.empty()) {
          files.push_back(besideHeader(fileName, line));
        }
      }
      return files;
    }
    int first = 0;
    int last = 0;
    int step = 0;
    if (words >> first >> last >> step) {
      return numberedFiles(fileName, name, first, last, step);
    }
    return {besideHeader(fileName, name)};
  }
  return {fileName};
}

// --- How their size is weighed --------------------------------------------

inline VoxelStorage leftToTheReader(const std::string&, const std::string& voxelFile,
                                    itk::ImageIOBase*)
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
  storage.valueType = io->GetComponentType();
  return storage;
}

// The same, read through gzip when the file's name says so; the reader
// fills what a short gzip stream lacks with 0, so its bytes are counted.
inline VoxelStorage rawOrGzippedVoxels(const std::string& voxelFile, itk::ImageIOBase* io,
                                       std::uint64_t offset)
{
  VoxelStorage storage = rawVoxels(voxelFile, io, offset);
  if (endsWithIgnoringCase(voxelFile, ".gz")) {
    storage.kind = VoxelStorage::Deflated;
    storage.countInflated = [voxelFile] { return decompressedBytes(voxelFile); };
  }
  return storage;
}

// ITK turns scaled integer NIfTI into float as it reads, so its component
// size is not the file's: the voxels are weighed in NIfTI's stored datatype.
inline VoxelStorage niftiStorage(const std::string&, const std::string& voxelFile,
                                 itk::ImageIOBase* io)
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

inline VoxelStorage giplStorage(const std::string&, const std::string& voxelFile,
                                itk::ImageIOBase* io)
{
  return rawOrGzippedVoxels(voxelFile, io, 256);  // after the fixed Gipl header
}

inline VoxelStorage vtkStorage(const std::string&, const std::string& voxelFile,
                               itk::ImageIOBase* io)
{
  auto* vtk = static_cast<itk::VTKImageIO*>(io);
  VoxelStorage storage = rawVoxels(voxelFile, io, vtk->GetHeaderSize());
  if (vtk->GetFileType() == itk::IOFileEnum::ASCII) {
    storage.kind = VoxelStorage::AsciiValues;
    storage.size = declaredValues(io);
  }
  return storage;
}

// Raw, deflated or text voxels. Of raw voxels the header's own length is
// not counted, only the voxels are weighed against the file: MetaImage
// reports a file a few bytes short itself. It does not report a deflate
// stream that ends early: it leaves the rest of the image 0, so the stream
// is inflated and counted.
inline VoxelStorage metaImageStorage(const std::string& fileName, const std::string& voxelFile,
                                     itk::ImageIOBase* io)
{
  MetaImage* header = static_cast<itk::MetaImageIO*>(io)->GetMetaImagePointer();
  if (namesSeveralFiles(header->ElementDataFileName())) {
    return leftToTheReader(fileName, voxelFile, io);  // one file of a list or series
  }
  VoxelStorage storage = rawVoxels(voxelFile, io, 0);
  if (header->CompressedData()) {
    storage.kind = VoxelStorage::Deflated;
    storage.countInflated = [fileName, voxelFile] {
      return metaImageInflatedBytes(fileName, voxelFile);
    };
  } else if (!header->BinaryData()) {
    storage.kind = VoxelStorage::AsciiValues;
    storage.valueType = itk::IOComponentEnum::DOUBLE;  // MetaIO reads text as doubles
    storage.offset = metaImageDataOffset(readMetaImageHeader(fileName), voxelFile == fileName);
    storage.size = declaredValues(io);
  }
  return storage;
}

// Raw voxels after MRC's fixed 1024-byte header and the extended header
// whose length the fixed one gives (`nsymbt`, bytes 92 to 95, in the file's
// byte order). ITK's MRC reader fills what a short file lacks with 0.
inline VoxelStorage mrcStorage(const std::string&, const std::string& voxelFile,
                               itk::ImageIOBase* io)
{
  unsigned char field[4] = {0, 0, 0, 0};
  std::ifstream file(voxelFile, std::ios::binary);
  file.seekg(92);
  file.read(reinterpret_cast<char*>(field), sizeof field);
  const bool bigEndian = io->GetByteOrder() == itk::IOByteOrderEnum::BigEndian;
  std::uint32_t extendedHeader = 0;
  for (int k = 0; k < 4; ++k) {
    extendedHeader = extendedHeader << 8 | field[bigEndian ? k : 3 - k];
  }
  return rawVoxels(voxelFile, io, 1024 + static_cast<std::uint64_t>(extendedHeader));
}

// The DICOM header's declared pixel data: rows x columns x frames x
// samples, at the bits allocated for each; 0 when a number is missing.
inline std::uint64_t dicomDeclaredPixelBytes(itk::ImageIOBase* io)
{
  const itk::MetaDataDictionary& header = io->GetMetaDataDictionary();
  std::uint64_t bits = 1;
  for (const char* tag : {"0028|0010", "0028|0011", "0028|0008", "0028|0002", "0028|0100"}) {
    std::string value;
    const bool present = itk::ExposeMetaData(header, tag, value);
    if (std::string(tag) == "0028|0008" && !present) {
      continue;  // one frame
    }
    bits = saturatingProduct(bits, std::strtoull(value.c_str(), nullptr, 10));
  }
  return bits / 8 + (bits % 8 != 0);
}

// GDCM reads a DICOM file cut inside its Pixel Data element with a warning
// only, and ITK fills what is missing with 0. GDCM finds the element's
// start without reading the pixels; from there to the end of the file the
// declared bytes must lie. Compressed (encapsulated) pixel data, whose
// length is undefined, are left to the reader.
inline VoxelStorage dicomStorage(const std::string&, const std::string& voxelFile,
                                 itk::ImageIOBase* io)
{
  const gdcm::Tag pixelData(0x7fe0, 0x0010);
  gdcm::Reader reader;
  reader.SetFileName(voxelFile.c_str());
  const bool warnings = gdcm::Trace::GetWarningFlag();
  gdcm::Trace::WarningOff();
  const bool found = reader.ReadUpToTag(pixelData, {pixelData});
  gdcm::Trace::SetWarning(warnings);
  const std::uint64_t start = reader.GetStreamCurrentPosition();
  const std::uint64_t declared = dicomDeclaredPixelBytes(io);
  unsigned char length[4] = {0, 0, 0, 0};
  std::ifstream file(voxelFile, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(start) - 4);
  file.read(reinterpret_cast<char*>(length), sizeof length);
  const bool encapsulated =
      length[0] == 0xff && length[1] == 0xff && length[2] == 0xff && length[3] == 0xff;
  if (!found || start < 4 || !file || encapsulated || declared == 0) {
    return leftToTheReader("", voxelFile, io);
  }
  VoxelStorage storage = rawVoxels(voxelFile, io, start);
  storage.size = declared;
  return storage;
}

// Deflated rows of at least one bit a value.
inline VoxelStorage pngStorage(const std::string&, const std::string& voxelFile,
                               itk::ImageIOBase* io)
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
inline VoxelStorage tiffStorage(const std::string& fileName, const std::string& voxelFile,
                                itk::ImageIOBase* io)
{
  VoxelStorage storage = leftToTheReader(fileName, voxelFile, io);
  storage.size = tiffDataEnd(voxelFile);
  if (storage.size > 0) {
    storage.kind = VoxelStorage::Raw;
  }
  return storage;
}

// --- Which printed messages do not count -------------------------------------

// libtiff's own warning handler prints "<module>: Warning, <text>." (or
// "Warning, <text>." without a module) about metadata it skips, such as an
// unknown private tag; its errors have no such word.
inline bool isLibtiffWarning(const std::string& line)
{
  return line.compare(0, 9, "Warning, ") == 0 || line.find(": Warning, ") != std::string::npos;
}

// GDCM reports what a file lacks and it makes up (a modality, a
// photometric interpretation, an orientation: its "errors" too) and goes
// on; only its warning of incomplete pixel data means that voxels are
// missing, and the pixel data are weighed besides.
inline bool isGdcmReportBesidePixels(const std::string& message)
{
  return (message.compare(0, 12, "Warning: In ") == 0 ||
          message.compare(0, 10, "Error: In ") == 0) &&
         message.find("gdcm") != std::string::npos &&
         message.find("Incomplete Pixel Data") == std::string::npos;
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
      {"MetaImageIO", metaImageDataFiles, metaImageStorage, nullptr},
      {"NiftiImageIO", niftiVoxelFiles, niftiStorage, nullptr},
      {"GiplImageIO", theFileItself, giplStorage, nullptr},
      {"VTKImageIO", theFileItself, vtkStorage, nullptr},
      {"PNGImageIO", theFileItself, pngStorage, isLibpngWarning},
      {"TIFFImageIO", theFileItself, tiffStorage, isLibtiffWarning},
      {"LSMImageIO", theFileItself, tiffStorage, isLibtiffWarning},
      {"NrrdImageIO", nrrdVoxelFiles, leftToTheReader, nullptr, true},
      {"MRCImageIO", theFileItself, mrcStorage, nullptr},
      {"GDCMImageIO", theFileItself, dicomStorage, isGdcmReportBesidePixels},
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
