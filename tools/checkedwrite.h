// Writing the output so that a run reports success only for a complete
// file: written under a temporary name, read back and compared with the
// image, and only then moved into place. On any failure the output's name
// and every input keep their files as they were.
#ifndef CHECKEDWRITE_H
#define CHECKEDWRITE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "itkImageFileReader.h"
#include "stagedoutput.h"
#include "wholeinput.h"

inline void throwWriteFailure(const std::string& fileName, const std::string& reason)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, "Writing " + fileName + " failed: " + reason,
                             ITK_LOCATION);
}

// ITK's Stimulate writer leaves the "dataType:" of an 8-bit volume empty,
// and its reader refuses that header, so such a file is checked through
// its data file: the voxels, one byte each, in the ".sdt" beside it.
inline void requireStimulateBytesWritten(const std::string& fileName, const unsigned char* voxels,
                                         std::size_t count)
{
  const std::string dataFile = fileName.substr(0, fileName.size() - 4) + ".sdt";
  std::ifstream data(dataFile, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(data)),
                                std::istreambuf_iterator<char>());
  if (bytes.size() != count) {
    throwWriteFailure(dataFile, "its data file read back holds " + std::to_string(bytes.size()) +
                                    " bytes, not the image's " + std::to_string(count) + ".");
  }
  if (std::memcmp(bytes.data(), voxels, count) != 0) {
    throwWriteFailure(dataFile, "the voxels read back differ from the image's.");
  }
}

// ITK's Stimulate writer names the data file in the header by the path it
// was given, staging folder included. The staged header is made to name it
// as a direct write of the output would have.
inline void nameFinalStimulateDataFile(const std::string& stagedHeader,
                                       const std::string& outputName)
{
  std::ifstream in(stagedHeader, std::ios::binary);
  std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string key = "stimFileName: ";
  const std::string::size_type start = header.find(key);
  if (start == std::string::npos) {
    return;
  }
  const std::string::size_type end = std::min(header.find('\n', start), header.size());
  header.replace(start + key.size(), end - start - key.size(),
                 outputName.substr(0, outputName.size() - 4) + ".sdt");
  std::ofstream out(stagedHeader, std::ios::binary | std::ios::trunc);
  out << header;
  out.close();
  if (!out) {
    throwWriteFailure(stagedHeader, "its header could not be rewritten.");
  }
}

// Formats store spacing, origin and direction in single precision (or as
// text of it), so these are compared to within a few units in the last
// place of a float of their size, or of 1 for entries near 0.
inline bool equalInSinglePrecision(double stored, double wanted)
{
  const double scale = std::max({1.0, std::fabs(stored), std::fabs(wanted)});
  return std::fabs(stored - wanted) <= 4.0 * std::numeric_limits<float>::epsilon() * scale;
}

// Spacing, origin and direction on one line, for a report.
template <typename TImage>
std::string geometryText(const TImage* image)
{
  std::ostringstream text;
  text << "spacing " << image->GetSpacing() << ", origin " << image->GetOrigin() << ", direction [";
  for (unsigned row = 0; row < TImage::ImageDimension; ++row) {
    text << (row == 0 ? "" : ", ") << image->GetDirection().GetVnlMatrix().get_row(row);
  }
  text << "]";
  return text.str();
}

// What a format keeps of an image, by ITK's ImageIO class name. The
// picture formats hold one 2-D image: ITK 5.2's PNG and TIFF writers store
// the spacing of its two axes (PNG's pHYs chunk, TIFF's resolution) and no
// origin or direction, and read back spacing 1 and origin 0 along the
// third; JPEG changes the voxels. JPEG's and BMP's writers refuse the
// programs' 3-D images outright. Every other format keeps it all, or fails
// the write for dropping what it cannot hold.
struct StoredGeometry {
  const char* imageIO;
  unsigned spacingAxes;  // along how many of the first axes the spacing is kept
  bool origin;
  bool direction;
  bool exactVoxels;
};

inline StoredGeometry storedGeometry(const std::string& imageIO)
{
  static const StoredGeometry pictures[] = {
      {"PNGImageIO", 2, false, false, true},
      {"TIFFImageIO", 2, false, false, true},
      {"JPEGImageIO", 0, false, false, false},
  };
  for (const StoredGeometry& format : pictures) {
    if (imageIO == format.imageIO) {
      return format;
    }
  }
  return {"", 3, true, true, true};
}

// Throws unless the image read back lies where the image does, in all that
// its format stores: a format that drops or rounds away the geometry would
// pass off a volume moved, stretched or turned as the result.
template <typename TImage>
void requireSameGeometry(const std::string& fileName, const TImage* written, const TImage* image,
                         const StoredGeometry& stored = storedGeometry(""))
{
  constexpr unsigned axes = TImage::ImageDimension;
  bool same = true;
  for (unsigned axis = 0; axis < axes; ++axis) {
    same = same && (axis >= stored.spacingAxes ||
                    equalInSinglePrecision(written->GetSpacing()[axis], image->GetSpacing()[axis]));
    same = same && (!stored.origin ||
                    equalInSinglePrecision(written->GetOrigin()[axis], image->GetOrigin()[axis]));
    for (unsigned column = 0; column < axes; ++column) {
      same = same &&
             (!stored.direction || equalInSinglePrecision(written->GetDirection()[axis][column],
                                                          image->GetDirection()[axis][column]));
    }
  }
  if (!same) {
    throwWriteFailure(fileName, "its format does not keep the image's geometry (" +
                                    geometryText(image) + "; read back: " + geometryText(written) +
                                    "); choose a format that does, such as .mha or .nii.");
  }
}

// An image with no voxels placed where an 8-bit Stimulate header says its
// image lies: its "origin:" and "interval:" (spacing); the format has no
// direction.
template <typename TImage>
typename TImage::Pointer stimulateHeaderGeometry(const std::string& headerFile)
{
  typename TImage::PointType origin;
  typename TImage::SpacingType spacing;
  origin.Fill(0.0);
  spacing.Fill(1.0);
  std::ifstream header(headerFile);
  std::string line;
  while (std::getline(header, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    for (unsigned axis = 0; axis < TImage::ImageDimension; ++axis) {
      if (key == "origin:") {
        words >> origin[axis];
      } else if (key == "interval:") {
        words >> spacing[axis];
      }
    }
  }
  typename TImage::Pointer declared = TImage::New();
  declared->SetOrigin(origin);
  declared->SetSpacing(spacing);
  return declared;
}

// Reads the staged file back, or throws saying that the output could not
// be checked: a failure to read it is no failure of an input.
template <typename TReader>
void readBack(TReader* reader, const std::string& outputName)
{
  try {
    readWhole(reader);
  } catch (itk::ExceptionObject& error) {
    std::string reason = error.GetDescription();
    const std::string readFailure = "Reading " + std::string(reader->GetFileName()) + " failed: ";
    if (reason.compare(0, readFailure.size(), readFailure) == 0) {
      reason.erase(0, readFailure.size());
    }
    throwWriteFailure(outputName, "the written file could not be read back to check it: " + reason);
  }
}

// Reads the file just written and throws unless it holds the image: the
// same size, the same geometry as far as its format stores it, and the
// same voxels bit for bit (the size alone for JPEG, whose compression
// changes the voxels).
template <typename TImage>
void requireWrittenAsImage(const std::string& fileName, const std::string& outputName,
                           const TImage* image)
{
  const auto voxelCount = image->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto* voxels = image->GetBufferPointer();
  if (sizeof *voxels == 1 && endsWith(fileName, ".spr")) {
    requireStimulateBytesWritten(fileName, reinterpret_cast<const unsigned char*>(voxels),
                                 voxelCount);
    requireSameGeometry(fileName, stimulateHeaderGeometry<TImage>(fileName).GetPointer(), image);
    return;
  }
  using ReaderType = itk::ImageFileReader<TImage>;
  typename ReaderType::Pointer reader = ReaderType::New();
  reader->SetFileName(fileName);
  readBack(reader.GetPointer(), outputName);
  const TImage* written = reader->GetOutput();
  if (written->GetLargestPossibleRegion().GetSize() !=
      image->GetLargestPossibleRegion().GetSize()) {
    throwWriteFailure(fileName, "the size read back differs from the image's.");
  }
  const StoredGeometry stored = storedGeometry(reader->GetImageIO()->GetNameOfClass());
  requireSameGeometry(fileName, written, image, stored);
  if (stored.exactVoxels &&
      std::memcmp(written->GetBufferPointer(), voxels, voxelCount * sizeof *voxels) != 0) {
    throwWriteFailure(fileName, "the voxels read back differ from the image's.");
  }
}

// Runs the writer (its file name and input set) through a staged output:
// anything printed while writing, a file that does not read back as the
// image, running out of memory, or a failed flush or rename fails the run
// and leaves nothing. Reports name the output as given, never the staging
// folder.
template <typename TWriter>
void writeChecked(TWriter* writer)
{
  const std::string outputName = writer->GetFileName();
  StagedOutput staged(outputName);
  try {
    writer->SetFileName(staged.fileName());
    try {
      {
        const FileInUse writing("writing", outputName);
        watchMessages(writer, "Writing " + outputName, [&] { writer->Update(); });
      }
      const FileInUse checking("reading back", outputName);
      requireWrittenAsImage(staged.fileName(), outputName, writer->GetInput());
    } catch (...) {
      // A full disk or a file-size limit shows as a short or differing
      // file, if at all: the cause is named instead.
      if (const int limit = staged.exhaustedLimit()) {
        throwWriteFailure(outputName, std::string(std::strerror(limit)) + ".");
      }
      throw;
    }
    if (endsWith(outputName, ".spr")) {
      nameFinalStimulateDataFile(staged.fileName(), outputName);
    }
    staged.moveIntoPlace();
  } catch (itk::ExceptionObject& error) {
    error.SetDescription(staged.asGiven(error.GetDescription()));
    throw;
  } catch (const std::bad_alloc&) {
    throwWriteFailure(outputName, "there is not enough memory to write and check it.");
  } catch (const std::exception& error) {
    throwWriteFailure(outputName, staged.asGiven(error.what()));
  }
}

#endif
