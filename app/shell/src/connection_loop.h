#pragma once
// The development server's connections, kept so that no client can hold the server: one poll
// thread accepts connections and watches every idle one (a keep-alive socket waiting for its
// next request costs no worker), and a fixed set of workers each serve one request at a time
// under a deadline for the whole request, headers and body, so a client that trickles its
// bytes loses its worker when the deadline passes. A reply that refuses a request before its
// body was read closes the connection; the rest of such a body is drained and dropped for a
// moment, so the client still reads the refusal instead of a reset.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include <httplib.h>

namespace quenra {

struct ConnectionLimits {
  std::chrono::milliseconds request_deadline{10000};  // from a request's first byte to its last
  std::chrono::milliseconds reply_deadline{10000};    // for writing the reply
  std::chrono::milliseconds idle_timeout{5000};       // waiting for the first or the next request
  std::chrono::milliseconds drain{2000};              // dropping an unread body after a refusal
  std::size_t workers = 16;
  std::size_t max_connections = 512;  // beyond this the longest-idle connection is closed
  std::size_t requests_per_connection = 100;
};

// Serves one request read from `stream`; `close_connection` asks for "Connection: close".
// Sets `connection_closed` when the client asked to close. False when no request could be read.
using ServeRequest = std::function<bool(httplib::Stream& stream, bool close_connection, bool& connection_closed)>;

// Called by a request handler: the connection ends after this reply (its body may be unread).
void close_connection_after_reply();

// For a request handler: the request line and header lines of the request it serves, as they
// arrived (the parsed headers drop a header with an empty value). Cut at 64 KiB.
std::string_view request_head();

class ConnectionLoop {
 public:
  ConnectionLoop(int listening_socket, ServeRequest serve, ConnectionLimits limits = {});
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Accepts and serves on the calling thread and the workers until `stop`; returns once every
  // worker has ended and every connection is closed. Returns at once if `stop` came first.
  void run();
  // Ends `run` within moments, even while requests are half read. Safe from any thread, and
  // before `run` has started.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quenra
