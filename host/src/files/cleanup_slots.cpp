// Implements the cleanup slots declared in cleanup_slots.h: the globals the signal handler reads, and the
// order of stores that lets a thread claim or free a slot while the handler may run at any moment.
#include "files/cleanup_slots.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace rsimage::detail {
namespace {

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Each slot holds a directory and a name in it. A slot is claimed by marking its directory busy; the name
// is written before the directory is set and the directory cleared first, so the handler never reads half
// a name. The handler may run on any thread, so the slots pass the names on with release and acquire.
constexpr int kFreeSlot = -1, kClaimedSlot = -2;
constexpr int kCleanupSlots = 72;  // above the most files a batch writes at once
struct CleanupSlot {
  std::atomic<int> directory{kFreeSlot};
  char name[NAME_MAX + 1];
};
CleanupSlot g_cleanup[kCleanupSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

extern "C" void remove_temporary_and_die(int signal_number) {
  for (CleanupSlot& slot : g_cleanup) {
    // Acquire, paired with the release that set the directory in arm_cleanup(): the name is whole.
    const int directory = slot.directory.load(std::memory_order_acquire);
    if (directory >= 0) unlinkat(directory, slot.name, 0);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Only a signal that would end the process as it stands gets the handler: one that the caller ignores
// (SIGHUP under nohup) stays ignored, and one that the application handles itself stays its own.
void install_cleanup_handlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int signal_number : kCleanedSignals) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
          current.sa_handler != SIG_DFL)
        continue;
      std::signal(signal_number, remove_temporary_and_die);
    }
  });
}

}  // namespace

int arm_cleanup(int directory, const std::string& name) {
  install_cleanup_handlers();
  for (int i = 0; i < kCleanupSlots; ++i) {
    int expected = kFreeSlot;
    // Acquire, paired with the release that freed the slot in disarm_cleanup(): the name is rewritten only
    // after its last owner wrote it. A slot that is taken is left, nothing read.
    if (!g_cleanup[i].directory.compare_exchange_strong(expected, kClaimedSlot, std::memory_order_acquire,
                                                         std::memory_order_relaxed))
      continue;
    std::memcpy(g_cleanup[i].name, name.c_str(), name.size() + 1);
    g_cleanup[i].directory.store(directory, std::memory_order_release);  // paired with the handler's load
    return i;
  }
  return -1;
}

void disarm_cleanup(int& slot) {
  // Release, paired with the acquire of the next claim of the slot in arm_cleanup().
  if (slot >= 0) g_cleanup[slot].directory.store(kFreeSlot, std::memory_order_release);
  slot = -1;
}

}  // namespace rsimage::detail
