// Loaded into rsimage by the tests (LD_PRELOAD) to stand for a file system that cannot make unnamed
// files: every openat() with O_TMPFILE fails with EOPNOTSUPP, as it does there, and every other call goes
// on to the C library.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*OpenAt)(int, const char*, int, ...);

static int open_at(const char* real_name, int directory, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const OpenAt real = (OpenAt)dlsym(RTLD_NEXT, real_name);
  return real(directory, path, flags, mode);
}

static mode_t mode_argument(int flags, va_list arguments) {
  const int needs_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  return needs_mode ? (mode_t)va_arg(arguments, int) : 0;
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_at("openat", directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_at("openat64", directory, path, flags, mode);
}
