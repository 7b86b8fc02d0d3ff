// Smoothing widths and image sizes: widths read from the command line and
// kept within the range where ITK's recursive Gaussian is accurate, and
// images long enough along every axis for it to run.
#ifndef SMOOTHINGWIDTH_H
#define SMOOTHINGWIDTH_H

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>

#include "itkImage.h"
#include "itkMacro.h"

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

// ITK's recursive Gaussian computes its coefficients in single precision;
// as the width in voxels grows, its poles approach 1 and a constant image
// stops coming out constant. Measured on constant cubes of 4 to 256 voxels
// a side, the departure passes 1e-6 from about 2000 voxels and 1e-5 from
// about 4800, whatever the image's length; at 1e5 voxels the output is
// garbage, at 1e9 NaN. Widths up to 1000 voxels stay below 1e-6 and already
// smooth any image the programs meet to nearly its mean.
constexpr double maxWidthInVoxels = 1000.0;

// At the other end the coefficients divide constants of about 1.8 by the
// width in voxels. Measured the same way, from 1e-323 to 10 voxels in
// quarter decades: every width from 1.8e-308 up leaves a constant exactly
// constant, and every width from 1e-308 down makes the quotients infinite
// and the output NaN. The limit is the smallest normal double, just above
// that edge.
constexpr double minWidthInVoxels = std::numeric_limits<double>::min();

// Throws when `width`, divided by the spacing of the image along some axis
// (read from its file's header only), lies outside [minWidthInVoxels,
// maxWidthInVoxels].
template <typename TImage>
void requireWidthWithinPrecision(const char* widthName, double width, TImage* image)
{
  image->UpdateOutputInformation();
  const auto spacing = image->GetSpacing();
  for (unsigned axis = 0; axis < TImage::ImageDimension; ++axis) {
    const double voxels = width / spacing[axis];
    if (!(voxels >= minWidthInVoxels && voxels <= maxWidthInVoxels)) {
      std::ostringstream message;
      message << "Refusing " << widthName << " " << width << ": it is " << voxels
              << " voxels along axis " << axis << " (spacing " << spacing[axis]
              << "), but the recursive Gaussian is accurate only from " << minWidthInVoxels
              << " up to " << maxWidthInVoxels << " voxels.";
      throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
    }
  }
}

// Throws when the image (its size read from the file's header only) has
// fewer voxels along some axis than the recursive Gaussian's four-sample
// start needs. ITK's own refusal names neither the file nor the size.
template <typename TReader>
void requireLongEnoughToSmooth(TReader* reader)
{
  reader->UpdateOutputInformation();
  const auto size = reader->GetOutput()->GetLargestPossibleRegion().GetSize();
  for (unsigned axis = 0; axis < size.GetSizeDimension(); ++axis) {
    if (size[axis] < 4) {
      std::ostringstream message;
      message << "Refusing " << reader->GetFileName() << ": it is " << size[0] << " x " << size[1]
              << " x " << size[2] << " voxels, and the smoothing needs at least 4 "
              << "along every axis (axis " << axis << " has " << size[axis] << ").";
      throw itk::ExceptionObject(__FILE__, __LINE__, message.str(), ITK_LOCATION);
    }
  }
}

#endif
