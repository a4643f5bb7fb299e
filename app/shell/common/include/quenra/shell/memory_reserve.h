#pragma once
// A reserve of memory that lets a process live through an allocation that fails.
//
// A call that runs out of memory unwinds, and a destructor that allocates while it runs (a JSON
// document's frees its tree through a work stack) would end the process if that allocation
// failed. So the process keeps a block in reserve: the first allocation that fails gives it back
// to the system and is tried again, so whatever needed the room gets it; the next failure
// throws std::bad_alloc, and the call is answered as one that could not get memory. Without a
// reserve, a failure on a thread that is unwinding first waits a moment for other threads to
// free memory. The reserve is address space, never touched: it holds no resident memory.
#include <cstddef>

namespace quenra {

// Room for the largest work stack a JSON destructor can ask for: one JsonValue (16 bytes) for
// each element of the largest array a body of kMaxCommandBodyBytes holds ("[0,0,...]", 2 bytes
// an element). The call's own arguments are freed without one (json::FreedValue).
inline constexpr std::size_t kDefaultMemoryReserveBytes = std::size_t{128} << 20;

// Takes a reserve of `bytes` (replacing one taken before) and installs the handler that gives it
// back, for every thread. Call it once at start, before the threads that serve calls.
void install_memory_reserve(std::size_t bytes);

// Takes the reserve again after it was given back, once memory is there. Answers whether a
// reserve is held now. Safe on any thread, at any time.
bool rearm_memory_reserve();

// A server's memory policy after each call, in one step: the reserve taken again if a failure
// gave it back, and after a large call (megabytes parsed) the heap's free memory handed back to
// the system, which a large parse leaves behind.
void settle_memory_after_call(bool large) noexcept;

}  // namespace quenra
