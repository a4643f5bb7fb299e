/*
 * Talks HTTP/1.1 over a blocking TCP socket to 127.0.0.1. Request heads are built by hand, and
 * received bytes are fed to Beast's response parser. Bytes received past the end of one reply stay
 * in pending_ and are parsed first by the next read_reply, or returned first by read_until_closed,
 * so back-to-back replies are not lost. A failed connect leaves fd_ at -1, so every later send and
 * read fails.
 */
#include "quenra/testing/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace quenra::testing {
namespace {

namespace http = boost::beast::http;

// The match ignores case, so a caller's "host" or "content-length" header suppresses the one this
// client would add.
bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (boost::beast::iequals(key, name)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (boost::beast::iequals(key, name)) return value;
  }
  return std::nullopt;
}

HttpConnection::HttpConnection(int port) : port_(port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is cast to 16 bits, so a value above 65535 wraps to a different port.
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // After 120 s of silence, recv returns -1 with EAGAIN, and the read loops treat that like a
  // closed connection.
  timeval guard{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
  fd_ = fd;
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

int HttpConnection::local_port() const {
  sockaddr_in addr{};
  socklen_t size = sizeof addr;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) return 0;
  return ntohs(addr.sin_port);
}

std::string HttpConnection::host() const { return "127.0.0.1:" + std::to_string(port_); }

// The request line, the Host unless `headers` has one, and `headers`, without the empty line.
std::string HttpConnection::head(std::string_view method, std::string_view target, const HeaderList& headers) const {
  std::string request;
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  // Host goes before the caller's headers, and only when they have none of their own.
  if (!has_header(headers, "Host")) request.append("Host: ").append(host()).append("\r\n");
  for (const auto& [key, value] : headers) request.append(key).append(": ").append(value).append("\r\n");
  return request;
}

std::optional<HttpReply> HttpConnection::call(std::string_view method, std::string_view target, std::string_view body,
                                              const HeaderList& headers) {
  std::string request = head(method, target, headers);
  // With the caller's own Content-Length or Transfer-Encoding, the body is sent exactly as given,
  // with no length added.
  const bool framed = has_header(headers, "Content-Length") || has_header(headers, "Transfer-Encoding");
  // A POST with an empty body still gets "Content-Length: 0"; a GET with an empty body gets no
  // length header.
  if (!framed && (!body.empty() || method == "POST")) {
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  request.append("\r\n").append(body);
  if (!send(request)) return std::nullopt;
  // A reply to HEAD may announce a Content-Length yet carries no body, so the parser is told to
  // skip it.
  return read_reply(method == "HEAD");
}

bool HttpConnection::send_chunked_head(std::string_view method, std::string_view target, const HeaderList& headers) {
  return send(head(method, target, headers) + "Transfer-Encoding: chunked\r\n\r\n");
}

bool HttpConnection::send_chunk(std::string_view data) {
  char size[20];
  // The size is written in hex: 26 bytes gives "1a\r\n". An empty chunk gives "0\r\n\r\n", which
  // ends the body. Twenty bytes hold 16 hex digits, CRLF and the terminator.
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string chunk(size, static_cast<std::size_t>(n));
  chunk.append(data).append("\r\n");
  return send(chunk);
}

bool HttpConnection::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    // Partial writes loop until all bytes are sent.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<HttpReply> HttpConnection::read_reply(bool to_head) {
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default body limit so large replies can be parsed.
  parser.body_limit(boost::none);
  parser.skip(to_head);
  char chunk[65536];
  for (;;) {
    boost::beast::error_code ec;
    // Buffered bytes are fed before any recv. The consumed prefix is erased even on need_more, and
    // a put that consumes nothing breaks the loop rather than spinning.
    while (!pending_.empty() && !parser.is_done()) {
      const std::size_t used = parser.put(boost::asio::buffer(pending_.data(), pending_.size()), ec);
      pending_.erase(0, used);
      if (ec == http::error::need_more) break;
      if (ec) return std::nullopt;
      if (used == 0) break;
    }
    if (parser.is_done()) break;
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // The server closing before the reply is complete, a timeout and any other error all give no
    // reply.
    if (n <= 0) return std::nullopt;
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
  const auto& message = parser.get();
  HttpReply reply;
  reply.status = static_cast<int>(message.result_int());
  for (const auto& field : message) {
    reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  reply.body = message.body();
  return reply;
}

std::string HttpConnection::read_until_closed() {
  // `clear` puts the moved-from string into a known empty state for later reads.
  std::string all = std::move(pending_);
  pending_.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Close, error and timeout all end the loop; whatever arrived before is returned.
    if (n <= 0) break;
    all.append(chunk, static_cast<std::size_t>(n));
  }
  return all;
}

bool HttpConnection::closed_by_server() const {
  char byte = 0;
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  // n == 0 is an orderly close, and EAGAIN means open with nothing waiting; any other error, a
  // reset for example, counts as closed. A waiting byte gives n = 1, so false.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool HttpConnection::readable_within(std::chrono::milliseconds wait) const {
  // Bytes already buffered count as readable without polling. poll returns 0 on timeout and -1 on
  // error, and both give false; a close also wakes POLLIN.
  if (!pending_.empty()) return true;
  pollfd ready{fd_, POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace quenra::testing
