#pragma once
// The development back end: a local HTTP server that serves the same asset table and carries
// the same command calls (POST /ipc/<command>), so the page can be worked on in a browser.
// It listens on 127.0.0.1 only, answers only requests whose Host is its own address and port
// (no DNS-rebound name), and refuses command calls from any other Origin, so no web site the
// user visits can drive it.
//
// Built on Boost.Beast over Asio: two io threads read, parse and write every connection, and
// no connection holds a thread while it waits for bytes. Every request's headers are parsed
// whole (up to 1 MiB, and 64 KiB a field, else 431; a head past 16 KiB takes room of the budget
// below for its buffer, else 503) and every refusal is decided on them before a byte of the
// body is read: a foreign Host or Origin, a target in absolute form that names another host, a
// Content-Encoding other than identity (never inflated), a malformed or doubled Content-Length,
// a body over 16 MiB, a Transfer-Encoding other than chunked, a length beside a coding. A
// chunked body is counted as it arrives and refused once past the bound; a chunk line (with
// its extensions) or a trailer section past 64 KiB is refused at once (400, 413). A refusal
// closes the connection the lingering way: nothing more is written, and what the client still
// sends is dropped (until it is quiet for 5 s, for 30 s or 128 MiB at most), so it reads the
// refusal instead of a reset. Deadlines: 5 s for the first byte of a connection's next
// request, 10 s from that byte to the request's last (a second more for each MiB of body that
// has come), 10 s to write the reply; at most 4096 connections (fewer when the limit on open
// files is lower), the one that has waited longest without a whole request closed to make room.
//
// The whole is bounded as well: the bodies and long heads held at once across every
// connection, with the replies held beside them, stay within one budget of 144 MiB (a body that would pass it
// waits, unread, for room until its deadline, then 503), and the replies alone within 128 MiB
// (past that no call begins, and a page request gets 503). The command calls run on four
// threads made at start, from a queue of at most 64 (a call beyond it gets 503 at once). A call that waits for
// the database holds up no io thread, and a call that takes no state (identity_calibration) is
// answered beside the queue. Running out of memory costs one request (503) or one connection,
// never the server. SIGTERM and SIGINT end `run` within moments, also mid-request, through the
// signal set's handler.
#include <cstddef>

#include "quenra/shell/backend.h"

namespace quenra {

inline constexpr int kDevServerPort = 1420;

class DevServer : public Backend {
 public:
  // The port it is bound to: the one asked for, or the one 0 picked. Known before `run`.
  virtual int port() const = 0;
};

// The bounds of the whole: the threads that run command calls, the calls that may wait for
// one beyond those, and the bytes of bodies and replies held at once (128 MiB and one body at
// the bound).
inline constexpr std::size_t kDevServerCallThreads = 4;
inline constexpr std::size_t kDevServerQueuedCalls = 64;
inline constexpr std::size_t kDevServerHeldBytes = (std::size_t{128} << 20) + kMaxCommandBodyBytes;

// Binds 127.0.0.1:`port` at once (0 picks a free port); fails when the port cannot be bound.
// Raises the process's soft limit on open files towards its hard one when it is too low for
// the connection bound. `run` calls the ready hook, prints "Quenra devserver listening on
// http://127.0.0.1:<port>/" on standard output and serves until `request_quit`.
Result<std::unique_ptr<DevServer>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port);

// Called first thing in the server's `main`: a small handler notes a SIGTERM or SIGINT that
// comes before the server takes them over, and `run` then ends at once after its ready hook
// (the database closed, status 0), as for one that comes later. Unblocks the two, which a
// launcher may have left blocked.
void catch_early_quit_signals();

}  // namespace quenra
