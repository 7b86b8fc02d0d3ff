// The regulariser's pipeline as ITK's examples write it: no checks around
// the read and the write, for timing the checked programs against.
#include <cstdlib>
#include <iostream>

#include "itkAddImageFilter.h"
#include "itkImage.h"
#include "itkImageFileReader.h"
#include "itkSmoothingRecursiveGaussianImageFilter.h"
#include "plainwrite.h"

int main(int argc, char* argv[])
{
  // All five arguments are needed: the forces file, the deformation file, the output file and the
  // two sigmas.
  if (argc < 6) {
    std::cerr << "Usage: " << argv[0] << " ForcesFile DeformFile OutputFile sigma_i sigma_e\n";
    return EXIT_FAILURE;
  }
  using ImageType = itk::Image<float, 3>;
  using ReaderType = itk::ImageFileReader<ImageType>;
  using SmootherType = itk::SmoothingRecursiveGaussianImageFilter<ImageType, ImageType>;
  using AdderType = itk::AddImageFilter<ImageType, ImageType, ImageType>;

  // The forces are smoothed with sigma_i, added to the deformation, and the sum is smoothed again
  // with sigma_e.
  auto forcesReader = ReaderType::New();
  forcesReader->SetFileName(argv[1]);
  auto forcesSmoother = SmootherType::New();
  forcesSmoother->SetNormalizeAcrossScale(false);
  forcesSmoother->SetInput(forcesReader->GetOutput());
  forcesSmoother->SetSigma(std::atof(argv[4]));
  auto deformReader = ReaderType::New();
  deformReader->SetFileName(argv[2]);
  // Adds the smoothed forces and the deformation voxel by voxel.
  auto adder = AdderType::New();
  adder->SetInput1(forcesSmoother->GetOutput());
  adder->SetInput2(deformReader->GetOutput());
  auto sumSmoother = SmootherType::New();
  sumSmoother->SetNormalizeAcrossScale(false);
  sumSmoother->SetInput(adder->GetOutput());
  sumSmoother->SetSigma(std::atof(argv[5]));
  // Nothing runs before this point. The writer's Update pulls the whole pipeline, both reads
  // included, so writePlainly reports a failed read the same way as a failed write.
  return writePlainly(sumSmoother->GetOutput(), argv[3]);
}
