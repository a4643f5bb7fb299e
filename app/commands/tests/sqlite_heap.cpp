#include "sqlite_heap.h"

#include "quenra/testing/fault_window.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

quenra::testing::FaultWindow g_faults;

// Each block carries its size in front, as SQLite's xSize asks for it.
constexpr std::size_t kHeader = 16;  // keeps the block after it aligned as malloc's are

void* with_size(void* raw, int size) {
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  return static_cast<char*>(raw) + kHeader;
}
void* raw_of(void* block) { return static_cast<char*>(block) - kHeader; }

void* heap_malloc(int size) {
  if (g_faults.next_fails()) return nullptr;
  return with_size(std::malloc(kHeader + static_cast<std::size_t>(size)), size);
}
void heap_free(void* block) {
  if (block != nullptr) std::free(raw_of(block));
}
void* heap_realloc(void* block, int size) {
  if (g_faults.next_fails()) return nullptr;
  return with_size(std::realloc(raw_of(block), kHeader + static_cast<std::size_t>(size)), size);
}
int heap_size(void* block) {
  int size = 0;
  std::memcpy(&size, raw_of(block), sizeof size);
  return size;
}
int heap_roundup(int size) { return (size + 7) / 8 * 8; }
int heap_init(void*) { return SQLITE_OK; }
void heap_shutdown(void*) {}

// Installed before main, so before any connection starts SQLite. Lookaside is turned off: it
// would serve a connection's small blocks (a ROLLBACK's statement among them) from room taken
// when the connection opened, and none of them would be counted or could fail.
const bool g_installed = [] {
  static const sqlite3_mem_methods methods{heap_malloc,  heap_free, heap_realloc,  heap_size,
                                           heap_roundup, heap_init, heap_shutdown, nullptr};
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK &&
         sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) == SQLITE_OK;
}();

}  // namespace

namespace quenra::testing {
namespace {

// Counts and failures would be no one's.
void require_installed() {
  if (g_installed) return;
  std::fputs("sqlite_heap: SQLite had started before its heap could be installed\n", stderr);
  std::abort();
}

// While `work` runs, `count` blocks from its `nth` on fail (FaultWindow::kEvery: all of them).
void failing(std::size_t nth, std::size_t count, const std::function<void()>& work) {
  require_installed();
  g_faults.fail(nth, count);
  work();
  g_faults.lift();
}

// SQLite asks it about each statement it reads, a ROLLBACK among them, before it builds the
// statement's program.
int fail_a_rollback(void*, int action, const char* detail, const char*, const char*, const char*) {
  // A savepoint's ROLLBACK TO is told as a savepoint's operation.
  if ((action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) && detail != nullptr &&
      std::strcmp(detail, "ROLLBACK") == 0) {
    g_faults.fail(1, 1);
  }
  return SQLITE_OK;
}

}  // namespace

std::size_t sqlite_allocations_of(const std::function<void()>& work) {
  require_installed();
  const std::size_t before = g_faults.count();
  work();
  return g_faults.count() - before;
}

void sqlite_failing_from(std::size_t nth, const std::function<void()>& work) {
  failing(nth, FaultWindow::kEvery, work);
}

void sqlite_failing_only(std::size_t nth, const std::function<void()>& work) { failing(nth, 1, work); }

void sqlite_failing_rollbacks(sqlite3* connection, const std::function<void()>& work) {
  require_installed();
  sqlite3_set_authorizer(connection, fail_a_rollback, nullptr);
  work();
  sqlite3_set_authorizer(connection, nullptr, nullptr);
  g_faults.lift();
}

}  // namespace quenra::testing
