#include "quenra/shell/devserver.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include <httplib.h>

#include "quenra/shell/ipc.h"

namespace quenra {
namespace {

using httplib::Request;
using httplib::Response;
using httplib::Server;

class DevServer final : public Backend {
 public:
  DevServer(const AppContext& context, Dispatcher dispatcher) : context_(context), dispatcher_(std::move(dispatcher)) {}

  bool bind(int port, std::string& error) {
    bound_port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound_port_ <= 0) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(port);
      return false;
    }
    const std::string port_text = std::to_string(bound_port_);
    hosts_[0] = "127.0.0.1:" + port_text;
    hosts_[1] = "localhost:" + port_text;
    server_.set_pre_routing_handler([this](const Request& req, Response& res) {
      handle(req, res);
      return Server::HandlerResponse::Handled;
    });
    return true;
  }

  int run(const std::function<void()>& on_ready) override {
    on_ready();
    ready_ = true;
    std::printf("Quenra devserver listening on http://127.0.0.1:%d/\n", bound_port_);
    std::fflush(stdout);
    if (!quit_requested_) server_.listen_after_bind();
    return 0;
  }

  void request_quit() override {
    quit_requested_ = true;
    server_.stop();
  }

 private:
  bool own_host(const std::string& host) const { return host == hosts_[0] || host == hosts_[1]; }

  static void reply(Response& res, const IpcReply& answer) {
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  }

  void handle(const Request& req, Response& res) {
    // A rebound DNS name reaches this socket with a foreign Host; answer nothing to it.
    if (!own_host(req.get_header_value("Host"))) {
      res.status = 403;
      res.set_content("unknown host", "text/plain");
      return;
    }
    std::string_view path = req.target;
    path = path.substr(0, path.find_first_of("?#"));
    if (path.substr(0, kIpcPrefix.size()) == kIpcPrefix) {
      if (req.method != "POST") return reply(res, refuse_ipc(405, "commands are sent with POST"));
      if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        if (origin != "http://" + hosts_[0] && origin != "http://" + hosts_[1]) {
          return reply(res, refuse_ipc(403, "command refused: foreign origin " + origin));
        }
      }
      if (!ready_) return reply(res, refuse_ipc(503, "the program is not ready yet"));
      std::lock_guard<std::mutex> one_at_a_time(dispatch_mutex_);
      return reply(res, answer_ipc(dispatcher_, path.substr(kIpcPrefix.size()), req.body));
    }
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_content("method not allowed", "text/plain");
      return;
    }
    auto served = context_.assets.serve(path);
    if (!served) {
      const bool corrupt = served.error() == AssetError::Corrupt;
      res.status = corrupt ? 500 : 404;
      res.set_content(corrupt ? "damaged asset" : "not found", "text/plain");
      return;
    }
    res.status = 200;
    res.set_content(std::move(served->body), served->content_type.c_str());
  }

  const AppContext& context_;
  Dispatcher dispatcher_;
  Server server_;
  int bound_port_ = -1;
  std::string hosts_[2];
  std::mutex dispatch_mutex_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> quit_requested_{false};
};

}  // namespace

Result<std::unique_ptr<Backend>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port) {
  auto server = std::make_unique<DevServer>(context, std::move(dispatcher));
  std::string error;
  if (!server->bind(port, error)) return Err{error};
  return std::unique_ptr<Backend>(std::move(server));
}

}  // namespace quenra
