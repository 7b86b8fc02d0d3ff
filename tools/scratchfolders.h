// Temporary folders (".partial-XXXXXX") that must not outlive the run,
// however it ends: a failed run, one out of memory, or one that an image
// library aborts. Each is held by descriptors of the folder and of the
// folder it lies in, kept in a fixed table from its creation on, so that it
// is removed without allocating anything and from a signal handler.
#ifndef SCRATCHFOLDERS_H
#define SCRATCHFOLDERS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

struct ScratchFolder {
  bool used;
  int parent;     // the folder it lies in (O_PATH)
  int self;       // the folder itself, opened for reading its entries
  char name[24];  // its name within PARENT
};

// A run stages one output, plus a copy beside each file it replaces on
// another file system: a handful at most.
constexpr std::size_t maxScratchFolders = 16;

inline ScratchFolder* scratchFolders()
{
  static ScratchFolder table[maxScratchFolders] = {};
  return table;
}

// Empties and removes one folder, then closes its descriptors; only
// async-signal-safe calls, no allocation. The entries are read with the
// getdents64 system call into a buffer on the stack, as readdir would
// allocate.
inline void removeScratchFolder(ScratchFolder& folder)
{
  if (!folder.used) {
    return;
  }
  struct Entry {
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  bool removedAny = true;
  while (removedAny) {
    removedAny = false;
    lseek(folder.self, 0, SEEK_SET);
    long count;
    while ((count = syscall(SYS_getdents64, folder.self, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < count;) {
        const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
        at += entry->length;
        if (std::strcmp(entry->name, ".") != 0 && std::strcmp(entry->name, "..") != 0) {
          removedAny = unlinkat(folder.self, entry->name, 0) == 0 || removedAny;
        }
      }
    }
  }
  unlinkat(folder.parent, folder.name, AT_REMOVEDIR);
  close(folder.self);
  close(folder.parent);
  folder.used = false;
}

// For the abort handler: removes every folder still held.
inline void removeAllScratchFolders()
{
  ScratchFolder* table = scratchFolders();
  for (std::size_t k = 0; k < maxScratchFolders; ++k) {
    removeScratchFolder(table[k]);
  }
}

// Creates a fresh folder ".partial-XXXXXX" in the folder PARENT_PATH
// ("" for the working folder), mode 0700, registered for removal. Returns
// its table entry, or nullptr with errno set. PARENT_PATH may be relative:
// nothing here needs the absolute path.
inline ScratchFolder* createScratchFolder(const std::string& parentPath)
{
  ScratchFolder* table = scratchFolders();
  ScratchFolder* entry = nullptr;
  for (std::size_t k = 0; k < maxScratchFolders && entry == nullptr; ++k) {
    entry = table[k].used ? nullptr : &table[k];
  }
  if (entry == nullptr) {
    errno = EMFILE;
    return nullptr;
  }
  const int parent =
      open(parentPath.empty() ? "." : parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) {
    return nullptr;
  }
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned long long seed = static_cast<unsigned long long>(std::time(nullptr)) ^
                            (static_cast<unsigned long long>(getpid()) << 20) ^
                            reinterpret_cast<std::uintptr_t>(entry);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[sizeof entry->name] = ".partial-";
    for (std::size_t k = 9; k < 15; ++k) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      name[k] = letters[(seed >> 33) % (sizeof letters - 1)];
    }
    name[15] = '\0';
    if (mkdirat(parent, name, 0700) == 0) {
      const int self = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (self < 0) {
        const int error = errno;
        unlinkat(parent, name, AT_REMOVEDIR);
        close(parent);
        errno = error;
        return nullptr;
      }
      std::memcpy(entry->name, name, sizeof name);
      entry->self = self;
      entry->parent = parent;
      entry->used = true;
      return entry;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  const int error = errno;
  close(parent);
  errno = error;
  return nullptr;
}

#endif
