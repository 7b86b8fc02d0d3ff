// The byte conversion's pipeline as ITK's examples write it: no checks
// around the read and the write, for timing the checked program against.
#include <cstdlib>
#include <iostream>

#include "itkImage.h"
#include "itkImageFileReader.h"
#include "itkImageFileWriter.h"
#include "itkRescaleIntensityImageFilter.h"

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
  auto writer = itk::ImageFileWriter<ByteImageType>::New();
  writer->SetFileName(argv[2]);
  writer->SetInput(rescaler->GetOutput());
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& error) {
    std::cerr << error << std::endl;
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
