// A JPEG file whose markers end before its image data. ITK's JPEG module
// probes every file it claims by name with libjpeg, and in ITK 5.2 that
// probe crashes the process (SIGSEGV) when the file ends inside its
// markers, or meets an end-of-image or a second start-of-image marker
// before the start of scan: no check after it could run. So such a file is
// walked first, marker by marker, and refused.
#ifndef JPEGHEADER_H
#define JPEGHEADER_H

#include <fstream>
#include <string>

#include "inputfiles.h"
#include "itkMacro.h"

// ITK's JPEG module claims these endings, matched with their case.
inline bool hasJpegName(const std::string& fileName)
{
  for (const char* ending : {".jpg", ".JPG", ".jpeg", ".JPEG"}) {
    if (endsWith(fileName, ending)) {
      return true;
    }
  }
  return false;
}

// Why the markers of a file that starts with JPEG's start-of-image marker
// do not reach a whole start-of-scan segment, or empty when they do.
inline std::string jpegHeaderFault(std::istream& file)
{
  const auto byte = [&file]() { return file.get(); };
  const int eof = std::char_traits<char>::eof();
  for (;;) {
    // libjpeg skips any bytes before a marker's 0xFF (with a warning that
    // the read counts against the file), then fill bytes of 0xFF.
    int marker = byte();
    while (marker != eof && marker != 0xFF) {
      marker = byte();
    }
    while (marker == 0xFF) {
      marker = byte();
    }
    if (marker == eof) {
      return "it ends before its image data";
    }
    if (marker == 0xD9) {
      return "it ends its image before any image data";
    }
    if (marker == 0xD8) {
      return "it starts a second image before any image data";
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      continue;  // markers without a segment
    }
    const int high = byte();
    const int low = byte();
    if (high == eof || low == eof) {
      return "it ends before its image data";
    }
    // The length counts its own two bytes; libjpeg skips nothing for less.
    const int rest = high * 256 + low - 2;
    if (rest > 0) {
      file.ignore(rest);
      if (file.gcount() < rest) {
        return "it ends before its image data";
      }
    }
    if (marker == 0xDA) {
      return "";  // the start of scan is whole
    }
  }
}

// Throws when a file that ITK's JPEG module would probe (by its name and
// its first two bytes) has markers that do not reach its image data. Any
// other file is left to ITK.
inline void requireWholeJpegMarkers(const std::string& fileName)
{
  if (!hasJpegName(fileName)) {
    return;
  }
  std::ifstream file(fileName, std::ios::binary);
  if (file.get() != 0xFF || file.get() != 0xD8) {
    return;
  }
  const std::string fault = jpegHeaderFault(file);
  if (!fault.empty()) {
    throw itk::ExceptionObject(
        __FILE__, __LINE__,
        "Refusing to read " + fileName + ": its JPEG header is damaged: " + fault + '.',
        ITK_LOCATION);
  }
}

#endif
