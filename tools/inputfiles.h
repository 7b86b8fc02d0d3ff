// The files an input is read from, and that each is one a read can finish.
// Opening a pipe blocks until something writes to it, and a device or a
// folder holds no image, so only regular files (or links to them) are read.
#ifndef INPUTFILES_H
#define INPUTFILES_H

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "itkMacro.h"

inline bool endsWith(const std::string& text, const std::string& ending)
{
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

inline bool endsWithIgnoringCase(const std::string& text, const std::string& ending)
{
  return text.size() >= ending.size() &&
         strncasecmp(text.c_str() + text.size() - ending.size(), ending.c_str(), ending.size()) == 0;
}

inline bool fileExists(const std::string& fileName)
{
  struct stat status;
  return stat(fileName.c_str(), &status) == 0;
}

inline const char* kindOfFile(mode_t mode)
{
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a pipe";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  return "not a regular file";
}

// Throws unless fileName is a regular file, directly or through links. It
// only looks at the name, never opens it. A missing file is left to ITK,
// whose report of it is the one users know.
inline void requireRegularFile(const std::string& fileName)
{
  struct stat status;
  if (stat(fileName.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    throw itk::ExceptionObject(__FILE__, __LINE__,
                               "Refusing to read " + fileName + ": it is " +
                                   kindOfFile(status.st_mode) + ", not an image file.",
                               ITK_LOCATION);
  }
}

// The name of file `number` of a numbered series, from a pattern holding
// one printf-style integer conversion ("slice%03d.raw"). Only such a
// conversion is expanded, by hand: a file's header is no format string to
// pass to printf. Empty when the pattern holds no such conversion.
inline std::string numberedFileName(const std::string& pattern, long number)
{
  const std::string::size_type percent = pattern.find('%');
  if (percent == std::string::npos) {
    return "";
  }
  std::string::size_type at = percent + 1;
  const bool zeroPadded = at < pattern.size() && pattern[at] == '0';
  std::size_t width = 0;
  for (; at < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[at])); ++at) {
    width = std::min<std::size_t>(width * 10 + static_cast<std::size_t>(pattern[at] - '0'), 64);
  }
  if (at >= pattern.size() || (pattern[at] != 'd' && pattern[at] != 'i' && pattern[at] != 'u') ||
      pattern.find('%', at) != std::string::npos) {
    return "";
  }
  std::string digits = std::to_string(number < 0 ? -number : number);
  const std::size_t sign = number < 0 ? 1 : 0;
  if (zeroPadded && digits.size() + sign < width) {
    digits.insert(0, width - digits.size() - sign, '0');
  }
  if (number < 0) {
    digits.insert(0, 1, '-');
  }
  if (digits.size() < width) {
    digits.insert(0, width - digits.size(), ' ');
  }
  return pattern.substr(0, percent) + digits + pattern.substr(at + 1);
}

// `name` as found from a header in the folder of `headerFile`.
inline std::string besideHeader(const std::string& headerFile, const std::string& name)
{
  const std::string::size_type slash = headerFile.rfind('/');
  return name[0] == '/' || slash == std::string::npos ? name
                                                      : headerFile.substr(0, slash + 1) + name;
}

#endif
