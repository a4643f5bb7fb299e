#pragma once
// The development back end: a local HTTP server that serves the same asset table and carries
// the same command calls (POST /ipc/<command>), so the page can be worked on in a browser.
// It listens on 127.0.0.1 only, answers only requests whose Host is its own address and port
// (no DNS-rebound name), and refuses command calls from any other Origin, so no web site the
// user visits can drive it.
//
// Built on Boost.Beast over Asio: one io thread reads, parses and writes every connection, and
// no connection holds it while it waits for bytes. Every request's headers are parsed
// whole, within bounds, and every refusal is decided on them before a byte of the body is
// read (request_checks.h); the body is then read in steps, each counted as its bytes come and
// before they are parsed, up to its command's bound (body_admission.h). A refusal closes the
// connection the lingering way (nothing more is written, what the client still sends is
// dropped for a while), so it reads the refusal instead of a reset; on an /ipc/ path every
// refusal is a JSON string, as the page's bridge reads it.
//
// The whole is bounded as well, each bound stated once, in limits.h: the bodies
// held at once, with a reserve only small bodies may take, and the replies within a share of
// their own, with a reserve for small ones and the page, where a reply larger than the share
// waits its turn to be the only large one (memory_budget.h); the command calls on a few
// threads from a bounded queue, large ones one at a time (call_pool.h), each answered 503 when
// it waits too long for a thread (its connection withdraws it) or the database; after each
// call one step takes the memory reserve again and hands a large call's memory back to the
// system (memory_reserve.h); the connections, at whose bound a
// lingering one, else the one waiting longest for a whole request, makes room
// (connection_table.h). A call that takes no state (identity_calibration) is answered beside
// the queue. A call that writes takes its reply's room before it runs, and before its commit
// when its answer is larger, so a refusal of it always means that nothing was stored; once its
// writes stayed, it is answered or its connection closed, never refused. Running out of memory
// costs one request (503) or one connection, never the server. SIGTERM and SIGINT end `run` within moments, also
// mid-request or while a call waits for the database, through the signal set's handler.
#include "quenra/shell/backend.h"

namespace quenra::devserver {

class DevServer : public Backend {
 public:
  // The port it is bound to: the one asked for, or the one 0 picked. Known before `run`.
  virtual int port() const = 0;
};

// Binds 127.0.0.1:`port` at once (0 picks a free port); fails when the port cannot be bound.
// `run` calls the ready hook, prints "Quenra devserver listening on http://127.0.0.1:<port>/" on
// standard output and serves until `request_quit`; when a quit signal came before it
// (server_process.h), it ends at once after its ready hook, as for one that comes later.
Result<std::unique_ptr<DevServer>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port);

}  // namespace quenra::devserver
