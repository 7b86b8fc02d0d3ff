// Writing the output so that a run reports success only for a complete
// file: written under a temporary name, read back and compared with the
// image, and only then moved into place. On any failure the output's name
// and every input keep their files as they were.
#ifndef CHECKEDWRITE_H
#define CHECKEDWRITE_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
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
  if (bytes.size() != count || std::memcmp(bytes.data(), voxels, count) != 0) {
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

// Reads the file just written and throws unless it holds the image: the
// same size, and the same voxels bit for bit (the size alone for JPEG,
// whose compression changes the voxels).
template <typename TImage>
void requireWrittenAsImage(const std::string& fileName, const TImage* image)
{
  const auto voxelCount = image->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto* voxels = image->GetBufferPointer();
  if (sizeof *voxels == 1 && endsWith(fileName, ".spr")) {
    requireStimulateBytesWritten(fileName, reinterpret_cast<const unsigned char*>(voxels),
                                 voxelCount);
    return;
  }
  using ReaderType = itk::ImageFileReader<TImage>;
  typename ReaderType::Pointer reader = ReaderType::New();
  reader->SetFileName(fileName);
  readWhole(reader.GetPointer());
  const TImage* written = reader->GetOutput();
  if (written->GetLargestPossibleRegion().GetSize() !=
      image->GetLargestPossibleRegion().GetSize()) {
    throwWriteFailure(fileName, "the size read back differs from the image's.");
  }
  if (std::string(reader->GetImageIO()->GetNameOfClass()) != "JPEGImageIO" &&
      std::memcmp(written->GetBufferPointer(), voxels, voxelCount * sizeof *voxels) != 0) {
    throwWriteFailure(fileName, "the voxels read back differ from the image's.");
  }
}

// Runs the writer (its file name and input set) through a staged output:
// anything printed while writing, a file that does not read back as the
// image, or a failed flush or rename fails the run and leaves nothing.
template <typename TWriter>
void writeChecked(TWriter* writer)
{
  const std::string outputName = writer->GetFileName();
  StagedOutput staged(outputName);
  writer->SetFileName(staged.fileName());
  watchDiagnostics("Writing " + outputName, [&] { writer->Update(); });
  requireWrittenAsImage(staged.fileName(), writer->GetInput());
  if (endsWith(outputName, ".spr")) {
    nameFinalStimulateDataFile(staged.fileName(), outputName);
  }
  staged.moveIntoPlace();
}

#endif
