#pragma once
// The heap of a test binary, counted: a global operator new of its own (counting_heap.cpp, linked
// into that binary alone) adds up every block it hands out, and can be told to fail, on every
// thread or on chosen ones.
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

// Faults on chosen threads: a thread that marks itself has its blocks counted apart, and the
// plans below fail only those. A block that fails throws std::bad_alloc at once, with no
// new-handler asked, as when no reserve is left (unless fail_marked_through_new_handler).
void mark_thread_for_faults();
// The blocks asked for on marked threads so far, and how many of them failed.
std::size_t marked_allocations();
std::size_t marked_failures();
// The bytes asked for by the last block that failed on a marked thread: what a test knows the
// failure by, when it made that block's size its own.
std::size_t last_marked_failure_size();
// Blocks of a size the test made its own (from `from` up to `until`), asked for on marked threads,
// are counted, so that a test knows what a failure came after: how many of them were asked for so
// far, and how many before the last block that failed.
void watch_marked_sizes(std::size_t from, std::size_t until);
std::size_t watched_marked();
std::size_t watched_before_last_marked_failure();
// From the `nth` block asked for on marked threads from now on (counted from 1), `count` of
// them fail; a plan replaces the one before.
void fail_marked(std::size_t nth, std::size_t count = 1);
// Every block asked for on marked threads fails from now on, until `lift_marked_faults`.
void fail_every_marked();
void lift_marked_faults();
// With `through` set, a block that fails on a marked thread fails as operator new does when
// memory runs out: the new-handler is called first (a memory reserve is given back, say) and the
// block is tried again, as the next block asked for; only a handler that throws, or none, makes
// it throw. Unset, as it starts, it throws at once.
void fail_marked_through_new_handler(bool through);

}  // namespace quenra::testing
