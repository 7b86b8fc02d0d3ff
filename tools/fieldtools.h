// What the three field tools share around their ITK pipelines: the image
// types, the usage text and the report of a failure.
#ifndef FIELDTOOLS_H
#define FIELDTOOLS_H

#include <cstdlib>
#include <iostream>

#include "itkDefaultConvertPixelTraits.h"
#include "itkImage.h"
#include "itkImageFileReader.h"
#include "itkImageFileWriter.h"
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

// A failed pipeline run: a line of its own, then ITK's report of the
// exception (class, location, description). Returns the exit status.
inline int reportException(const itk::ExceptionObject& error)
{
  std::cerr << "Exception thrown " << std::endl;
  std::cerr << error << std::endl;
  return EXIT_FAILURE;
}

#endif
