// The files an input is read from, and that each is one a read can finish.
// Opening a pipe blocks until something writes to it, and a device or a
// folder holds no image, so only regular files (or links to them) are read.
#ifndef INPUTFILES_H
#define INPUTFILES_H

#include <sys/stat.h>

#include <string>

#include "itkImageIOBase.h"
#include "itkMacro.h"
#include "itkMetaDataObject.h"
#include "itkMetaImageIO.h"

inline bool endsWith(const std::string& text, const std::string& ending)
{
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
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

// The file that holds the voxels of a NIfTI or Analyze image: the file
// itself, or for a header/image pair the image file beside the header.
inline std::string niftiVoxelFile(const std::string& fileName,
                                  const itk::MetaDataDictionary& header)
{
  std::string type;
  itk::ExposeMetaData(header, "nifti_type", type);
  if (type == "1") {  // a single ".nii" file
    return fileName;
  }
  const bool compressed = endsWith(fileName, ".gz");
  const std::string stem = fileName.substr(0, fileName.size() - (compressed ? 7 : 4));
  const std::string extension = fileName.substr(stem.size() + 1, 3);
  if (extension == "img" || extension == "IMG") {
    return fileName;
  }
  const std::string image = stem + (extension == "HDR" ? ".IMG" : ".img");
  // The NIfTI library looks for the image file with the header's own
  // compression first, then with the other.
  return fileExists(compressed ? image + ".gz" : image) ? (compressed ? image + ".gz" : image)
                                                        : (compressed ? image : image + ".gz");
}

// The file that holds a MetaImage's voxels: the header file itself for
// "LOCAL", else the one it names, relative to the header's folder. Empty
// when the voxels are spread over a list or a numbered series of files.
inline std::string metaImageVoxelFile(const std::string& fileName, itk::MetaImageIO* io)
{
  const std::string named = io->GetMetaImagePointer()->ElementDataFileName();
  if (named.empty() || named == "LOCAL" || named == "Local" || named == "local") {
    return fileName;
  }
  if (named.compare(0, 4, "LIST") == 0 || named.find('%') != std::string::npos) {
    return "";
  }
  if (named[0] == '/') {
    return named;
  }
  const std::string::size_type slash = fileName.rfind('/');
  return slash == std::string::npos ? named : fileName.substr(0, slash + 1) + named;
}

// The file the voxels of an input are read from, once its header has been
// read into io; empty when they come from several files.
inline std::string voxelFile(const std::string& fileName, itk::ImageIOBase* io)
{
  const std::string format = io->GetNameOfClass();
  if (format == "NiftiImageIO") {
    return niftiVoxelFile(fileName, io->GetMetaDataDictionary());
  }
  if (format == "MetaImageIO") {
    return metaImageVoxelFile(fileName, static_cast<itk::MetaImageIO*>(io));
  }
  return fileName;
}

#endif
