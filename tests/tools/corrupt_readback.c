/* Preloaded into a program under test, this changes the last byte of the
 * first staged output file (one inside a ".partial-" folder) that the
 * program opens for reading, i.e. between writing the file and reading it
 * back: a program that checks what it wrote must then fail. With
 * REG_READBACK_CUT set, the file is cut to half its size instead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static void corrupt_once(const char* path, int for_reading)
{
  static int done = 0;
  if (done || !for_reading || path == NULL || strstr(path, "/.partial-") == NULL) {
    return;
  }
  int (*real_open)(const char*, int, ...) =
      (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  const int descriptor = real_open(path, O_RDWR);
  struct stat status;
  unsigned char last;
  if (getenv("REG_READBACK_CUT") != NULL) {
    done = descriptor >= 0 && fstat(descriptor, &status) == 0 &&
           ftruncate(descriptor, status.st_size / 2) == 0;
  } else if (descriptor >= 0 && fstat(descriptor, &status) == 0 && status.st_size > 0 &&
             pread(descriptor, &last, 1, status.st_size - 1) == 1) {
    last ^= 0x5a;
    done = pwrite(descriptor, &last, 1, status.st_size - 1) == 1;
  }
  if (descriptor >= 0) {
    close(descriptor);
  }
}

FILE* fopen(const char* path, const char* mode)
{
  FILE* (*real)(const char*, const char*) =
      (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  corrupt_once(path, mode[0] == 'r' && strchr(mode, '+') == NULL);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
  FILE* (*real)(const char*, const char*) =
      (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  corrupt_once(path, mode[0] == 'r' && strchr(mode, '+') == NULL);
  return real(path, mode);
}

static int open_with(const char* name, const char* path, int flags, va_list more)
{
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
  corrupt_once(path, (flags & O_ACCMODE) == O_RDONLY);
  const mode_t mode = (flags & O_CREAT) ? va_arg(more, mode_t) : 0;
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...)
{
  va_list more;
  va_start(more, flags);
  const int descriptor = open_with("open", path, flags, more);
  va_end(more);
  return descriptor;
}

int open64(const char* path, int flags, ...)
{
  va_list more;
  va_start(more, flags);
  const int descriptor = open_with("open64", path, flags, more);
  va_end(more);
  return descriptor;
}
