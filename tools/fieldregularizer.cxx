// fieldregularizer: regularises one component of the displacement field.
//
//   OutputFile = Gaussian(sigma_e) of ( Gaussian(sigma_i) of ForcesFile + DeformFile )
//
// The output lies on the grid of ForcesFile; DeformFile is paired with it
// voxel by voxel and must be at least as large.

#include "checkedwrite.h"
#include "diagnostics.h"
#include "fieldtools.h"
#include "imageformats.h"
#include "finitevoxels.h"
#include "itkAddImageFilter.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"
#include "outputformat.h"
#include "smoothingwidth.h"
#include "wholeinput.h"

int main(int argc, char* argv[])
{
  if (argc < 6) {
    printUsage(argv[0], "  ForcesFile  DeformFile  OutputFile  sigma_i  sigma_e");
    return EXIT_FAILURE;
  }

  // Both widths are read before anything is built, so a bad one costs no I/O.
  double sigma_i = 0.0;
  double sigma_e = 0.0;
  if (!readWidth(argv[4], "sigma_i", sigma_i) || !readWidth(argv[5], "sigma_e", sigma_e)) {
    return EXIT_FAILURE;
  }

  using SmootherType = itk::SmoothingRecursiveGaussianImageFilter<FloatImageType, FloatImageType>;
  using AdderType = itk::AddImageFilter<FloatImageType, FloatImageType, FloatImageType>;
  using WriterType = itk::ImageFileWriter<FloatImageType>;

  reportLibraryAborts();
  registerImageFormats();

  FloatReaderType::Pointer forcesReader = FloatReaderType::New();
  forcesReader->SetFileName(argv[1]);

  SmootherType::Pointer forcesSmoother = SmootherType::New();
  forcesSmoother->SetNormalizeAcrossScale(false);
  forcesSmoother->SetInput(forcesReader->GetOutput());
  forcesSmoother->SetSigma(sigma_i);

  FloatReaderType::Pointer deformReader = FloatReaderType::New();
  deformReader->SetFileName(argv[2]);

  // Input 1 sets the output grid: the smoothed forces, i.e. ForcesFile's.
  AdderType::Pointer adder = AdderType::New();
  adder->SetInput1(forcesSmoother->GetOutput());
  adder->SetInput2(deformReader->GetOutput());

  SmootherType::Pointer sumSmoother = SmootherType::New();
  sumSmoother->SetNormalizeAcrossScale(false);
  sumSmoother->SetInput(adder->GetOutput());
  sumSmoother->SetSigma(sigma_e);

  WriterType::Pointer writer = WriterType::New();
  writer->SetFileName(argv[3]);
  writer->SetInput(sumSmoother->GetOutput());

  // Both inputs are read whole before the output is written, and the output
  // replaces its file only once complete, so it may name either input.
  try {
    requireOutputFormat(argv[3]);
    readInputHeader(forcesReader.GetPointer());
    readInputHeader(deformReader.GetPointer());
    requireOneValuePerVoxel(forcesReader.GetPointer());
    requireOneValuePerVoxel(deformReader.GetPointer());
    requireFormatHoldsImage(argv[3], forcesReader->GetOutput());
    // Both smoothings work on the grid of ForcesFile; its header suffices.
    requireLongEnoughToSmooth(forcesReader.GetPointer());
    requireWidthWithinPrecision("sigma_i", sigma_i, forcesReader->GetOutput());
    requireWidthWithinPrecision("sigma_e", sigma_e, forcesReader->GetOutput());
    readWhole(forcesReader.GetPointer());
    readWhole(deformReader.GetPointer());
    requireFiniteVoxels(forcesReader.GetPointer());
    requireFiniteVoxels(deformReader.GetPointer());
    sumSmoother->Update();
    requireFiniteResult(sumSmoother->GetOutput(), argv[3]);
    writeChecked(writer.GetPointer());
  } catch (const itk::ExceptionObject& error) {
    return reportException(error);
  }

  return EXIT_SUCCESS;
}
