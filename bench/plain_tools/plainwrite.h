// How the plain pipelines end: the writer's one Update, a failure reported
// with ITK's own text and status 1.
#ifndef PLAINWRITE_H
#define PLAINWRITE_H

#include <cstdlib>
#include <iostream>
#include <string>

#include "itkImageFileWriter.h"

template <typename TImage>
int writePlainly(const TImage* image, const std::string& fileName)
{
  auto writer = itk::ImageFileWriter<TImage>::New();
  writer->SetFileName(fileName);
  writer->SetInput(image);
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& error) {
    std::cerr << error << std::endl;
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

#endif
