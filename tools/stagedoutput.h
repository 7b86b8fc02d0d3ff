// An output file written under a temporary name beside its final place and
// moved there only once it is known to be complete, so that a failed write
// never leaves a partial file under the output's name, nor destroys the
// file that was there (the input itself, when a run writes in place).
#ifndef STAGEDOUTPUT_H
#define STAGEDOUTPUT_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "itkMacro.h"

class StagedOutput {
 public:
  // Creates a fresh folder in the output's own folder (the same file
  // system, so the final rename is atomic). The output is written there
  // under its own file name, so that formats of several files (".mhd" and
  // ".raw", ".hdr" and ".img") refer to each other by the names they keep.
  explicit StagedOutput(const std::string& outputName)
  {
    // A write beyond the file-size limit (ulimit -f) would otherwise kill
    // the process half-way; ignored, it fails the write, which is checked.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string target = resolvedTarget(outputName);
    const std::string::size_type slash = target.find_last_of('/');
    m_TargetFolder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // An absolute staging path: ITK's Stimulate reader finds the data file
    // that its writer names in the header only through one.
    char absoluteFolder[PATH_MAX];
    if (realpath(m_TargetFolder.c_str(), absoluteFolder) == nullptr) {
      fail("Cannot write " + outputName + ": " + std::strerror(errno));
    }
    m_TargetFolder = absoluteFolder;
    std::string pattern = m_TargetFolder + "/." + name + ".partial-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      fail("Cannot write " + outputName + ": " + std::strerror(errno));
    }
    m_StagingFolder = pattern;
    m_FileName = m_StagingFolder + "/" + name;
  }

  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Whatever was not moved into place is removed.
  ~StagedOutput()
  {
    for (const std::string& name : stagedNames()) {
      unlink((m_StagingFolder + "/" + name).c_str());
    }
    rmdir(m_StagingFolder.c_str());
  }

  // The name to give the writer.
  const std::string& fileName() const { return m_FileName; }

  // Flushes every staged file to disk (a delayed write error shows here),
  // then renames each over its namesake in the output's folder, the file
  // with the output's own name last, so that it appears only once the
  // files it refers to are in place. A replaced file's permissions are kept.
  void moveIntoPlace()
  {
    std::vector<std::string> names = stagedNames();
    const std::string ownName = m_FileName.substr(m_StagingFolder.size() + 1);
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& name) { return name != ownName; });
    for (const std::string& name : names) {
      syncToDisk(m_StagingFolder + "/" + name);
    }
    for (const std::string& name : names) {
      const std::string staged = m_StagingFolder + "/" + name;
      const std::string target = m_TargetFolder + "/" + name;
      struct stat replaced;
      if (stat(target.c_str(), &replaced) == 0) {
        chmod(staged.c_str(), replaced.st_mode & 07777);
      }
      if (rename(staged.c_str(), target.c_str()) != 0) {
        fail("Cannot move " + staged + " to " + target + ": " + std::strerror(errno));
      }
    }
    syncToDisk(m_TargetFolder);
  }

 private:
  [[noreturn]] static void fail(const std::string& message)
  {
    throw itk::ExceptionObject(__FILE__, __LINE__, message, ITK_LOCATION);
  }

  // The file that the output name stands for: a symbolic link's target, so
  // that the link itself survives. Anything but a regular file (a device
  // such as /dev/full, a pipe, a folder) is refused: it cannot be replaced;
  // so is a file that may not be written.
  static std::string resolvedTarget(const std::string& outputName)
  {
    struct stat status;
    if (stat(outputName.c_str(), &status) != 0) {
      return outputName;
    }
    if (!S_ISREG(status.st_mode)) {
      fail("Refusing to write " + outputName + ": it exists and is not a regular file.");
    }
    // A rename would replace a file that its owner has made read-only.
    if (access(outputName.c_str(), W_OK) != 0) {
      fail("Cannot write " + outputName + ": " + std::strerror(errno));
    }
    char resolved[PATH_MAX];
    if (realpath(outputName.c_str(), resolved) == nullptr) {
      fail("Cannot write " + outputName + ": " + std::strerror(errno));
    }
    return resolved;
  }

  static void syncToDisk(const std::string& path)
  {
    const int descriptor = open(path.c_str(), O_RDONLY);
    const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
    const int error = errno;
    if (descriptor >= 0) {
      close(descriptor);
    }
    if (!synced) {
      fail("Cannot write " + path + ": " + std::strerror(error));
    }
  }

  std::vector<std::string> stagedNames() const
  {
    std::vector<std::string> names;
    if (DIR* folder = opendir(m_StagingFolder.c_str())) {
      while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      closedir(folder);
    }
    return names;
  }

  std::string m_TargetFolder;
  std::string m_StagingFolder;
  std::string m_FileName;
};

#endif
