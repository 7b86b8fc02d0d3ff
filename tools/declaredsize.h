// What an input's header declares against what its file can hold. Several
// of ITK's readers allocate the declared image first and find out only
// while reading, if at all, that the file is too short: NIfTI, Analyze and
// Gipl fill the missing voxels with 0, VTK with whatever its stream left,
// and a few hundred bytes declaring 800^3 voxels cost gigabytes and
// seconds before that. So the sizes are compared from the header alone,
// before any voxel memory exists: exactly for raw voxel files, as an upper
// bound for deflated ones, whose exact size is then counted as a stream
// while ITK reads them.
#ifndef DECLAREDSIZE_H
#define DECLAREDSIZE_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "itkImageIOBase.h"
#include "itk_zlib.h"

// Deflate turns one byte into at most 1032 (a 258-byte match coded in two
// bits), so no deflated file of n bytes holds more than 1032 n.
constexpr std::uint64_t maxDeflateRatio = 1032;

inline std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                : product;
}

inline std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Where an input's voxels lie and how they are stored.
struct VoxelStorage {
  enum Kind {
    Raw,          // `size` bytes after `offset`, exactly as stored
    Deflated,     // `size` bytes after `offset`, once inflated
    AsciiValues,  // `size` numbers in text after `offset`
    Unchecked     // left to the format's reader
  };
  Kind kind = Unchecked;
  std::string file;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // For deflated data, what counts the bytes they inflate to, where the
  // reader itself would not notice that they are too few; such a count runs
  // beside the reader's own read.
  std::function<std::uint64_t()> countInflated;
  itk::IOComponentEnum valueType = itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE;  // as ITK reads it
};

// The number of values (voxels times components) the header declares.
inline std::uint64_t declaredValues(itk::ImageIOBase* io)
{
  std::uint64_t values = io->GetNumberOfComponents();
  for (unsigned axis = 0; axis < io->GetNumberOfDimensions(); ++axis) {
    values = saturatingProduct(values, io->GetDimensions(axis));
  }
  return values;
}

inline void throwDeclaredSizeRefused(const std::string& fileName, const std::string& reason)
{
  throw itk::ExceptionObject(__FILE__, __LINE__, fileName + " " + reason, ITK_LOCATION);
}

inline void throwShortInput(const std::string& fileName, std::uint64_t wanted, std::uint64_t found,
                            const char* unit)
{
  std::ostringstream reason;
  reason << "is cut short: its header promises " << wanted << ' ' << unit << ", the file holds "
         << found << '.';
  throwDeclaredSizeRefused(fileName, reason.str());
}

// Throws when the header declares more than the voxel file can hold; reads
// the file's size only.
inline void requireDeclaredSizeFits(const VoxelStorage& storage)
{
  struct stat status;
  if (storage.kind == VoxelStorage::Unchecked || stat(storage.file.c_str(), &status) != 0) {
    return;  // a missing voxel file is the reader's to report
  }
  const auto fileBytes = static_cast<std::uint64_t>(status.st_size);
  const std::uint64_t wanted = saturatingSum(storage.offset, storage.size);
  if (storage.kind == VoxelStorage::Raw && wanted > fileBytes) {
    throwShortInput(storage.file, wanted, fileBytes, "bytes");
  }
  if (storage.kind == VoxelStorage::Deflated &&
      wanted > saturatingProduct(fileBytes, maxDeflateRatio)) {
    std::ostringstream reason;
    reason << "cannot hold what its header declares: " << wanted << " bytes, but its " << fileBytes
           << " compressed bytes hold at most " << fileBytes * maxDeflateRatio << '.';
    throwDeclaredSizeRefused(storage.file, reason.str());
  }
  // Each number takes at least one character and one separator.
  if (storage.kind == VoxelStorage::AsciiValues &&
      saturatingSum(storage.offset, saturatingProduct(storage.size, 2)) > fileBytes + 1) {
    std::ostringstream reason;
    reason << "cannot hold what its header declares: " << storage.size << " numbers in "
           << fileBytes - std::min(fileBytes, storage.offset) << " bytes of text.";
    throwDeclaredSizeRefused(storage.file, reason.str());
  }
}

// The bytes a gzip file decompresses to, counted through a small buffer (a
// cut-off stream ends where its data ends).
inline std::uint64_t decompressedBytes(const std::string& fileName)
{
  gzFile file = gzopen(fileName.c_str(), "rb");
  if (file == nullptr) {
    return 0;
  }
  std::vector<char> block(1 << 17);
  std::uint64_t total = 0;
  int count;
  while ((count = gzread(file, block.data(), static_cast<unsigned>(block.size()))) > 0) {
    total += static_cast<std::uint64_t>(count);
  }
  gzclose(file);
  return total;
}

// Runs `count` (of the bytes that compressed voxel data inflate to) on a
// thread of its own, so that it runs beside ITK's own decompression of the
// same data instead of after it. The thread is joined however the read
// ends; when no thread can be started, the count runs when it is asked for.
class DecompressedByteCount {
 public:
  explicit DecompressedByteCount(std::function<std::uint64_t()> count) : m_Count(std::move(count))
  {
    try {
      m_Thread = std::thread([this] { m_Bytes = m_Count(); });
    } catch (const std::system_error&) {
      m_Bytes = countLater;
    }
  }
  ~DecompressedByteCount()
  {
    if (m_Thread.joinable()) {
      m_Thread.join();
    }
  }
  DecompressedByteCount(const DecompressedByteCount&) = delete;
  DecompressedByteCount& operator=(const DecompressedByteCount&) = delete;

  std::uint64_t bytes()
  {
    if (m_Thread.joinable()) {
      m_Thread.join();
    }
    if (m_Bytes == countLater) {
      m_Bytes = m_Count();
    }
    return m_Bytes;
  }

 private:
  static constexpr std::uint64_t countLater = std::numeric_limits<std::uint64_t>::max();
  const std::function<std::uint64_t()> m_Count;
  std::uint64_t m_Bytes = 0;
  std::thread m_Thread;
};

#endif
