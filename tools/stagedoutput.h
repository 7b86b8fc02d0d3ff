// An output written under a temporary name beside its final place and moved
// there only once it is known to be complete, so that a failed write never
// leaves a partial file under the output's name, nor destroys the file that
// was there (the input itself, when a run writes in place). Apart from that
// it lands exactly where a plain write of the name would: through links,
// with the data file of a pair beside the name given.
#ifndef STAGEDOUTPUT_H
#define STAGEDOUTPUT_H

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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
  // Creates a fresh folder of a fixed short name in the folder of the name
  // given (the same file system, so the final renames are atomic). The
  // output is written there under its own file name, so that formats of
  // several files (".mhd" and ".raw", ".hdr" and ".img") refer to each
  // other by the names they keep.
  explicit StagedOutput(const std::string& outputName)
  {
    // A write beyond the file-size limit (ulimit -f) would otherwise kill
    // the process half-way; ignored, it fails the write, which is checked.
    std::signal(SIGXFSZ, SIG_IGN);
    requireReplaceable(outputName, landingPlace(outputName));
    const std::string::size_type slash = outputName.find_last_of('/');
    m_GivenFolder = slash == std::string::npos ? "" : outputName.substr(0, slash + 1);
    // An absolute staging path: ITK's Stimulate reader finds the data file
    // that its writer names in the header only through one.
    char absoluteFolder[PATH_MAX];
    if (realpath(m_GivenFolder.empty() ? "." : m_GivenFolder.c_str(), absoluteFolder) == nullptr) {
      fail("Cannot write " + outputName + ": " + std::strerror(errno));
    }
    std::string pattern = std::string(absoluteFolder) + "/.partial-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      fail("Cannot write " + outputName + ": " + std::strerror(errno));
    }
    m_StagingFolder = pattern;
    m_FileName = m_StagingFolder + "/" + outputName.substr(slash + 1);
  }

  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Whatever was not moved into place, and the old files that were, are
  // removed.
  ~StagedOutput()
  {
    for (const std::string& name : stagedNames()) {
      unlink((m_StagingFolder + "/" + name).c_str());
    }
    rmdir(m_StagingFolder.c_str());
    for (const std::string& copy : m_CopiesElsewhere) {
      unlink(copy.c_str());
    }
  }

  // The name to give the writer.
  const std::string& fileName() const { return m_FileName; }

  // TEXT with the staged files' paths turned into the names the user gave,
  // for messages: the staging folder is no concern of the user's.
  std::string asGiven(std::string text) const
  {
    const std::string staged = m_StagingFolder + "/";
    for (std::string::size_type at = text.find(staged); at != std::string::npos;
         at = text.find(staged, at + m_GivenFolder.size())) {
      text.replace(at, staged.size(), m_GivenFolder);
    }
    return text;
  }

  // Flushes every staged file to disk (a delayed write error shows here),
  // then puts each in place of its namesake, the file with the output's own
  // name last, so that it appears only once the files it refers to are in
  // place. Until that last step has worked, every replaced file is kept
  // aside and put back if a later step fails: the files of the name given
  // are all old or all new. Two runs on one output take turns.
  void moveIntoPlace()
  {
    std::vector<Move> moves;
    for (const std::string& name : stagedNames()) {
      const std::string given = m_GivenFolder + name;
      moves.push_back({given, m_StagingFolder + "/" + name, landingPlace(given), "", false});
      requireReplaceable(given, moves.back().place);
    }
    const std::string ownName = m_FileName.substr(m_StagingFolder.size() + 1);
    std::stable_partition(moves.begin(), moves.end(),
                          [&](const Move& move) { return move.given != m_GivenFolder + ownName; });
    for (const Move& move : moves) {
      syncToDisk(move.staged, move.given);
    }

    const FolderLock lock(m_StagingFolder + "/..");
    std::size_t done = 0;
    try {
      for (; done < moves.size(); ++done) {
        putInPlace(moves[done]);
      }
    } catch (...) {
      while (done > 0) {
        takeBack(moves[--done]);
      }
      throw;
    }
    // The output is in place: the run has succeeded, whatever follows.
    for (const Move& move : moves) {
      syncFolderIfReadable(move.place);
    }
  }

 private:
  // One staged file on its way to PLACE, where a plain write of GIVEN lands.
  // Once there, KEPT holds the file it replaced, or CREATED says there was
  // none.
  struct Move {
    std::string given;
    std::string staged;
    std::string place;
    std::string kept;
    bool created;
  };

  // An exclusive lock on a folder for as long as it lives. A folder that
  // may be written but not read cannot be opened to lock; its runs go
  // unlocked.
  class FolderLock {
   public:
    explicit FolderLock(const std::string& folder)
        : m_Descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
      if (m_Descriptor >= 0) {
        while (flock(m_Descriptor, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock()
    {
      if (m_Descriptor >= 0) {
        close(m_Descriptor);
      }
    }

   private:
    int m_Descriptor;
  };

  [[noreturn]] static void fail(const std::string& message)
  {
    throw itk::ExceptionObject(__FILE__, __LINE__, message, ITK_LOCATION);
  }

  static std::string folderOf(const std::string& path)
  {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
  }

  // Where a plain write of PATH puts its bytes: the end of its chain of
  // symbolic links, which need not exist yet (a dangling link's target is
  // created), so that the links themselves survive.
  static std::string landingPlace(std::string path)
  {
    for (int hops = 0; hops < 40; ++hops) {
      char target[PATH_MAX];
      const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
      if (length < 0) {
        return path;
      }
      const std::string linked(target, static_cast<std::size_t>(length));
      path = linked[0] == '/' || path.find('/') == std::string::npos
                 ? linked
                 : path.substr(0, path.find_last_of('/') + 1) + linked;
    }
    fail("Cannot write " + path + ": " + std::strerror(ELOOP));
  }

  // Anything but a regular file (a device such as /dev/full, a pipe, a
  // folder) cannot be replaced, and a file that may not be written is kept
  // as its owner made it.
  static void requireReplaceable(const std::string& given, const std::string& place)
  {
    struct stat status;
    if (stat(place.c_str(), &status) != 0) {
      return;
    }
    if (!S_ISREG(status.st_mode)) {
      fail("Refusing to write " + given + ": it exists and is not a regular file.");
    }
    if (access(place.c_str(), W_OK) != 0) {
      fail("Cannot write " + given + ": " + std::strerror(errno));
    }
  }

  static void syncToDisk(const std::string& path, const std::string& given)
  {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
    const int error = errno;
    if (descriptor >= 0) {
      close(descriptor);
    }
    if (!synced) {
      fail("Cannot write " + given + ": " + std::strerror(error));
    }
  }

  // Makes the renames durable where the folder can be opened; the output is
  // in place by then, so nothing here can fail the run.
  static void syncFolderIfReadable(const std::string& place)
  {
    const int descriptor = open(folderOf(place).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
      fsync(descriptor);
      close(descriptor);
    }
  }

  // The new file takes the old one's owner, group and permissions, as far
  // as the process may set them, as it would when overwritten in place.
  static void takeOwnerAndMode(const std::string& path, const struct stat& old)
  {
    if (chown(path.c_str(), old.st_uid, old.st_gid) != 0) {
      // Another's file: the group at least, where the user belongs to it.
      const int keptGroup = chown(path.c_str(), static_cast<uid_t>(-1), old.st_gid);
      (void)keptGroup;
    }
    chmod(path.c_str(), old.st_mode & 07777);
  }

  // Swaps the staged file with the one at its place, which then stays
  // staged as the kept old file, or moves it there when there is none. A
  // place on another file system gets a copy made beside it first.
  void putInPlace(Move& move)
  {
    struct stat old;
    move.created = stat(move.place.c_str(), &old) != 0;
    const auto swapIn = [&] {
      if (move.created) {
        return rename(move.staged.c_str(), move.place.c_str());
      }
      takeOwnerAndMode(move.staged, old);
      return renameat2(AT_FDCWD, move.staged.c_str(), AT_FDCWD, move.place.c_str(),
                       RENAME_EXCHANGE);
    };
    int result = swapIn();
    if (result != 0 && errno == EXDEV) {
      move.staged = copyBeside(move);
      result = swapIn();
    }
    if (result != 0 && !move.created && (errno == EINVAL || errno == ENOSYS)) {
      // No exchange on this file system: a hard link keeps the old file.
      const std::string kept = move.staged + ".old";
      result = link(move.place.c_str(), kept.c_str()) == 0
                   ? rename(move.staged.c_str(), move.place.c_str())
                   : -1;
      if (result == 0) {
        move.staged = kept;
        m_CopiesElsewhere.push_back(kept);  // it may lie beside a copy, outside the folder
      } else {
        const int error = errno;
        unlink(kept.c_str());
        errno = error;
      }
    }
    if (result != 0) {
      fail("Cannot replace " + move.given + ": " + std::strerror(errno));
    }
    move.kept = move.created ? "" : move.staged;
  }

  static void takeBack(const Move& move)
  {
    if (move.created) {
      unlink(move.place.c_str());
    } else {
      rename(move.kept.c_str(), move.place.c_str());
    }
  }

  // A copy of the staged file in a fresh file beside its place, flushed to
  // disk; removed with the staging folder if it is not used.
  std::string copyBeside(const Move& move)
  {
    std::string copy = folderOf(move.place) + "/.partial-XXXXXX";
    const int target = mkstemp(&copy[0]);
    if (target < 0) {
      fail("Cannot write " + move.given + ": " + std::strerror(errno));
    }
    m_CopiesElsewhere.push_back(copy);
    const int source = open(move.staged.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = source >= 0;
    char block[1 << 16];
    ssize_t count = 0;
    while (copied && (count = read(source, block, sizeof block)) > 0) {
      copied = write(target, block, static_cast<std::size_t>(count)) == count;
    }
    copied = copied && count == 0 && fsync(target) == 0;
    const int error = errno;
    if (source >= 0) {
      close(source);
    }
    close(target);
    if (!copied) {
      fail("Cannot write " + move.given + ": " + std::strerror(error));
    }
    return copy;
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

  std::string m_GivenFolder;  // as given, with its final slash; empty for none
  std::string m_StagingFolder;
  std::string m_FileName;
  std::vector<std::string> m_CopiesElsewhere;
};

#endif
