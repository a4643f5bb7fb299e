#include "quenra/shell/memory_reserve.h"

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

namespace quenra {

namespace {

// The block and its length. A new_handler runs on whichever thread an allocation fails, so the
// block changes hands only by atomic exchange: one thread gives it back, the others find none.
std::atomic<void*> g_reserve{nullptr};
std::atomic<std::size_t> g_bytes{0};
// Counts the reserves taken: a thread's failures are told apart by the reserve they fell under.
std::atomic<std::uint64_t> g_epoch{1};

// The reserve under which this thread's last failure threw, and how often it has waited since.
// Plain thread-locals: reading them allocates nothing.
thread_local std::uint64_t t_threw_in = 0;
thread_local int t_waits = 0;

// How long a thread that fails again while it unwinds waits for others to free memory.
constexpr int kMaxWaits = 200;
constexpr auto kWait = std::chrono::milliseconds(1);

void* map_block(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void unmap_block(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

[[noreturn]] void fail(std::uint64_t epoch) {
  t_threw_in = epoch;
  t_waits = 0;
  throw std::bad_alloc();
}

// The allocation that fails first throws, even when the reserve was just given back: were it
// retried, the call that ran out would go on and eat the room its own unwinding needs. A thread
// that fails again before the reserve is taken anew is most likely unwinding from its first
// failure, in a destructor that must not throw; the room may have gone to other threads, which
// free theirs as they unwind too, so it waits for them a little before it gives up.
void on_allocation_failure() {
  const std::uint64_t epoch = g_epoch.load(std::memory_order_acquire);
  if (void* block = g_reserve.exchange(nullptr, std::memory_order_acq_rel)) {
    unmap_block(block, g_bytes.load(std::memory_order_acquire));
    fail(epoch);
  }
  if (t_threw_in != epoch || t_waits >= kMaxWaits) fail(epoch);
  ++t_waits;
  std::this_thread::sleep_for(kWait);  // then operator new tries again
}

}  // namespace

void install_memory_reserve(std::size_t bytes) {
  unmap_block(g_reserve.exchange(nullptr, std::memory_order_acq_rel), g_bytes.load(std::memory_order_acquire));
  g_bytes.store(bytes, std::memory_order_release);
  g_reserve.store(map_block(bytes), std::memory_order_release);
  g_epoch.fetch_add(1, std::memory_order_acq_rel);
  std::set_new_handler(&on_allocation_failure);
}

bool rearm_memory_reserve() {
  if (g_reserve.load(std::memory_order_acquire) != nullptr) return true;
  const std::size_t bytes = g_bytes.load(std::memory_order_acquire);
  void* block = map_block(bytes);
  if (block == nullptr) return false;
  void* none = nullptr;
  if (g_reserve.compare_exchange_strong(none, block, std::memory_order_acq_rel)) {
    g_epoch.fetch_add(1, std::memory_order_acq_rel);
  } else {
    unmap_block(block, bytes);  // another thread took it again first
  }
  return true;
}

}  // namespace quenra
