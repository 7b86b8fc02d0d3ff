// The text of a MetaImage header as MetaIO reads it: "Key = value" lines,
// the last of which is ElementDataFile. What follows that line is the
// voxel data of a ".mha", or the file names of a list.
#ifndef METAIMAGEHEADER_H
#define METAIMAGEHEADER_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

struct MetaImageHeader {
  std::map<std::string, std::string> fields;  // by key, values without surrounding blanks
  std::uint64_t end = 0;                      // the offset just after the ElementDataFile line
};

inline std::string withoutSurroundingBlanks(const std::string& text)
{
  const char* blanks = " \t\r\n";
  const std::string::size_type first = text.find_first_not_of(blanks);
  return first == std::string::npos ? std::string()
                                    : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

inline MetaImageHeader readMetaImageHeader(const std::string& fileName)
{
  MetaImageHeader header;
  std::ifstream file(fileName, std::ios::binary);
  std::string line;
  std::uint64_t nextLine = 0;
  while (std::getline(file, line)) {
    nextLine += line.size() + 1;
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    const std::string key = withoutSurroundingBlanks(line.substr(0, equals));
    header.fields[key] = withoutSurroundingBlanks(line.substr(equals + 1));
    if (key == "ElementDataFile") {
      header.end = nextLine;
      break;
    }
  }
  return header;
}

// A field's byte count, or `otherwise` where it is missing or no count.
inline std::uint64_t fieldBytes(const MetaImageHeader& header, const char* key,
                                std::uint64_t otherwise)
{
  const auto field = header.fields.find(key);
  const double value = field == header.fields.end() ? 0.0 : std::atof(field->second.c_str());
  return value > 0 && value < 1.8e19 ? static_cast<std::uint64_t>(value) : otherwise;
}

// Where MetaIO starts reading the voxel data: HeaderSize bytes into their
// file when the header gives it, else just after the header when they
// follow it in its own file, else at the start of their file.
inline std::uint64_t metaImageDataOffset(const MetaImageHeader& header, bool inHeaderFile)
{
  return fieldBytes(header, "HeaderSize", inHeaderFile ? header.end : 0);
}

#endif
