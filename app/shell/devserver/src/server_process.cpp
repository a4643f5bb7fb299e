#include "quenra/devserver/server_process.h"

#include <algorithm>
#include <atomic>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include "quenra/devserver/limits.h"
#include "quenra/shell/memory_reserve.h"
#include "quenra/shell/quit_signals.h"

namespace quenra::devserver {
namespace {

// Kept back for the moments after an allocation fails (see memory_reserve.h).
constexpr std::size_t kMemoryReserve = kDefaultMemoryReserveBytes;
// Allocations this large are mapped on their own, and so go back to the system when freed.
constexpr int kMappedAllocation = 1 << 20;

// A stop that came before the server's loop took the signals over.
std::atomic<bool> g_early_quit{false};
std::atomic<bool> g_prepared{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void note_early_quit(int) { g_early_quit = true; }

void install_early_quit_handler() {
  struct sigaction action {};
  action.sa_handler = &note_early_quit;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// The soft limit on open files raised towards the hard one when it is too low for the
// connection bound and the descriptors kept beside it.
void raise_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = kLimits.max_connections + kLimits.spare_files;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

void prepare_server_process() {
  install_early_quit_handler();
  g_prepared = true;
  // A launcher may start the program with the two held; the handlers could never run then.
  open_quit_signals();
  raise_file_limit();
  mallopt(M_MMAP_THRESHOLD, kMappedAllocation);
  // No allocation failure may end the process: the reserve lets what unwinds one finish.
  install_memory_reserve(kMemoryReserve);
}

bool quit_came_early() { return g_early_quit; }

void hand_back_quit_signals(const std::function<void()>& release) {
  if (!g_prepared) return release();
  // Without the loop's handler the two would end the process; held meanwhile, they wait for
  // the process's own. Every other thread has ended by now.
  const sigset_t quit = quit_signal_set();
  sigset_t was;
  pthread_sigmask(SIG_BLOCK, &quit, &was);
  release();
  install_early_quit_handler();
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

}  // namespace quenra::devserver
