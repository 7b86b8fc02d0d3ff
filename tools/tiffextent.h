// How many bytes a classic TIFF file needs: the end of the last of its
// directories, of the value arrays they point at, and of the strips or
// tiles that hold its voxels. Each page's directory lists where its strips
// lie and how long they are, compressed or not, so a file that ends before
// any of them is told from the directories alone. libtiff itself reads a
// file whose last directory or last value array is cut short without a
// word (an LSM cut so is read with a wrong result).
#ifndef TIFFEXTENT_H
#define TIFFEXTENT_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "itkMacro.h"

// A longer chain of directories is left to the reader, so that a damaged
// chain of tiny directories costs no more than this many small reads.
constexpr std::size_t maxTiffDirectories = 8192;

// A classic TIFF file, read in its own byte order.
class TiffFile {
 public:
  explicit TiffFile(const std::string& fileName) : m_File(fileName, std::ios::binary)
  {
    m_File.seekg(0, std::ios::end);
    m_Size = m_File ? static_cast<std::uint64_t>(m_File.tellg()) : 0;
  }

  std::uint64_t size() const { return m_Size; }

  // False when the bytes do not all lie within the file.
  bool read(std::uint64_t offset, std::vector<unsigned char>& bytes)
  {
    if (offset > m_Size || bytes.size() > m_Size - offset) {
      return false;
    }
    m_File.seekg(static_cast<std::streamoff>(offset));
    m_File.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(m_File);
  }

  // The unsigned integer of `width` bytes at `bytes`.
  std::uint32_t value(const unsigned char* bytes, unsigned width) const
  {
    std::uint32_t result = 0;
    for (unsigned k = 0; k < width; ++k) {
      result |= static_cast<std::uint32_t>(bytes[k]) << 8 * (m_BigEndian ? width - 1 - k : k);
    }
    return result;
  }

  void setBigEndian(bool bigEndian) { m_BigEndian = bigEndian; }

 private:
  std::ifstream m_File;
  std::uint64_t m_Size = 0;
  bool m_BigEndian = false;
};

// One directory entry: `count` values of `width` bytes each, stored from
// `position` on (in the entry itself when they fit in its four bytes).
struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  unsigned width = 0;  // 0 for a type no reader knows
  std::uint64_t position = 0;

  std::uint64_t bytes() const { return count * width; }
};

// The size of a value of a classic TIFF type (BYTE to DOUBLE, then IFD).
inline unsigned tiffTypeWidth(std::uint16_t type)
{
  static const unsigned widths[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < sizeof widths / sizeof widths[0] ? widths[type] : 0;
}

// The entry of 12 bytes at `bytes`, which lies at `position` in the file.
inline TiffEntry tiffEntry(const TiffFile& file, const unsigned char* bytes, std::uint64_t position)
{
  TiffEntry entry;
  entry.tag = static_cast<std::uint16_t>(file.value(bytes, 2));
  entry.type = static_cast<std::uint16_t>(file.value(bytes + 2, 2));
  entry.count = file.value(bytes + 4, 4);
  entry.width = tiffTypeWidth(entry.type);
  entry.position = entry.bytes() > 4 ? file.value(bytes + 8, 4) : position + 8;
  return entry;
}

// The end of the last strip or tile that the offsets and byte counts of
// one page point at, both SHORT or LONG; 0 when they cannot be read (their
// own ends are weighed with the directory's). Read a block at a time: a
// damaged file may declare millions of them.
inline std::uint64_t tiffStripsEnd(TiffFile& file, const TiffEntry& offsets,
                                   const TiffEntry& byteCounts)
{
  const auto shortOrLong = [](const TiffEntry& entry) {
    return entry.type == 3 || entry.type == 4;
  };
  if (!shortOrLong(offsets) || !shortOrLong(byteCounts)) {
    return 0;
  }
  const std::uint64_t strips = std::min(offsets.count, byteCounts.count);
  const std::uint64_t block = 4096;
  std::uint64_t end = 0;
  for (std::uint64_t first = 0; first < strips; first += block) {
    const std::uint64_t inBlock = std::min(block, strips - first);
    std::vector<unsigned char> starts(inBlock * offsets.width);
    std::vector<unsigned char> lengths(inBlock * byteCounts.width);
    if (!file.read(offsets.position + first * offsets.width, starts) ||
        !file.read(byteCounts.position + first * byteCounts.width, lengths)) {
      return 0;
    }
    for (std::uint64_t k = 0; k < inBlock; ++k) {
      end = std::max<std::uint64_t>(
          end, std::uint64_t{file.value(&starts[k * offsets.width], offsets.width)} +
                   file.value(&lengths[k * byteCounts.width], byteCounts.width));
    }
  }
  return end;
}

// The bytes from the file's start that a classic TIFF (byte order "II" or
// "MM", then 42) needs for every directory in its chain, every value array
// they point at and every strip or tile (StripOffsets with StripByteCounts,
// or TileOffsets with TileByteCounts). A directory or array that lies
// beyond the file's end makes the result larger than the file. 0 when the
// file is no classic TIFF that can be walked (BigTIFF, a damaged header, a
// chain too long), which leaves it to the reader. When `loops` is given,
// it tells whether the chain of directories runs back into itself.
inline std::uint64_t tiffDataEnd(const std::string& fileName, bool* loops = nullptr)
{
  TiffFile file(fileName);
  std::vector<unsigned char> header(8);
  if (!file.read(0, header)) {
    return 0;
  }
  const bool littleEndian = header[0] == 'I' && header[1] == 'I';
  const bool bigEndian = header[0] == 'M' && header[1] == 'M';
  file.setBigEndian(bigEndian);
  std::uint64_t directory = file.value(&header[4], 4);
  if ((!littleEndian && !bigEndian) || file.value(&header[2], 2) != 42 || directory == 0) {
    return 0;
  }
  std::uint64_t end = header.size();
  std::set<std::uint64_t> visited;  // a chain that loops ends where it meets itself
  while (directory != 0 && visited.insert(directory).second) {
    if (visited.size() > maxTiffDirectories) {
      return 0;
    }
    std::vector<unsigned char> countBytes(2);
    if (!file.read(directory, countBytes)) {
      return std::max(end, directory + countBytes.size());
    }
    const std::uint64_t entries = file.value(countBytes.data(), 2);
    std::vector<unsigned char> body(12 * entries + 4);
    end = std::max(end, directory + countBytes.size() + body.size());
    if (!file.read(directory + countBytes.size(), body)) {
      return end;
    }
    TiffEntry stripOffsets, stripByteCounts, tileOffsets, tileByteCounts;
    for (std::uint64_t k = 0; k < entries; ++k) {
      const TiffEntry entry = tiffEntry(file, &body[12 * k], directory + 2 + 12 * k);
      if (entry.bytes() > 4) {
        end = std::max(end, entry.position + entry.bytes());
      }
      switch (entry.tag) {
        case 273:
          stripOffsets = entry;
          break;
        case 279:
          stripByteCounts = entry;
          break;
        case 324:
          tileOffsets = entry;
          break;
        case 325:
          tileByteCounts = entry;
          break;
      }
    }
    end = std::max({end, tiffStripsEnd(file, stripOffsets, stripByteCounts),
                    tiffStripsEnd(file, tileOffsets, tileByteCounts)});
    directory = file.value(&body[12 * entries], 4);
  }
  if (loops != nullptr) {
    *loops = directory != 0;
  }
  return end;
}

// Throws when fileName is a classic TIFF whose chain of directories runs
// back into itself: libtiff, asked by ITK's TIFF module whether it can read
// any file, counts such a file's pages for ever.
inline void requireTiffDirectoriesEnd(const std::string& fileName)
{
  bool loops = false;
  tiffDataEnd(fileName, &loops);
  if (loops) {
    throw itk::ExceptionObject(__FILE__, __LINE__,
                               "Refusing to read " + fileName +
                                   ": its chain of TIFF directories runs back into itself.",
                               ITK_LOCATION);
  }
}

#endif
