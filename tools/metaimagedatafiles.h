// Every file a MetaImage header names for its voxels: the one data file, or
// each file of a list ("ElementDataFile = LIST", the names on the lines
// after it) or of a numbered series ("ElementDataFile = name%03d.raw 1 3 1":
// a printf pattern, then the first number, the last and the step), each
// relative to the header's folder, as MetaIO opens them.
#ifndef METAIMAGEDATAFILES_H
#define METAIMAGEDATAFILES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "declaredsize.h"
#include "inputfiles.h"
#include "itkImageIOBase.h"
#include "metaimageheader.h"

// The files of a numbered series, as MetaIO reads them: the pattern
// printed with the numbers from the first, by the step, while they do not
// pass the last, one file for each slice along the last axis at most.
// Without numbers the series starts at 1; with only the first, it runs one
// number a slice; with no step, the numbers spread evenly over the slices.
// A pattern that takes no single integer names no file here.
inline std::vector<std::string> seriesFiles(const std::string& headerFile, const std::string& field,
                                            std::uint64_t slices)
{
  std::istringstream words(field);
  std::string pattern;
  std::vector<long> numbers;
  words >> pattern;
  // MetaIO's numbers are ints; held as long, no sum below can overflow.
  for (std::string word; words >> word;) {
    numbers.push_back(std::max<long>(
        std::min<long>(std::strtol(word.c_str(), nullptr, 10), std::numeric_limits<int>::max()),
        std::numeric_limits<int>::min()));
  }
  std::vector<std::string> files;
  if (!isNumberPattern(pattern) || slices == 0) {
    return files;
  }
  const long count = static_cast<long>(std::min<std::uint64_t>(slices, 1 << 30));
  const long first = numbers.size() > 0 ? numbers[0] : 1;
  const long last = numbers.size() > 1 ? numbers[1] : first + count - 1;
  const long step =
      numbers.size() > 2 ? numbers[2] : (numbers.size() > 1 ? (last - first) / count : 1);
  for (long number = first; number <= last && files.size() < slices; number += step) {
    files.push_back(besideHeader(headerFile, numberedFileName(pattern, static_cast<int>(number))));
    if (step <= 0) {
      break;  // MetaIO's own loop would not end
    }
  }
  return files;
}

// The files of a list: the non-empty lines after the header's
// ElementDataFile line, without their trailing blanks, at most `count`.
inline std::vector<std::string> listFiles(const std::string& headerFile, std::uint64_t start,
                                          std::uint64_t count)
{
  std::ifstream header(headerFile, std::ios::binary);
  header.seekg(static_cast<std::streamoff>(start));
  std::vector<std::string> files;
  std::string line;
  while (files.size() < count && std::getline(header, line)) {
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.empty()) {
      break;  // MetaIO would open a file of no name
    }
    files.push_back(besideHeader(headerFile, line));
  }
  return files;
}

inline bool isFileList(const std::string& elementDataFile)
{
  return elementDataFile.compare(0, 4, "LIST") == 0;
}

// Whether an ElementDataFile field spreads the voxels over several files:
// a list, or a numbered series.
inline bool namesSeveralFiles(const std::string& elementDataFile)
{
  return isFileList(elementDataFile) || elementDataFile.find('%') != std::string::npos;
}

// The files that hold the voxels of the MetaImage whose header io has
// read, in the order MetaIO opens them: the header file itself for
// "LOCAL", else the one file it names, or the files of a list or series.
inline std::vector<std::string> metaImageDataFiles(const std::string& headerFile,
                                                   itk::ImageIOBase* io)
{
  const MetaImageHeader header = readMetaImageHeader(headerFile);
  const auto field = header.fields.find("ElementDataFile");
  const std::string named = field == header.fields.end() ? "" : field->second;
  if (named.empty() || named == "LOCAL" || named == "Local" || named == "local") {
    return {headerFile};
  }
  const unsigned axes = io->GetNumberOfDimensions();
  const std::uint64_t slices = axes == 0 ? 0 : io->GetDimensions(axes - 1);
  std::uint64_t wanted = slices;
  std::vector<std::string> files;
  if (isFileList(named)) {
    // "LIST 2D": a file for each 2-D slice, of every later axis.
    const int fileAxes = std::atoi(named.c_str() + 4);
    wanted = 1;
    for (unsigned axis = fileAxes > 0 ? fileAxes : axes - 1; axis < axes; ++axis) {
      wanted = saturatingProduct(wanted, io->GetDimensions(axis));
    }
    files = listFiles(headerFile, header.end, wanted);
  } else if (namesSeveralFiles(named)) {
    files = seriesFiles(headerFile, named, slices);
  } else {
    return {besideHeader(headerFile, named)};
  }
  // MetaIO reads a slice of no file, from a series whose numbers run out or
  // do not run at all, as whatever memory held, or fails on a list's empty
  // line by ending the process.
  if (files.size() != wanted) {
    throw itk::ExceptionObject(__FILE__, __LINE__,
                               "Refusing " + headerFile + ": its ElementDataFile names " +
                                   std::to_string(files.size()) + " files for the " +
                                   std::to_string(wanted) + " it needs.",
                               ITK_LOCATION);
  }
  return files;
}

#endif
