#pragma once
// A plain HTTP/1.1 client connection to a server on 127.0.0.1, for the tests and benchmarks of
// the development server and for the other servers the tests talk to (WebKitWebDriver):
// requests as written (any header, twice if need be, a body in chunks, or raw bytes), each
// piece sent in one write with TCP_NODELAY, and replies read with Beast's parser. Every read is
// bounded by a 120 s guard against hanging, which no test waits for.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenra::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  HeaderList headers;  // in the order received
  std::string body;

  // The first value of header `name` (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int port() const { return port_; }
  // The port of this end of the connection, as the server sees it; 0 when not connected.
  int local_port() const;

  // "METHOD target HTTP/1.1", then Host (the server's own address, unless `headers` has one),
  // `headers`, Content-Length (for a body or a POST, unless `headers` frames the body) and the
  // body; then reads the reply. None when the connection failed or closed first.
  std::optional<HttpReply> call(std::string_view method, std::string_view target, std::string_view body = {},
                                const HeaderList& headers = {});
  // The head of a request whose body follows in chunks (Transfer-Encoding: chunked), with the
  // Host and `headers` as `call` sends them; then each chunk as it is given, an empty one
  // ending the body. Its reply is read with `read_reply`.
  bool send_chunked_head(std::string_view method, std::string_view target, const HeaderList& headers = {});
  bool send_chunk(std::string_view data);
  // The server's own Host header value, "127.0.0.1:<port>".
  std::string host() const;

  bool send(std::string_view bytes) const;
  // The next reply on the connection; `to_head` for the reply to a HEAD request.
  std::optional<HttpReply> read_reply(bool to_head = false);
  // Everything the server sends until it closes (or the guard ends the wait).
  std::string read_until_closed();
  // Whether the server has closed its side, without waiting for anything.
  bool closed_by_server() const;
  // Whether the server has sent something (or closed) within `wait`, without reading it.
  bool readable_within(std::chrono::milliseconds wait) const;

 private:
  std::string head(std::string_view method, std::string_view target, const HeaderList& headers) const;

  int port_;
  int fd_ = -1;
  std::string pending_;  // received past the last reply
};

}  // namespace quenra::testing
