// The files an input is read from, and that each is one a read can finish.
// Opening a pipe blocks until something writes to it, and a device or a
// folder holds no image, so only regular files (or links to them) are read.
#ifndef INPUTFILES_H
#define INPUTFILES_H

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "itkMacro.h"

inline bool endsWith(const std::string& text, const std::string& ending)
{
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

inline bool endsWithIgnoringCase(const std::string& text, const std::string& ending)
{
  return text.size() >= ending.size() && strncasecmp(text.c_str() + text.size() - ending.size(),
                                                     ending.c_str(), ending.size()) == 0;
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

// True when the pattern holds exactly one integer conversion ("%d", "%03d",
// "%i", ...) and otherwise only literal text or "%%": the only patterns a
// number can be printed into safely. A header is no format string to hand
// to printf as it stands.
inline bool isNumberPattern(const std::string& pattern)
{
  int conversions = 0;
  for (std::string::size_type at = pattern.find('%'); at != std::string::npos;
       at = pattern.find('%', at + 1)) {
    const std::string::size_type end = pattern.find_first_not_of("0123456789-+ #.", at + 1);
    if (end == std::string::npos) {
      return false;
    }
    if (pattern[end] == '%' && end == at + 1) {
      at = end;
      continue;
    }
    if (std::string("diuxXo").find(pattern[end]) == std::string::npos) {
      return false;
    }
    ++conversions;
    at = end;
  }
  return conversions == 1;
}

// The name of file `number` of a numbered series ("slice%03d.raw"); empty
// when the pattern is no number pattern.
inline std::string numberedFileName(const std::string& pattern, int number)
{
  if (!isNumberPattern(pattern)) {
    return "";
  }
  std::vector<char> name(pattern.size() + 32);
  std::snprintf(name.data(), name.size(), pattern.c_str(), number);
  return name.data();
}

// fileName as a reader opens it when a header names it: relative to the
// header's folder unless it is absolute.
inline std::string besideHeader(const std::string& headerFile, const std::string& fileName)
{
  const std::string::size_type slash = headerFile.rfind('/');
  return fileName.empty() || fileName[0] == '/' || slash == std::string::npos
             ? fileName
             : headerFile.substr(0, slash + 1) + fileName;
}

#endif
