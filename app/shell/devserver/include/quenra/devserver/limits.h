#pragma once
// Every time and size the development server works by, stated once: the server, its sessions
// and the body read take them from here, its refusal texts are made from them, and the tests
// read them instead of copying them.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "quenra/commands/invoke.h"

namespace quenra::devserver {

struct Limits {
  // --- Calls ---
  // The threads that run command calls, and the calls that may wait for one beyond those.
  std::size_t call_threads = 4;
  std::size_t queued_calls = 64;
  // A call whose body, or the parse of its arguments, passes this is large: it runs with no
  // other large one beside it, and the memory it used is handed back to the system after.
  std::size_t large_call = std::size_t{1} << 20;
  // From the moment a call's arguments are whole: the longest it waits for a call thread, and
  // then for the database (its lock, or the file's lock held by another program). Past it the
  // call is answered 503.
  std::chrono::seconds call_wait{10};

  // --- Connections ---
  // The connections kept open at most, when the limit on open files leaves room for them and
  // for the descriptors kept beside them; with a lower limit, fewer. Beside them it keeps
  // `spare_files`, or under a limit below four times that a quarter of the limit, but never
  // fewer than `own_files`: what the server holds of its own (the standard streams, the loop's,
  // the listener, the store's database, -wal and -shm files: 13 when measured), with room for a
  // call's temporary files and for a connection taken past the bound to make room.
  std::size_t max_connections = 4096;
  std::size_t spare_files = 256;
  std::size_t own_files = 32;
  int requests_per_connection = 100;
  // After a failed accept (out of descriptors, say), or when there was no memory to arm it.
  std::chrono::milliseconds accept_retry{100};

  // --- A request's times ---
  // For the first byte of a connection's first or next request.
  std::chrono::seconds idle_timeout{5};
  // From a request's first byte to its last, and `time_per_body_mib` more for each MiB of body
  // that has come.
  std::chrono::seconds request_deadline{10};
  std::chrono::seconds time_per_body_mib{1};
  // For writing the reply; a large reply waits at most `reply_room_wait` for its turn in the
  // replies' share: long enough for the large replies held before it to be written.
  std::chrono::seconds reply_deadline{10};
  std::chrono::seconds reply_room_wait{2 * reply_deadline};

  // --- A request's sizes ---
  // The request line and headers together.
  std::uint32_t head_limit = std::uint32_t{1} << 20;
  // One header field, its name or its value. Beast's parser keeps a field's size, with its
  // line's end ("\r\n"), in 16 bits: the 64 KiB they count (`field_room`, which the refusal
  // names), less one, less that end.
  std::size_t field_room = std::size_t{1} << 16;
  std::size_t field_limit = field_room - 1 - 2;
  // Read at a time while a head comes, as Beast's own read of a head does.
  std::size_t head_read = 65536;
  // A head up to this size is read in the connection's own buffer; a longer one takes room for
  // the whole head limit from the budget first, so stalled long heads cannot add up unbounded.
  std::size_t small_head = 16384;
  // Read at a time before it is counted, as much as a small head: more when room is held for more.
  std::size_t read_chunk = 16384;
  // While a body is read the buffer holds what the parser cannot use yet: a chunk line, with
  // its extensions, or the trailer section. A client that asks to be told to go on is told so
  // once the budget has room for this much of its body.
  std::size_t body_buffer = 65536;

  // --- Once a connection ends ---
  // What the client still sends is dropped, `drop_chunk` at a time, until it closes, falls
  // quiet for `linger_quiet`, or sends more than `linger_bytes` or for longer than
  // `linger_time`. A client that sends a refused body of 48 MiB on a busy machine may take
  // seconds before it reads the refusal.
  std::chrono::seconds linger_quiet{5};
  std::chrono::seconds linger_time{30};
  std::size_t linger_bytes = std::size_t{128} << 20;
  std::size_t drop_chunk = 65536;

  // --- Memory held at once (the budget) ---
  // Large bodies and long heads within `held_bytes` (128 MiB and one body at the largest
  // bound), and beside them `small_body_reserve` that only bodies up to `small_body` (a page's
  // calls) may take; replies within `replies` of their own, of which the last `reply_reserve`
  // only replies up to `small_reply` (the page's files, small results) may take.
  std::size_t held_bytes = (std::size_t{128} << 20) + kMaxCommandBodyBytes;
  std::size_t small_body_reserve = std::size_t{16} << 20;
  std::size_t small_body = 65536;
  std::size_t replies = std::size_t{128} << 20;
  std::size_t reply_reserve = std::size_t{16} << 20;
  std::size_t small_reply = std::size_t{1} << 20;
};

inline constexpr Limits kLimits{};

}  // namespace quenra::devserver
