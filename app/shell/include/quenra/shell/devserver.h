#pragma once
// The development back end: a local HTTP server that serves the same asset table and carries
// the same command calls (POST /ipc/<command>), so the page can be worked on in a browser.
// It listens on 127.0.0.1 only, answers only requests whose Host is its own address and port
// (no DNS-rebound name), and refuses command calls from any other Origin, so no web site the
// user visits can drive it. Both are decided on the headers, before a body is read; a command
// body over 16 MiB or with a Content-Encoding is refused unread. Idle connections hold no
// worker and every request must arrive whole within a deadline, so slow clients cannot starve
// the others; SIGTERM and SIGINT end `run` within moments, also mid-request.
#include "quenra/shell/backend.h"
#include "quenra/shell/quit_signals.h"  // hold_quit_signals, for the server's main

namespace quenra {

inline constexpr int kDevServerPort = 1420;

// Binds 127.0.0.1:`port` at once (0 picks a free port); fails when the port cannot be bound.
// `run` calls the ready hook, prints "Quenra devserver listening on http://127.0.0.1:<port>/"
// on standard output and serves until `request_quit`.
Result<std::unique_ptr<Backend>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port);

}  // namespace quenra
