// Counting the numbers of an ASCII VTK file as ITK's reader reads them:
// C++ stream extraction into the file's type (8-bit types through int).
// The reader ignores a failed extraction, and the stream, once failed,
// gives nothing more: every voxel after a word it cannot read ("nan",
// "inf", "0x1p3", "1e999", "2.5" in integer data) keeps 0, or the type's
// limit after a number beyond its range, and the read reports success.
#ifndef ASCIINUMBERS_H
#define ASCIINUMBERS_H

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "itkImageIOBase.h"
#include "itkMacro.h"

// How many of the wanted numbers the reader gets before it stops, and when
// it stopped on a word it cannot read (not at the end of the file), that
// word and where it lies.
struct AsciiNumberCount {
  std::uint64_t count = 0;
  std::string badWord;
  std::uint64_t badWordNumber = 0;  // counted from 1 among the words after the offset
  std::uint64_t badWordOffset = 0;  // in bytes from the start of the file
};

// Fills in the bad word, numbered `count.badWordNumber` (from 1) after
// `offset` bytes of the file, and where it starts.
inline void locateWord(const std::string& fileName, std::uint64_t offset, AsciiNumberCount& count)
{
  std::ifstream file(fileName, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  std::string word;
  for (std::uint64_t skipped = 1; skipped < count.badWordNumber && file >> word; ++skipped) {
  }
  file >> std::ws;
  count.badWordOffset = static_cast<std::uint64_t>(file.tellg());
  file >> word;
  // A word of binary junk can be long; its start identifies it.
  count.badWord = word.size() > 40 ? word.substr(0, 40) + "..." : word;
}

// Extracts up to `wanted` values of type TValue from the file after
// `offset` bytes, as ITK does, stopping where the extraction fails. A
// number that stops inside a word ("2" of "2.5" in integer data) leaves the
// rest of that word to the next extraction, which then fails on it.
template <typename TValue>
AsciiNumberCount countExtracted(const std::string& fileName, std::uint64_t offset,
                                std::uint64_t wanted)
{
  AsciiNumberCount result;
  std::ifstream file(fileName);
  file.seekg(static_cast<std::streamoff>(offset));
  std::uint64_t words = 0;
  TValue value;
  while (result.count < wanted && file && !file.eof()) {
    const int next = file.peek();
    if (words == 0 || next == std::char_traits<char>::eof() || std::isspace(next)) {
      file >> std::ws;
      if (file.eof()) {
        break;  // the text ends: fewer numbers than wanted, no bad word
      }
      ++words;
    }
    if (!(file >> value)) {
      result.badWordNumber = words;
      break;
    }
    ++result.count;
  }
  if (result.badWordNumber > 0) {
    locateWord(fileName, offset, result);
  }
  return result;
}

// Counts the numbers of the file after `offset` bytes, up to `wanted`, as
// ITK's VTK reader reads values of the given type.
inline AsciiNumberCount countAsciiNumbers(const std::string& fileName, std::uint64_t offset,
                                          std::uint64_t wanted, itk::IOComponentEnum type)
{
  using Type = itk::IOComponentEnum;
  switch (type) {
    case Type::UCHAR:
    case Type::CHAR:
      return countExtracted<int>(fileName, offset, wanted);
    case Type::USHORT:
      return countExtracted<unsigned short>(fileName, offset, wanted);
    case Type::SHORT:
      return countExtracted<short>(fileName, offset, wanted);
    case Type::UINT:
      return countExtracted<unsigned int>(fileName, offset, wanted);
    case Type::INT:
      return countExtracted<int>(fileName, offset, wanted);
    case Type::ULONG:
      return countExtracted<unsigned long>(fileName, offset, wanted);
    case Type::LONG:
      return countExtracted<long>(fileName, offset, wanted);
    case Type::ULONGLONG:
      return countExtracted<unsigned long long>(fileName, offset, wanted);
    case Type::LONGLONG:
      return countExtracted<long long>(fileName, offset, wanted);
    case Type::FLOAT:
      return countExtracted<float>(fileName, offset, wanted);
    default:
      return countExtracted<double>(fileName, offset, wanted);
  }
}

// The numbers of the file after `offset` bytes, up to `wanted`, that ITK
// reads as the given type; throws, naming the word and where it lies, when
// the reader would stop on a word it cannot read.
inline std::uint64_t readableAsciiNumbers(const std::string& fileName, std::uint64_t offset,
                                          std::uint64_t wanted, itk::IOComponentEnum type)
{
  const AsciiNumberCount found = countAsciiNumbers(fileName, offset, wanted, type);
  if (!found.badWord.empty()) {
    std::ostringstream reason;
    reason << fileName << " holds a word that ITK's reader cannot read as "
           << itk::ImageIOBase::GetComponentTypeAsString(type) << ": \"" << found.badWord
           << "\", word " << found.badWordNumber << " of " << wanted << ", at byte "
           << found.badWordOffset << "; the voxels from there on would be lost.";
    throw itk::ExceptionObject(__FILE__, __LINE__, reason.str(), ITK_LOCATION);
  }
  return found.count;
}

#endif
