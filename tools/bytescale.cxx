// bytescale: stretches the grey levels of a float volume linearly onto
// 0..255 in an 8-bit volume.

#include "checkedwrite.h"
#include "diagnostics.h"
#include "fieldtools.h"
#include "imageformats.h"
#include "finitevoxels.h"
#include "outputformat.h"
#include "wholeinput.h"

// Reads a float volume and writes it as an 8-bit volume, its grey levels stretched linearly onto
// 0..255. The reader, rescaler and writer are chained before anything runs; the output format and
// input header are checked before the whole input is read, then its voxels must be finite before
// writeChecked runs the pipeline.
int main(int argc, char* argv[])
{
  if (argc < 3) {
    printUsage(argv[0], "  inputImageFile  outputImageFile  ");
    return EXIT_FAILURE;
  }

  reportLibraryAborts();
  registerImageFormats();

  FloatReaderType::Pointer reader = FloatReaderType::New();
  reader->SetFileName(argv[1]);

  ByteRescalerType::Pointer rescaler = ByteRescalerType::New();
  rescaler->SetOutputMinimum(0);
  rescaler->SetOutputMaximum(255);
  rescaler->SetInput(reader->GetOutput());

  ByteWriterType::Pointer writer = ByteWriterType::New();
  writer->SetFileName(argv[2]);
  writer->SetInput(rescaler->GetOutput());

  // An ITK exception from any step below ends the run through reportException.
  try {
    requireOutputFormat(argv[2]);
    readInputHeader(reader.GetPointer());
    requireFormatHoldsImage(argv[2], reader->GetOutput());
    readWhole(reader.GetPointer());
    requireFiniteVoxels(reader.GetPointer());
    writeChecked(writer.GetPointer());
  } catch (const itk::ExceptionObject& error) {
    return reportException(error);
  }

  return EXIT_SUCCESS;
}
