#include "quenra/shell/memory_reserve.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <thread>

namespace quenra {

namespace {

// The block and its length. A new_handler runs on whichever thread an allocation fails, so the
// block changes hands only by atomic exchange: one thread gives it back, the others find none.
std::atomic<void*> g_reserve{nullptr};
std::atomic<std::size_t> g_bytes{0};

// How long a thread that unwinds waits, in all, for other threads to free memory before its
// allocation fails. A plain thread-local: reading it allocates nothing.
constexpr int kMaxWaits = 200;
constexpr auto kWait = std::chrono::milliseconds(1);
thread_local int t_waits = 0;

void* map_block(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void unmap_block(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

// The first failure gives the reserve back and lets operator new try again: whatever needed
// the room (a destructor among them) gets it. Then failures throw, but one on a thread that is
// unwinding (most likely in a destructor, which must not throw) first waits a little for the
// other threads, which free their memory as they unwind too.
void on_allocation_failure() {
  if (void* block = g_reserve.exchange(nullptr, std::memory_order_acq_rel)) {
    unmap_block(block, g_bytes.load(std::memory_order_acquire));
    return;
  }
  if (std::uncaught_exceptions() > 0 && t_waits < kMaxWaits) {
    ++t_waits;
    std::this_thread::sleep_for(kWait);
    return;
  }
  t_waits = 0;
  throw std::bad_alloc();
}

}  // namespace

void install_memory_reserve(std::size_t bytes) {
  unmap_block(g_reserve.exchange(nullptr, std::memory_order_acq_rel), g_bytes.load(std::memory_order_acquire));
  g_bytes.store(bytes, std::memory_order_release);
  g_reserve.store(map_block(bytes), std::memory_order_release);
  std::set_new_handler(&on_allocation_failure);
}

bool rearm_memory_reserve() {
  if (g_reserve.load(std::memory_order_acquire) != nullptr) return true;
  const std::size_t bytes = g_bytes.load(std::memory_order_acquire);
  void* block = map_block(bytes);
  if (block == nullptr) return false;
  void* none = nullptr;
  if (!g_reserve.compare_exchange_strong(none, block, std::memory_order_acq_rel)) {
    unmap_block(block, bytes);  // another thread took it again first
  }
  return true;
}

void settle_memory_after_call(bool large) noexcept {
  if (large) malloc_trim(0);
  rearm_memory_reserve();
}

}  // namespace quenra
