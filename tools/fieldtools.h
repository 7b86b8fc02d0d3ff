// What the three field tools share around their ITK pipelines: the image
// types, the usage text, the reading of smoothing widths, the report of a
// failure and the refusal of an output format that would keep only one
// slice of a volume.
#ifndef FIELDTOOLS_H
#define FIELDTOOLS_H

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "itkDefaultConvertPixelTraits.h"
#include "itkImage.h"
#include "itkImageFileReader.h"
#include "itkImageFileWriter.h"
#include "itkImageIOFactory.h"
#include "itkMacro.h"
#include "itkRescaleIntensityImageFilter.h"

// Every input is read as a float volume, whatever its file stores; the
// byte conversions write 8-bit volumes stretched onto 0..255.
using FloatImageType = itk::Image<float, 3>;
using ByteImageType = itk::Image<unsigned char, 3>;
using FloatReaderType = itk::ImageFileReader<FloatImageType, itk::DefaultConvertPixelTraits<float>>;
using ByteRescalerType = itk::RescaleIntensityImageFilter<FloatImageType, ByteImageType>;
using ByteWriterType = itk::ImageFileWriter<ByteImageType>;

// Two lines on standard error; each newline flushes, so the text is out even
// if the caller's stream is a pipe that the program's exit does not drain.
inline void printUsage(const char* programPath, const char* argumentWords)
{
  std::cerr << "Usage: " << std::endl;
  std::cerr << programPath << argumentWords << std::endl;
}

// Reads a smoothing width the way atof does ("2.5mm" is 2.5). The recursive
// Gaussian is defined only for a finite positive width: ITK itself rejects
// zero and negative ones only once the pipeline runs, and lets NaN (atof
// reads "nan") through to an output full of NaN, so the width is checked
// here. Returns false after reporting on standard error.
inline bool readWidth(const char* word, const char* widthName, double& width)
{
  width = std::atof(word);
  if (std::isfinite(width) && width > 0.0) {
    return true;
  }
  std::cerr << "Invalid " << widthName << " \"" << word << "\" (read as " << width
            << "): a smoothing width must be a positive number in the image's spacing units."
            << std::endl;
  return false;
}

// A failed pipeline run: a line of its own, then ITK's report of the
// exception (class, location, description). Returns the exit status.
inline int reportException(const itk::ExceptionObject& error)
{
  std::cerr << "Exception thrown " << std::endl;
  std::cerr << error << std::endl;
  return EXIT_FAILURE;
}

// PNG, JPEG and BMP hold one 2-D image. Given a volume, ITK's PNG writer
// stores its first slice and reports success, so the rest would be lost
// without a word; the JPEG and BMP writers refuse it only when writing.
inline bool isSliceOnlyFormat(const std::string& fileName)
{
  const std::string::size_type dot = fileName.find_last_of('.');
  if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos) {
    return false;
  }
  std::string extension = fileName.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "bmp";
}

// Throws, before anything is written, when fileName names a one-slice format
// and the image (the one to be written, or its input of the same size) has
// more than one voxel along its third axis: what such a writer would drop.
// Only then is the image's size read, from the file's header, so that for
// every other name the order of ITK's own failures stays as it was.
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
            << " voxels; choose a volume format such as .mha, .nii, .vtk or .tif.";
    throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
  }
}

// Some of ITK's image libraries end the process when a file is damaged:
// libpng aborts on a corrupt chunk instead of returning to ITK. The abort is
// turned into a report and a failure status, like any other failed run.
extern "C" inline void reportAbortAndExit(int)
{
  static const char report[] =
      "Exception thrown \nAn image library gave up on a damaged or unreadable file.\n";
  const ssize_t written = write(STDERR_FILENO, report, sizeof report - 1);
  (void)written;
  _exit(EXIT_FAILURE);
}

inline void reportLibraryAborts()
{
  std::signal(SIGABRT, reportAbortAndExit);
}

// ITK's MetaImage reader meets a file whose voxel data is cut short with a
// line on standard error and carries on, so the pipeline would write an
// image of whatever the buffer held and report success. While the inputs
// are read, standard error is watched: anything the image IO writes there
// becomes an exception, raised before the output file is opened.
template <typename TUpdate>
void readWatchingDiagnostics(TUpdate update)
{
  std::ostringstream diagnostics;
  std::streambuf* const standardError = std::cerr.rdbuf(diagnostics.rdbuf());
  try {
    update();
  } catch (...) {
    std::cerr.rdbuf(standardError);
    std::cerr << diagnostics.str();
    throw;
  }
  std::cerr.rdbuf(standardError);
  if (!diagnostics.str().empty()) {
    throw itk::ExceptionObject(__FILE__, __LINE__, "Reading an input failed: " + diagnostics.str(),
                               ITK_LOCATION);
  }
}

// Reads the inputs whole, watching for diagnostics, before the writer runs.
// When no format accepts the output name the writer is left to fail first,
// before any input is read, as it does on its own.
template <typename... TReaders>
void readInputsBeforeWriting(const char* outputFileName, TReaders*... readers)
{
  const auto outputIO =
      itk::ImageIOFactory::CreateImageIO(outputFileName, itk::IOFileModeEnum::WriteMode);
  if (outputIO.IsNull()) {
    return;
  }
  readWatchingDiagnostics([&] { (readers->Update(), ...); });
}

#endif
