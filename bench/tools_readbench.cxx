// Times the programs' checked read of an input (header checks, the read
// under the watch on printed messages, the size counts, the count of
// non-finite voxels) against a plain ITK read of the same file, in
// interleaved rounds in one process, the file's pages already cached.
//
//   tools_readbench FILE [ROUNDS]
//
// The plain read is timed twice: alone, and followed by one pass over the
// voxels on one thread (their maximum, as the rescaler's search for the
// range makes). The first pass over a freshly read MetaImage is slow, about
// 6 ns a voxel on one thread, and in the programs the next stage would pay
// it. Prints each round's times and the medians of the per-round ratios,
// checked over each plain figure.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fieldtools.h"
#include "finitevoxels.h"
#include "imageformats.h"
#include "wholeinput.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double plainRead(const char* fileName, bool withPass)
{
  const auto start = std::chrono::steady_clock::now();
  FloatReaderType::Pointer reader = FloatReaderType::New();
  reader->SetFileName(fileName);
  reader->Update();
  if (withPass) {
    const FloatImageType* image = reader->GetOutput();
    const float* voxels = image->GetBufferPointer();
    const auto* end = voxels + image->GetBufferedRegion().GetNumberOfPixels();
    volatile float largest = *std::max_element(voxels, end);
    (void)largest;
  }
  return secondsSince(start);
}

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double checkedRead(const char* fileName)
{
  const auto start = std::chrono::steady_clock::now();
  FloatReaderType::Pointer reader = FloatReaderType::New();
  reader->SetFileName(fileName);
  readWhole(reader.GetPointer());
  requireFiniteVoxels(reader.GetPointer());
  return secondsSince(start);
}

}  // namespace

int main(int argc, char* argv[])
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return EXIT_FAILURE;
  }
  registerImageFormats();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  try {
    plainRead(argv[1], false);  // warms the page cache and the libraries
    std::vector<double> overPlain;
    std::vector<double> overPass;
    for (int round = 0; round < rounds; ++round) {
      // The order turns each round so that no read always follows another.
      double plain = 0, pass = 0, checked = 0;
      for (int step = 0; step < 3; ++step) {
        switch ((round + step) % 3) {
          case 0:
            plain = plainRead(argv[1], false);
            break;
          case 1:
            pass = plainRead(argv[1], true);
            break;
          default:
            checked = checkedRead(argv[1]);
        }
      }
      overPlain.push_back(checked / plain);
      overPass.push_back(checked / pass);
      std::printf("round %d: plain %.3f s, plain and a pass %.3f s, checked %.3f s\n", round + 1,
                  plain, pass, checked);
    }
    std::printf("median ratio checked / plain: %.3f, checked / plain and a pass: %.3f\n",
                median(overPlain), median(overPass));
  } catch (const itk::ExceptionObject& error) {
    std::cerr << error << std::endl;
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
