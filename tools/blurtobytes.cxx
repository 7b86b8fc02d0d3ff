// blurtobytes: smooths a float volume with a recursive Gaussian and stretches
// the smoothed grey levels linearly onto 0..255 in an 8-bit volume.

#include "checkedwrite.h"
#include "diagnostics.h"
#include "fieldtools.h"
#include "imageformats.h"
#include "finitevoxels.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"
#include "outputformat.h"
#include "smoothingwidth.h"
#include "wholeinput.h"

int main(int argc, char* argv[])
{
  if (argc < 4) {
    printUsage(argv[0], "  inputImageFile  outputImageFile  sigma ");
    return EXIT_FAILURE;
  }

  using SmootherType = itk::SmoothingRecursiveGaussianImageFilter<FloatImageType, FloatImageType>;

  reportLibraryAborts();
  registerImageFormats();

  FloatReaderType::Pointer reader = FloatReaderType::New();
  reader->SetFileName(argv[1]);

  SmootherType::Pointer smoother = SmootherType::New();
  smoother->SetNormalizeAcrossScale(false);
  smoother->SetInput(reader->GetOutput());

  double sigma = 0.0;
  if (!readWidth(argv[3], "sigma", sigma)) {
    return EXIT_FAILURE;
  }
  smoother->SetSigma(sigma);

  try {
    // Only the input's header is read for these, so a volume bound for a
    // 2-D format, an image too short to smooth or a width beyond the
    // filter's precision is refused before the costly reading and smoothing.
    readInputHeader(reader.GetPointer());
    requireFormatHoldsImage(argv[2], reader->GetOutput());
    requireLongEnoughToSmooth(reader.GetPointer());
    requireWidthWithinPrecision("sigma", sigma, reader->GetOutput());

    // Reading and smoothing are done, and can fail, before the rescaler and
    // the writer exist; the writer's Update below finds the smoother current.
    readWhole(reader.GetPointer());
    requireFiniteVoxels(reader.GetPointer());
    smoother->Update();

    ByteRescalerType::Pointer rescaler = ByteRescalerType::New();
    rescaler->SetOutputMinimum(0);
    rescaler->SetOutputMaximum(255);

    ByteWriterType::Pointer writer = ByteWriterType::New();
    writer->SetFileName(argv[2]);

    rescaler->SetInput(smoother->GetOutput());
    writer->SetInput(rescaler->GetOutput());

    writeChecked(writer.GetPointer());
  } catch (const itk::ExceptionObject& error) {
    return reportException(error);
  }

  return EXIT_SUCCESS;
}
