#pragma once
// The development back end: a local HTTP server that serves the same asset table and carries
// the same command calls (POST /ipc/<command>), so the page can be worked on in a browser.
// It listens on 127.0.0.1 only, answers only requests whose Host is its own address and port
// (no DNS-rebound name), and refuses command calls from any other Origin, so no web site the
// user visits can drive it.
//
// Built on Boost.Beast over Asio: two io threads read, parse and write every connection, and
// no connection holds a thread while it waits for bytes. Every request's headers are parsed
// whole (up to 1 MiB) and every refusal is decided on them before a byte of the body is read:
// a foreign Host or Origin, a Content-Encoding other than identity (never inflated), a
// malformed or doubled Content-Length, a body over 16 MiB, a Transfer-Encoding other than
// chunked, a length beside a coding. A chunked body is counted as it arrives and refused once
// past the bound. A refusal closes the connection the lingering way: nothing more is written,
// and what the client still sends is dropped (until it is quiet for 5 s, for 30 s or 128 MiB at
// most), so it reads the refusal instead of a reset. Deadlines: 5 s for the first byte of a
// connection's next request, 10 s from that byte to the request's last (a second more for
// each MiB of body that has come), 10 s to write the reply; at most 4096 connections, the one
// idle longest closed to make room. Each command call runs on a thread of its own: one that
// waits for the database (its lock, SQLite's busy wait, a long import) holds up no io thread
// and no call that needs no database. SIGTERM and SIGINT end `run` within moments, also
// mid-request.
#include "quenra/shell/backend.h"
#include "quenra/shell/quit_signals.h"  // hold_quit_signals, for the server's main

namespace quenra {

inline constexpr int kDevServerPort = 1420;

class DevServer : public Backend {
 public:
  // The port it is bound to: the one asked for, or the one 0 picked. Known before `run`.
  virtual int port() const = 0;
};

// Binds 127.0.0.1:`port` at once (0 picks a free port); fails when the port cannot be bound.
// Raises the process's soft limit on open files towards its hard one when it is too low for
// the connection bound. `run` calls the ready hook, prints "Quenra devserver listening on
// http://127.0.0.1:<port>/" on standard output and serves until `request_quit`.
Result<std::unique_ptr<DevServer>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port);

}  // namespace quenra
