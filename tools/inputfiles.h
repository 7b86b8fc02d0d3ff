// The files an input is read from, and that each is one a read can finish.
// Opening a pipe blocks until something writes to it, and a device or a
// folder holds no image, so only regular files (or links to them) are read.
#ifndef INPUTFILES_H
#define INPUTFILES_H

#include <strings.h>
#include <sys/stat.h>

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

#endif
