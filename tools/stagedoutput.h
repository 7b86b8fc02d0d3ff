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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extendedattributes.h"
#include "inputfiles.h"
#include "itkMacro.h"
#include "scratchfolders.h"

class StagedOutput {
 public:
  // Creates a fresh folder of a fixed short name beside the file that the
  // output will replace, or create, at the end of its links (the same file
  // system, so the final renames are atomic). The output is written there
  // under its own file name, so that formats of several files (".mhd" and
  // ".raw", ".hdr" and ".img") refer to each other by the names they keep.
  explicit StagedOutput(const std::string& outputName)
  {
    // A write beyond the file-size limit (ulimit -f) would otherwise kill
    // the process half-way; ignored, it fails the write, which is checked.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string landing = landingPlace(outputName);
    requireReplaceable(outputName, landing);
    const std::string::size_type slash = outputName.find_last_of('/');
    m_GivenFolder = slash == std::string::npos ? "" : outputName.substr(0, slash + 1);
    std::string stagingParent = folderOf(landing);
    if (endsWith(outputName, ".spr")) {
      stagingParent = absoluteFolder(outputName, stagingParent);
    }
    m_CopiesElsewhere.reserve(maxScratchFolders);
    m_Staging = createScratchFolder(stagingParent);
    if (m_Staging == nullptr) {
      fail("Cannot write " + outputName + ": " + std::strerror(errno));
    }
    try {
      m_StagingFolder = stagingParent + "/" + m_Staging->name;
      m_FileName = m_StagingFolder + "/" + outputName.substr(slash + 1);
    } catch (...) {
      removeScratchFolder(*m_Staging);  // no destructor runs for a failed constructor
      throw;
    }
  }

  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Whatever was not moved into place, and the old files that were, are
  // removed, without allocating: this may run because memory ran out.
  ~StagedOutput()
  {
    removeScratchFolder(*m_Staging);
    for (ScratchFolder* copy : m_CopiesElsewhere) {
      removeScratchFolder(*copy);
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

  // Why a write into the staging folder may have stopped short: ENOSPC
  // when its file system is full (of blocks or of files), EFBIG when a
  // staged file has reached the file-size limit (ulimit -f); else 0. The
  // libraries report such a write as a short or differing file, if at all.
  int exhaustedLimit() const
  {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      for (const std::string& name : stagedNames()) {
        struct stat status;
        if (fstatat(m_Staging->self, name.c_str(), &status, 0) == 0 &&
            static_cast<rlim_t>(status.st_size) >= limit.rlim_cur) {
          return EFBIG;
        }
      }
    }
    struct statvfs room;
    if (fstatvfs(m_Staging->self, &room) == 0 &&
        ((geteuid() == 0 ? room.f_bfree : room.f_bavail) == 0 ||
         (room.f_files != 0 && room.f_favail == 0))) {
      return ENOSPC;
    }
    return 0;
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

    const FolderLock lock(folderOf(m_StagingFolder));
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
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }

  // ITK's Stimulate reader finds the data file that its writer names in
  // the header only through an absolute name, so a Stimulate output, alone,
  // is staged under the absolute name of FOLDER.
  static std::string absoluteFolder(const std::string& outputName, const std::string& folder)
  {
    char absolute[PATH_MAX];
    if (realpath(folder.c_str(), absolute) == nullptr) {
      fail("Cannot write " + outputName +
           ": a Stimulate header names its data file by an absolute path, and that of " + folder +
           " cannot be had: " + std::strerror(errno));
    }
    return absolute;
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

  // The new file takes the old one's owner, group, permissions, access ACL
  // and other extended attributes, as far as the process may set them, as
  // it would when overwritten in place. An access ACL that cannot be kept
  // fails the replace: the mode alone would give its mask to the group.
  static void keepAttributes(const std::string& path, const std::string& given,
                             const std::string& old, const struct stat& oldStatus)
  {
    if (chown(path.c_str(), oldStatus.st_uid, oldStatus.st_gid) != 0) {
      // Another's file: the group at least, where the user belongs to it.
      const int keptGroup = chown(path.c_str(), static_cast<uid_t>(-1), oldStatus.st_gid);
      (void)keptGroup;
    }
    if (!copyExtendedAttributes(old, path)) {
      fail("Cannot replace " + given + ": its access ACL cannot be kept: " + std::strerror(errno));
    }
    chmod(path.c_str(), oldStatus.st_mode & 07777);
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
      keepAttributes(move.staged, move.given, move.place, old);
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
        move.staged = kept;  // in the staging folder or a copy's, removed with it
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

  // A copy of the staged file in a fresh folder beside its place, flushed
  // to disk, and removed with that folder if it is not used. The copy is
  // created as a plain write creates a file there: mode 0666 less the
  // umask, and the folder's default ACL.
  std::string copyBeside(const Move& move)
  {
    ScratchFolder* folder = createScratchFolder(folderOf(move.place));
    if (folder == nullptr) {
      fail("Cannot write " + move.given + ": " + std::strerror(errno));
    }
    m_CopiesElsewhere.push_back(folder);  // reserved: cannot throw
    const std::string copy = folderOf(move.place) + "/" + folder->name + "/" +
                             move.staged.substr(move.staged.find_last_of('/') + 1);
    const int target = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int source = open(move.staged.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = source >= 0 && target >= 0;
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
    if (target >= 0) {
      close(target);
    }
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
  ScratchFolder* m_Staging;
  std::string m_StagingFolder;
  std::string m_FileName;
  std::vector<ScratchFolder*> m_CopiesElsewhere;  // capacity for every folder there can be
};

#endif
