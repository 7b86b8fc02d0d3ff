// The byte conversion's pipeline as ITK's examples write it: no checks
// around the read and the write, for timing the checked program against.
#include <cstdlib>
#include <iostream>

#include "itkImage.h"
#include "itkImageFileReader.h"
#include "itkRescaleIntensityImageFilter.h"
#include "plainwrite.h"

int main(int argc, char* argv[])
{
  if (argc < 3) {
    std::cerr << "Usage: " << argv[0] << " inputImageFile outputImageFile\n";
    return EXIT_FAILURE;
  }
  using FloatImageType = itk::Image<float, 3>;
  using ByteImageType = itk::Image<unsigned char, 3>;

  auto reader = itk::ImageFileReader<FloatImageType>::New();
  reader->SetFileName(argv[1]);
  auto rescaler = itk::RescaleIntensityImageFilter<FloatImageType, ByteImageType>::New();
  rescaler->SetOutputMinimum(0);
  rescaler->SetOutputMaximum(255);
  rescaler->SetInput(reader->GetOutput());
  return writePlainly(rescaler->GetOutput(), argv[2]);
}
