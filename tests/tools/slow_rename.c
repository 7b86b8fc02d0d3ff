/* Preloaded into a program under test, this makes the program's successive
 * renames wait first for the milliseconds listed in REG_RENAME_PAUSES
 * ("0 80": the first at once, the second 80 ms later). Two runs on one
 * output given opposite pauses overlap so that one run's renames fall
 * between the other's, unless the runs take turns. With REG_RENAME_KILL=N
 * the program is killed instead of making its Nth rename, as a power cut
 * or the out-of-memory killer might stop it. With REG_NO_EXCHANGE set,
 * renameat2's exchange fails with EINVAL, as on a file system that has
 * none. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void pause_before_rename(void)
{
  static int renames = 0;
  const char* kill_at = getenv("REG_RENAME_KILL");
  if (kill_at != NULL && atoi(kill_at) == renames + 1) {
    raise(SIGKILL);
  }
  const char* pauses = getenv("REG_RENAME_PAUSES");
  char* next = (char*)pauses;
  long milliseconds = 0;
  for (int k = 0; next != NULL && k <= renames; ++k) {
    char* end;
    milliseconds = strtol(next, &end, 10);
    next = end == next ? NULL : end;
  }
  ++renames;
  const struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
  nanosleep(&pause, NULL);
}

int rename(const char* from, const char* to)
{
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  pause_before_rename();
  return real(from, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags)
{
  int (*real)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  pause_before_rename();
  if ((flags & RENAME_EXCHANGE) != 0 && getenv("REG_NO_EXCHANGE") != NULL) {
    errno = EINVAL;
    return -1;
  }
  return real(from_folder, from, to_folder, to, flags);
}
