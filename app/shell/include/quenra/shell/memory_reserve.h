#pragma once
// A reserve of memory that lets a process live through an allocation that fails.
//
// A call that runs out of memory unwinds, and some destructors allocate while they run (a JSON
// document frees its tree through a work stack of its own): an allocation failing there ends
// the process. So the process keeps a block in reserve, and the first allocation that fails
// gives it back to the system and throws std::bad_alloc; the unwinding that follows finds the
// room it needs, and the call is answered as one that could not get memory. Without a reserve
// a failure throws at once, but a thread failing again while it unwinds from its own failure
// (in a destructor, which must not throw) first waits a moment for other threads to free
// memory. The reserve is address space, never touched: it holds no resident memory.
#include <cstddef>

namespace quenra {

// Room for the largest work stack a destructor of a call's arguments allocates: one JsonValue
// (16 bytes) for each element of the largest array a body of kMaxCommandBodyBytes can hold
// ("[0,0,...]", 2 bytes an element).
inline constexpr std::size_t kDefaultMemoryReserveBytes = std::size_t{128} << 20;

// Takes a reserve of `bytes` (replacing one taken before) and installs the handler that gives it
// back, for every thread. Call it once at start, before the threads that serve calls.
void install_memory_reserve(std::size_t bytes);

// Takes the reserve again after it was given back, once memory is there (a server calls it when
// a call has ended). Answers whether a reserve is held now. Safe on any thread, at any time.
bool rearm_memory_reserve();

}  // namespace quenra
