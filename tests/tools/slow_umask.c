// Loaded into rsimage by the tests (LD_PRELOAD) to make a process-wide umask change visible to the
// other threads every time: each umask() call sets the mask and then waits, up to a second, until
// another thread calls umask() too. A thread that reads the mask by setting it to 0 and back, while
// another does the same, then reads 0 and creates a file that anyone may write, on every run rather
// than on an unlucky one. A program that never calls umask() runs as it would without it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

typedef mode_t (*Umask)(mode_t);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t called = PTHREAD_COND_INITIALIZER;
static unsigned long calls = 0;

mode_t umask(mode_t mask) {
  const Umask real = (Umask)dlsym(RTLD_NEXT, "umask");
  const mode_t previous = real(mask);
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 1;
  pthread_mutex_lock(&lock);
  const unsigned long mine = ++calls;
  pthread_cond_broadcast(&called);
  while (calls == mine && pthread_cond_timedwait(&called, &lock, &until) == 0) {}
  pthread_mutex_unlock(&lock);
  return previous;
}
