// Loaded into rsimage by the tests (LD_PRELOAD) to stand for a system that has only a few threads to
// give: the first RSIMAGE_TEST_THREADS calls of pthread_create() start their threads, and every later
// one fails with EAGAIN, as it does when a limit on processes or threads is reached. It fails only after
// a tenth of a second, so that the threads started before it are busy by then.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_long started = 0;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  const char* allowed = getenv("RSIMAGE_TEST_THREADS");
  if (allowed && atomic_fetch_add(&started, 1) >= atol(allowed)) {
    const struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, NULL);
    return EAGAIN;
  }
  const Create real = (Create)dlsym(RTLD_NEXT, "pthread_create");
  return real(thread, attributes, body, argument);
}
