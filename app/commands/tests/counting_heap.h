#pragma once
// The heap of this test binary, counted: a global operator new of its own (counting_heap.cpp)
// adds up every block it hands out, and can be told to fail.
#include <cstddef>
#include <functional>

namespace quenra::testing {

// The most the heap held above what it held before, while `work` ran: this binary's blocks and
// SQLite's (which come from malloc, not operator new).
std::size_t peak_of(const std::function<void()>& work);

// The number of blocks handed out while `work` ran.
std::size_t allocations_of(const std::function<void()>& work);

// While `work` runs, the `nth` block asked for (counted from 1) and every one after it fail with
// std::bad_alloc, as when memory has run out and no reserve is left: those asked for while the
// thread unwinds from a failure too, so a destructor that allocates ends the process.
void failing_from(std::size_t nth, const std::function<void()>& work);

}  // namespace quenra::testing
