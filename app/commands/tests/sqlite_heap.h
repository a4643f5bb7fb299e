#pragma once
// SQLite's heap in this test binary: its own allocator (sqlite_heap.cpp, installed before SQLite
// starts), which counts the blocks SQLite asks for and can be told to fail them, while the C++
// heap goes on as ever.
#include <cstddef>
#include <functional>

#include <sqlite3.h>

namespace quenra::testing {

// The number of blocks SQLite asked for (new ones and grown ones) while `work` ran.
std::size_t sqlite_allocations_of(const std::function<void()>& work);

// While `work` runs, the `nth` block SQLite asks for (counted from 1) and every one after it
// fail, as when memory has run out.
void sqlite_failing_from(std::size_t nth, const std::function<void()>& work);

// While `work` runs, the `nth` block SQLite asks for fails, and the ones after it are there again.
void sqlite_failing_only(std::size_t nth, const std::function<void()>& work);

// While `work` runs, each ROLLBACK (or ROLLBACK TO a savepoint) on the connection finds no memory (the first block its
// statement asks for once SQLite has read it fails), and every other statement finds it.
void sqlite_failing_rollbacks(sqlite3* connection, const std::function<void()>& work);

}  // namespace quenra::testing
