// Watching what ITK and the image libraries print while a file is read or
// written. ITK's MetaImage, NIfTI and TIFF code meets a short file or a
// failed write with a line on standard error and carries on, so a run
// would pass off a damaged image as good; a printed line is the only sign.
#ifndef DIAGNOSTICS_H
#define DIAGNOSTICS_H

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "itkMacro.h"
#include "scratchfolders.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// Where a report must go to reach the user: standard error, or while that
// is being captured, the descriptor it was moved to.
inline int& reportDescriptor()
{
  static int descriptor = STDERR_FILENO;
  return descriptor;
}

// A sanitizer's report ends the process at once, so it must go straight to
// where the user sees it, not into a capture that is never read back.
inline void sendSanitizerReportsTo(int descriptor)
{
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor)));
#else
  (void)descriptor;
#endif
}

// Runs work() with the process's standard error (file descriptor 2) sent
// to a file in memory and returns what was written there. Both std::cerr
// and C's stderr are caught: libtiff and the NIfTI library print through
// the latter. A memory file, not one on disk, so that a full disk cannot
// swallow the report of the full disk. An exception from work() passes on
// after what it printed has been put back on standard error.
template <typename TWork>
std::string captureStandardError(TWork work)
{
  std::cerr.flush();
  std::fflush(stderr);
  const int capture = memfd_create("stderr", 0);
  const int savedError = capture < 0 ? -1 : dup(STDERR_FILENO);
  if (savedError < 0 || dup2(capture, STDERR_FILENO) < 0) {
    throw itk::ExceptionObject(__FILE__, __LINE__, "Cannot watch standard error", ITK_LOCATION);
  }
  reportDescriptor() = savedError;
  sendSanitizerReportsTo(savedError);
  const auto restore = [&]() {
    std::cerr.flush();
    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    reportDescriptor() = STDERR_FILENO;
    sendSanitizerReportsTo(STDERR_FILENO);
    close(savedError);
    std::string text;
    char block[4096];
    ssize_t count;
    lseek(capture, 0, SEEK_SET);
    while ((count = read(capture, block, sizeof block)) > 0) {
      text.append(block, static_cast<std::string::size_type>(count));
    }
    close(capture);
    return text;
  };
  try {
    work();
  } catch (...) {
    std::cerr << restore();
    throw;
  }
  return restore();
}

// ITK 5.2 warns on every Analyze 7.5 file it reads that the format is
// deprecated; the file is read all the same, so that notice alone is no
// sign of a failure.
inline std::string withoutAnalyzeNotice(std::string diagnostics)
{
  // ITK's warning block: "WARNING: In <source>, line <n>\n<class> (<address>):
  // <file> is Analyze file and it's deprecated \n", then an empty line. Any
  // other text around the notice is kept.
  static const std::string blockStart = "WARNING: In ";
  static const std::string notice = " is Analyze file and it's deprecated";
  std::string::size_type from = 0;
  std::string::size_type found;
  while ((found = diagnostics.find(notice, from)) != std::string::npos) {
    const std::string::size_type start = diagnostics.rfind(blockStart, found);
    std::string::size_type end = diagnostics.find('\n', found);
    end = end == std::string::npos ? diagnostics.size() : end + 1;
    if (start == std::string::npos ||
        std::count(diagnostics.begin() + start, diagnostics.begin() + found, '\n') != 1) {
      from = end;
      continue;
    }
    if (end < diagnostics.size() && diagnostics[end] == '\n') {
      ++end;
    }
    diagnostics.erase(start, end - start);
    from = start;
  }
  return diagnostics;
}

// What the process is doing to which file, for a report written from a
// signal handler: a fixed buffer, filled before and cleared after.
inline char* fileInUseText()
{
  static char text[4096] = "";
  return text;
}

// Names, for as long as it lives, the file that is read or written (VERB
// "reading", "writing", ...), so that a library's abort names it. The
// outermost one holds: a read-back of an output is reported as such, not
// as a read of the staged file.
class FileInUse {
 public:
  FileInUse(const char* verb, const std::string& fileName) : m_Outermost(fileInUseText()[0] == '\0')
  {
    if (m_Outermost) {
      const std::string text = std::string(verb) + " " + fileName;
      const std::size_t size = std::min(text.size(), std::size_t{4095});
      std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size), fileInUseText());
      fileInUseText()[size] = '\0';
    }
  }
  FileInUse(const FileInUse&) = delete;
  FileInUse& operator=(const FileInUse&) = delete;
  ~FileInUse()
  {
    if (m_Outermost) {
      fileInUseText()[0] = '\0';
    }
  }

 private:
  bool m_Outermost;
};

// Some of ITK's image libraries end the process when a file is damaged or
// a value is out of their range: libpng aborts on a corrupt chunk, the
// NIfTI library on a spacing it cannot store, instead of returning to ITK.
// The abort is turned into a report naming the file and a failure status,
// like any other failed run, and the staging folders are removed; only
// async-signal-safe calls.
extern "C" inline void reportAbortAndExit(int)
{
  const int descriptor = reportDescriptor();
  const auto say = [descriptor](const char* text) {
    const ssize_t written = write(descriptor, text, std::strlen(text));
    (void)written;
  };
  say("Exception thrown \nAn image library gave up");
  if (fileInUseText()[0] != '\0') {
    say(" while ");
    say(fileInUseText());
  }
  say(": the file is damaged or unreadable, or holds values the format cannot.\n");
  removeAllScratchFolders();
  _exit(EXIT_FAILURE);
}

inline void reportLibraryAborts()
{
  std::signal(SIGABRT, reportAbortAndExit);
}

#endif
