// The bytes a compressed MetaImage's voxel data inflate to. MetaIO inflates
// the stream into the declared image and says nothing when the stream, or
// the CompressedDataSize it reads of it, ends early: the image's tail is
// left zero. So the stream is inflated here as MetaIO reads it and its
// bytes counted.
#ifndef METAIMAGEDEFLATE_H
#define METAIMAGEDEFLATE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "itk_zlib.h"
#include "metaimageheader.h"

// The bytes that the deflate or gzip stream starting `offset` bytes into
// the file inflates to, reading at most `limit` bytes of it.
inline std::uint64_t inflatedBytes(const std::string& fileName, std::uint64_t offset,
                                   std::uint64_t limit)
{
  std::ifstream file(fileName, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  z_stream stream{};
  // As MetaIO: a zlib or a gzip header, told apart by the stream itself.
  if (!file || inflateInit2(&stream, 15 + 32) != Z_OK) {
    return 0;
  }
  std::vector<unsigned char> input(1 << 16);
  std::vector<unsigned char> output(1 << 18);
  std::uint64_t total = 0;
  int status = Z_OK;
  while (status == Z_OK && limit > 0) {
    file.read(reinterpret_cast<char*>(input.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(input.size(), limit)));
    const auto got = static_cast<std::uint64_t>(file.gcount());
    if (got == 0) {
      break;
    }
    limit -= got;
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(got);
    do {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      status = inflate(&stream, Z_NO_FLUSH);
      total += output.size() - stream.avail_out;
    } while (status == Z_OK && stream.avail_out == 0);
    // No progress with the input used up (it ended as the output filled):
    // the stream goes on in the next block.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      status = Z_OK;
    }
  }
  inflateEnd(&stream);
  return total;
}

// The bytes that a compressed MetaImage's voxel data inflate to, read from
// where MetaIO reads them: HeaderSize bytes into the data file when the
// header gives it, else just after the header in a ".mha" and from the
// start of a ".mhd"'s data file; at most CompressedDataSize bytes when the
// header gives it, else to the end of the file. Reads the files only, not
// MetaIO's state, so it may run while ITK reads the image.
inline std::uint64_t metaImageInflatedBytes(const std::string& headerFile,
                                            const std::string& dataFile)
{
  const MetaImageHeader header = readMetaImageHeader(headerFile);
  return inflatedBytes(
      dataFile, metaImageDataOffset(header, dataFile == headerFile),
      fieldBytes(header, "CompressedDataSize", std::numeric_limits<std::uint64_t>::max()));
}

#endif
