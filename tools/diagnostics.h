// Watching what ITK and the image libraries print while a file is read or
// written. ITK's MetaImage, NIfTI and TIFF code meets a short file or a
// failed write with a line on standard error and carries on, so a run
// would pass off a damaged image as good; a printed line is the only sign.
#ifndef DIAGNOSTICS_H
#define DIAGNOSTICS_H

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>

#include "itkMacro.h"

// Where a report must go to reach the user: standard error, or while that
// is being captured, the descriptor it was moved to.
inline int& reportDescriptor()
{
  static int descriptor = STDERR_FILENO;
  return descriptor;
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
  const auto restore = [&]() {
    std::cerr.flush();
    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    reportDescriptor() = STDERR_FILENO;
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
inline std::string withoutAnalyzeNotice(const std::string& diagnostics)
{
  static const std::regex analyzeNotice(
      "WARNING: In [^\n]*\nNiftiImageIO \\([^)]*\\): [^\n]* is Analyze file and it's deprecated "
      "*\n\n?");
  return std::regex_replace(diagnostics, analyzeNotice, "");
}

// Runs work() (reading or writing a file) and throws, with what was printed
// as the description, when anything but the notice above was printed.
template <typename TWork>
void watchDiagnostics(const std::string& what, TWork work)
{
  const std::string diagnostics = withoutAnalyzeNotice(captureStandardError(work));
  if (!diagnostics.empty()) {
    throw itk::ExceptionObject(__FILE__, __LINE__, what + " failed: " + diagnostics, ITK_LOCATION);
  }
}

// Some of ITK's image libraries end the process when a file is damaged:
// libpng aborts on a corrupt chunk instead of returning to ITK. The abort is
// turned into a report and a failure status, like any other failed run.
extern "C" inline void reportAbortAndExit(int)
{
  static const char report[] =
      "Exception thrown \nAn image library gave up on a damaged or unreadable file.\n";
  const ssize_t written = write(reportDescriptor(), report, sizeof report - 1);
  (void)written;
  _exit(EXIT_FAILURE);
}

inline void reportLibraryAborts()
{
  std::signal(SIGABRT, reportAbortAndExit);
}

#endif
