#include "quenra/shell/devserver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>

#include <httplib.h>

#include "connection_loop.h"
#include "quenra/shell/ipc.h"
#include "quenra/shell/quit_signals.h"

namespace quenra {
namespace {

using httplib::Request;
using httplib::Response;
using httplib::Server;

// httplib's request parsing and routing, without its own connection handling: the connection
// loop reads each request under its deadlines and hands it here.
class Routes final : public Server {
 public:
  using Server::process_request;
  socket_t listening_socket() const { return svr_sock_; }
};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Every value of header `name` in a request's head as received, spaces around it trimmed,
// empty ones included.
std::vector<std::string_view> header_values(std::string_view head, std::string_view name) {
  std::vector<std::string_view> values;
  std::size_t at = head.find('\n');  // past the request line
  while (at != std::string_view::npos && at + 1 < head.size()) {
    const std::size_t end = head.find('\n', at + 1);
    std::string_view line = head.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
    at = end;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !same_name(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    values.push_back(value);
  }
  return values;
}

class DevServer final : public Backend {
 public:
  DevServer(const AppContext& context, Dispatcher dispatcher) : context_(context), dispatcher_(std::move(dispatcher)) {}

  bool bind(int port, std::string& error) {
    // Without httplib's default SO_REUSEPORT a second server on a taken port fails instead of
    // silently sharing it.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    bound_port_ =
        port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound_port_ <= 0) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(port);
      return false;
    }
    const std::string port_text = std::to_string(bound_port_);
    hosts_[0] = "127.0.0.1:" + port_text;
    hosts_[1] = "localhost:" + port_text;
    server_.set_payload_max_length(kMaxCommandBodyBytes);
    // What the replies announce of keep-alive is what the connection loop does.
    const ConnectionLimits limits;
    server_.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle_timeout).count());
    server_.set_keep_alive_max_count(limits.requests_per_connection);
    // Every refusal is decided from the request line and headers, before any byte of a body is
    // read: when the client waits for "100 Continue" and when it sent its body straight away.
    server_.set_expect_100_continue_handler(
        [this](const Request& req, Response& res) { return refused(req, res) ? res.status : 100; });
    server_.set_pre_routing_handler([this](const Request& req, Response& res) {
      return refused(req, res) ? Server::HandlerResponse::Handled : Server::HandlerResponse::Unhandled;
    });
    server_.Get(".*", [this](const Request& req, Response& res) { serve_page(req, res); });
    server_.Post(".*", [this](const Request& req, Response& res, const httplib::ContentReader& read_body) {
      serve_command(req, res, read_body);
    });
    loop_ = std::make_unique<ConnectionLoop>(
        server_.listening_socket(),
        [this](httplib::Stream& stream, bool close_connection, bool& connection_closed) {
          return server_.process_request(stream, close_connection, connection_closed, {});
        },
        limits);
    return true;
  }

  int run(const std::function<void()>& on_ready) override {
    // SIGTERM and SIGINT end the server cleanly (so start-up can close the database): they are
    // blocked in this thread and the ones it starts, and one waiter thread takes them. A stop
    // that comes before the loop runs is kept, so the loop then returns at once.
    hold_quit_signals();
    const sigset_t quit_signals = quit_signal_set();
    std::thread waiter([this, quit_signals] {
      int sig = 0;
      sigwait(&quit_signals, &sig);
      if (!loop_ended_) request_quit();
    });

    on_ready();
    ready_ = true;
    std::printf("Quenra devserver listening on http://127.0.0.1:%d/\n", bound_port_);
    std::fflush(stdout);
    loop_->run();

    loop_ended_ = true;
    pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter when no signal came
    waiter.join();
    return 0;
  }

  void request_quit() override { loop_->stop(); }

 private:
  bool own_host(const std::string& host) const { return host == hosts_[0] || host == hosts_[1]; }
  bool own_origin(const std::string& origin) const {
    return origin == "http://" + hosts_[0] || origin == "http://" + hosts_[1];
  }

  static void reply(Response& res, const IpcReply& answer) {
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  }

  // A refusal ends the connection, since the body it leaves unread cannot be told from a next request.
  static bool refuse(Response& res, const IpcReply& answer) {
    reply(res, answer);
    return closing(res);
  }
  static bool refuse_text(Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain");
    return closing(res);
  }
  static bool closing(Response& res) {
    res.set_header("Connection", "close");
    close_connection_after_reply();
    return true;
  }

  static std::string_view path_of(const Request& req) {
    const std::string_view target = req.target;
    return target.substr(0, target.find_first_of("?#"));
  }

  // Whether the request is refused on its headers alone; if so, `res` holds the refusal. The
  // headers are read as received: the parsed ones drop a header whose value is empty.
  bool refused(const Request& req, Response& res) const {
    const std::string_view head = request_head();
    // A rebound DNS name reaches this socket with a foreign Host; answer nothing to it. Two Host
    // headers could be read differently by a proxy in between: refused as well.
    const auto hosts = header_values(head, "Host");
    if (hosts.size() != 1 || !own_host(std::string(hosts[0]))) return refuse_text(res, 403, "unknown host");
    const bool has_body = req.has_header("Transfer-Encoding") ||
                          (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
    if (req.method == "GET" || req.method == "HEAD") {
      return has_body ? refuse_text(res, 400, "a request for the page carries no body") : false;
    }
    if (req.method != "POST") return refuse_text(res, 405, "method not allowed");
    if (path_of(req).substr(0, kIpcPrefix.size()) != kIpcPrefix) return refuse_text(res, 405, "method not allowed");

    // Commands come only from the page this server serves. A call without Origin is not from a
    // browser page (a page's POST always carries one) and is let through, as before.
    const auto origins = header_values(head, "Origin");
    if (origins.size() > 1) return refuse(res, refuse_ipc(403, "command refused: more than one Origin"));
    if (origins.size() == 1) {
      const std::string origin(origins[0]);
      if (origin.empty()) return refuse(res, refuse_ipc(403, "command refused: empty Origin"));
      if (!own_origin(origin)) return refuse(res, refuse_ipc(403, "command refused: foreign origin " + origin));
    }
    // A compressed body could inflate far beyond the bound; the page never sends one.
    const auto encodings = header_values(head, "Content-Encoding");
    if (encodings.size() > 1 || (encodings.size() == 1 && encodings[0] != "identity")) {
      return refuse(res, refuse_ipc(415, "command refused: compressed arguments are not accepted"));
    }
    const auto lengths = header_values(head, "Content-Length");
    if (!lengths.empty()) {
      const std::string_view text = lengths[0];
      std::uint64_t length = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
      if (lengths.size() > 1 || text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return refuse(res, refuse_ipc(400, "command refused: malformed Content-Length"));
      }
      if (length > kMaxCommandBodyBytes) return refuse(res, refuse_oversized_ipc());
    }
    if (!ready_) return refuse(res, refuse_ipc(503, "the program is not ready yet"));
    return false;
  }

  void serve_command(const Request& req, Response& res, const httplib::ContentReader& read_body) {
    // A body without a length (chunked) is counted as it arrives and dropped past the bound.
    std::string body;
    bool too_large = false;
    const bool complete = read_body([&](const char* data, std::size_t size) {
      if (size > kMaxCommandBodyBytes - body.size()) {
        too_large = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (too_large) return static_cast<void>(refuse(res, refuse_oversized_ipc()));
    if (!complete)
      return static_cast<void>(refuse(res, refuse_ipc(400, "command refused: the arguments did not arrive whole")));
    std::lock_guard<std::mutex> one_at_a_time(dispatch_mutex_);
    reply(res, answer_ipc(dispatcher_, path_of(req).substr(kIpcPrefix.size()), body));
  }

  void serve_page(const Request& req, Response& res) {
    const std::string_view path = path_of(req);
    if (path.substr(0, kIpcPrefix.size()) == kIpcPrefix)
      return reply(res, refuse_ipc(405, "commands are sent with POST"));
    PageReply page = answer_page(context_.assets, path);
    res.status = page.status;
    res.set_content(std::move(page.body), page.content_type.c_str());
  }

  const AppContext& context_;
  Dispatcher dispatcher_;
  Routes server_;
  std::unique_ptr<ConnectionLoop> loop_;
  int bound_port_ = -1;
  std::string hosts_[2];
  std::mutex dispatch_mutex_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> loop_ended_{false};
};

}  // namespace

Result<std::unique_ptr<Backend>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port) {
  auto server = std::make_unique<DevServer>(context, std::move(dispatcher));
  std::string error;
  if (!server->bind(port, error)) return Err{error};
  return std::unique_ptr<Backend>(std::move(server));
}

}  // namespace quenra
