#include "quenra/shell/devserver.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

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
    // Without httplib's default SO_REUSEPORT a second server on a taken port fails instead of
    // silently sharing it.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    bound_port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound_port_ <= 0) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(port);
      return false;
    }
    // Idle browser connections hold a worker; a short keep-alive lets the server end promptly.
    server_.set_keep_alive_timeout(1);
    const std::string port_text = std::to_string(bound_port_);
    hosts_[0] = "127.0.0.1:" + port_text;
    hosts_[1] = "localhost:" + port_text;
    // A rebound DNS name reaches this socket with a foreign Host; answer nothing to it.
    server_.set_pre_routing_handler([this](const Request& req, Response& res) {
      if (own_host(req.get_header_value("Host"))) return Server::HandlerResponse::Unhandled;
      res.status = 403;
      res.set_content("unknown host", "text/plain");
      return Server::HandlerResponse::Handled;
    });
    server_.Get(".*", [this](const Request& req, Response& res) { serve_page(req, res); });
    server_.Post(".*", [this](const Request& req, Response& res) { serve_command(req, res); });
    const auto not_allowed = [](const Request&, Response& res) {
      res.status = 405;
      res.set_content("method not allowed", "text/plain");
    };
    server_.Put(".*", not_allowed);
    server_.Patch(".*", not_allowed);
    server_.Delete(".*", not_allowed);
    server_.Options(".*", not_allowed);
    return true;
  }

  int run(const std::function<void()>& on_ready) override {
    // SIGTERM and SIGINT end the server cleanly (so start-up can close the database): they are
    // blocked in this thread and the ones it starts, and one waiter thread takes them.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGTERM);
    sigaddset(&quit_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
    std::thread waiter([this, quit_signals] {
      int sig = 0;
      sigwait(&quit_signals, &sig);
      if (!loop_ended_) request_quit();
    });

    on_ready();
    ready_ = true;
    std::printf("Quenra devserver listening on http://127.0.0.1:%d/\n", bound_port_);
    std::fflush(stdout);
    if (!quit_requested_) server_.listen_after_bind();

    loop_ended_ = true;
    pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter when no signal came
    waiter.join();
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

  static std::string_view path_of(const Request& req) {
    const std::string_view target = req.target;
    return target.substr(0, target.find_first_of("?#"));
  }

  void serve_command(const Request& req, Response& res) {
    const std::string_view path = path_of(req);
    if (path.substr(0, kIpcPrefix.size()) != kIpcPrefix) {
      res.status = 405;
      res.set_content("method not allowed", "text/plain");
      return;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + hosts_[0] && origin != "http://" + hosts_[1]) {
        return reply(res, refuse_ipc(403, "command refused: foreign origin " + origin));
      }
    }
    if (!ready_) return reply(res, refuse_ipc(503, "the program is not ready yet"));
    std::lock_guard<std::mutex> one_at_a_time(dispatch_mutex_);
    reply(res, answer_ipc(dispatcher_, path.substr(kIpcPrefix.size()), req.body));
  }

  void serve_page(const Request& req, Response& res) {
    const std::string_view path = path_of(req);
    if (path.substr(0, kIpcPrefix.size()) == kIpcPrefix) return reply(res, refuse_ipc(405, "commands are sent with POST"));
    PageReply page = answer_page(context_.assets, path);
    res.status = page.status;
    res.set_content(std::move(page.body), page.content_type.c_str());
  }

  const AppContext& context_;
  Dispatcher dispatcher_;
  Server server_;
  int bound_port_ = -1;
  std::string hosts_[2];
  std::mutex dispatch_mutex_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> quit_requested_{false};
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
