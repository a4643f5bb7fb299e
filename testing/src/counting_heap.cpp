/*
 * Replaces the global operator new and delete so every C++ block passes through `allocate`, which
 * first consults two fault windows: g_all numbers the blocks of every thread, and g_marked numbers
 * only those asked for on threads that called mark_thread_for_faults. A block that passes is taken
 * from malloc or aligned_alloc, and its glibc chunk size is added to a live-byte total with a
 * running peak. Every delete subtracts the same chunk size, read back from the block, so the total
 * balances. peak_of and allocations_of read these counters around a callable; the marked-thread
 * setters reshape g_marked while other threads keep allocating.
 */
#include "quenra/testing/counting_heap.h"

#include "quenra/testing/fault_window.h"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// glibc's chunk for a block that offers `usable` bytes (under a sanitizer, the bytes asked for).
std::size_t chunk_of(void* block) {
  const std::size_t usable = malloc_usable_size(block);
  // The usable size plus an 8-byte header, rounded up to 16 with a floor of 32: usable 24 gives
  // 32, usable 40 gives 48, and usable 100 gives 108, rounded to 112.
  return usable + 8 <= 32 ? 32 : (usable + 8 + 15) / 16 * 16;
}

// Bytes held in chunks across all threads, and the highest value since peak_of last reset it.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
// Every thread's blocks (failing_from), and apart from them the marked threads' (fail_marked).
quenra::testing::FaultWindow g_all;
thread_local bool t_marked = false;  // a plain thread-local: reading it allocates nothing
quenra::testing::FaultWindow g_marked;
std::atomic<std::size_t> g_marked_failed_size{0};
// The watched size range is [from, until). Both bounds start at 0, so no block is watched until
// watch_marked_sizes is called.
std::atomic<std::size_t> g_watched_from{0};
std::atomic<std::size_t> g_watched_until{0};
std::atomic<std::size_t> g_watched{0};
std::atomic<std::size_t> g_watched_before_failure{0};

void* counted(void* block) {
  const std::size_t size = chunk_of(block);
  const std::size_t live = g_live.fetch_add(size) + size;
  std::size_t peak = g_peak.load();
  // compare_exchange_weak reloads `peak` when it fails, so the loop stops once the peak is at
  // least `live`, even if another thread raised it first.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return block;
}

void uncounted(void* block) {
  // A null delete changes no count.
  if (block == nullptr) return;
  // The size must be read while the block is still allocated, so it is subtracted before free.
  g_live.fetch_sub(chunk_of(block));
  std::free(block);
}

// A marked block that fails asks the new-handler first, as operator new does when malloc finds no
// memory, and is tried again if the handler returns.
std::atomic<bool> g_marked_through_handler{false};

void* allocate(std::size_t n, std::size_t align) {
  // Every block, marked or not, is numbered by g_all first; a failing_from window therefore covers
  // marked threads too.
  if (g_all.next_fails()) throw std::bad_alloc();
  // A loop, because a new-handler that returns sends the block round again, and g_marked numbers
  // it as a new block. With fail_marked(1, 1) and the handler on, the first try fails and the
  // retry succeeds.
  while (t_marked) {
    const bool watched = n >= g_watched_from.load() && n < g_watched_until.load();
    // `before` is the watched count before this block: if two watched blocks succeed and the third
    // fails, it records 2.
    const std::size_t before = watched ? g_watched.fetch_add(1) : g_watched.load();
    if (!g_marked.next_fails()) break;
    g_marked_failed_size = n;
    g_watched_before_failure = before;
    // Without the flag, no handler is asked and the failure throws at once.
    std::new_handler handler = g_marked_through_handler ? std::get_new_handler() : nullptr;
    if (handler == nullptr) throw std::bad_alloc();
    handler();  // throws when it cannot help
  }
  for (;;) {
    // A zero-byte request asks malloc for 1 byte. For over-aligned requests the size is rounded up
    // to a multiple of the alignment: 100 bytes at 64 becomes 128.
    void* block = align <= alignof(std::max_align_t) ? std::malloc(n == 0 ? 1 : n)
                                                     : std::aligned_alloc(align, (n + align - 1) / align * align);
    if (block != nullptr) return counted(block);
    // Reached only when malloc itself returns null: the standard loop of asking the handler until
    // it throws or memory appears.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// An alignment of 0 is at most alignof(max_align_t), so plain new uses malloc.
void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every delete form ignores its size and alignment arguments; the chunk size is read from the
// block itself.
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }

namespace quenra::testing {

std::size_t peak_of(const std::function<void()>& work) {
  const std::size_t base = g_live.load();
  // The peak restarts at the current live total, so only growth during `work` counts, including
  // growth on other threads.
  g_peak = base;
  const sqlite3_int64 sqlite_base = sqlite3_memory_used();
  // Passing 1 resets SQLite's high-water mark to its current use, so the later reading covers only
  // `work`. A reading below the starting use is clamped to 0.
  sqlite3_memory_highwater(1);
  work();
  const sqlite3_int64 sqlite_peak = sqlite3_memory_highwater(1) - sqlite_base;
  return g_peak.load() - base + static_cast<std::size_t>(std::max<sqlite3_int64>(0, sqlite_peak));
}

std::size_t allocations_of(const std::function<void()>& work) {
  const std::size_t before = g_all.count();
  work();
  // Counts g_all's numbers, so blocks from every thread are included, and so are blocks that
  // failed.
  return g_all.count() - before;
}

void failing_from(std::size_t nth, const std::function<void()>& work) {
  g_all.fail(nth, FaultWindow::kEvery);
  work();
  g_all.lift();
}

void mark_thread_for_faults() { t_marked = true; }
std::size_t marked_allocations() { return g_marked.count(); }
std::size_t marked_failures() { return g_marked.failures(); }
std::size_t last_marked_failure_size() { return g_marked_failed_size; }
void watch_marked_sizes(std::size_t from, std::size_t until) {
  g_watched_from = from;
  g_watched_until = until;
}
std::size_t watched_marked() { return g_watched.load(); }
std::size_t watched_before_last_marked_failure() { return g_watched_before_failure.load(); }
void fail_marked(std::size_t nth, std::size_t count) { g_marked.fail(nth, count); }
// The window starts at the very next marked block and has no end.
void fail_every_marked() { g_marked.fail(1, FaultWindow::kEvery); }
void lift_marked_faults() { g_marked.lift(); }
void fail_marked_through_new_handler(bool through) { g_marked_through_handler = through; }

}  // namespace quenra::testing
