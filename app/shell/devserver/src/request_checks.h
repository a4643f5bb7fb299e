#pragma once
// The development server's checks of a request's head, decided before a byte of its body is
// read: pure functions of the head and of what the server is (its own hosts, each command's
// body bound), each refusal with its status and text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>

#include "quenra/shell/ipc.h"
#include "quenra/shell/reply.h"

namespace quenra::devserver {

// A request target without its query or fragment.
std::string_view path_of(std::string_view target);

// A request target in absolute form ("http://127.0.0.1:1420/vehicles") names the host it is
// meant for in place of Host; `authority` is then what it names ("" for a scheme other than
// http, which is never this server's), and `local` the rest of it, as an origin-form target.
struct Target {
  std::optional<std::string_view> authority;
  std::string_view local;
};
Target split_target(std::string_view target);

// A head or body past one of the size limits (limits.h); each refusal's text names that limit.
enum class Oversize : std::uint8_t {
  header_field,  // a header field past the field limit: 431, named by the 64 KiB it stays under
  head,          // the head past the head limit: 431
  trailers,      // the trailer section past what the body's buffer may hold: 413
  chunk_line,    // a chunk line past it: 400
};
// The refusal's text, made from the limit it names (as size_text writes it) once, at start-up.
std::string_view oversize_text(Oversize what) noexcept;

// Whether the target is on the command path, and the command it names there (percent-encoded).
bool for_ipc(std::string_view target);
std::string_view command_of(std::string_view target);

// What the parser found wrong with a body's framing while it read the headers; it stops at the
// header at fault, so the ones after it are not known.
enum class Framing : std::uint8_t { Sound, MalformedLength, LengthWithCoding, UnknownCoding };
// The framing fault that a head's parse error `ec` stands for, given which framing headers came.
Framing framing_fault(const boost::beast::error_code& ec, const boost::beast::http::request_header<>& head);

// Whether the unparsed bytes of a chunked body hold the last chunk's whole line, so that what
// follows is the trailer section: an optional CRLF ending the chunk before, a size of zeros.
bool in_trailers(std::string_view rest);

// What the checks know of the server.
struct ServerFacts {
  std::string_view hosts[2];               // its own Host values: "127.0.0.1:<port>", "localhost:<port>"
  const Dispatcher* dispatcher = nullptr;  // each command's facts
};

// The command at `target`, looked up once for the request (ipc_command); off the command path
// none, whose body bound is 0.
IpcCommand command_at(std::string_view target, const ServerFacts& server);

// Whether the request is refused on its head alone, and with what: on an /ipc/ path a JSON
// string, as the page's bridge reads it, else plain text. `command` is the one at its target
// (command_at).
std::optional<Reply> head_refusal(const boost::beast::http::request_header<>& head, Framing framing,
                                  const ServerFacts& server, const IpcCommand& command);

}  // namespace quenra::devserver
