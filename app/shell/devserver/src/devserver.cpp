/*
 * Adapts devserver::Server to the DevServer interface. make_devserver builds it with the context
 * and dispatcher and binds the port, and it only hands the server out once binding succeeds;
 * otherwise it returns the bind error.
 */
#include "quenra/devserver/devserver.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "server.h"

namespace quenra::devserver {
namespace {

class BeastDevServer final : public DevServer {
 public:
  BeastDevServer(const AppContext& context, Dispatcher dispatcher) : server_(context, std::move(dispatcher)) {}
  // Not part of DevServer: only make_devserver calls it, before the server is handed out to run.
  bool bind(int port, std::string& error) { return server_.bind(port, error); }
  int run(const std::function<void()>& on_ready) override { return server_.run(on_ready); }
  void request_quit() override { server_.request_quit(); }
  int port() const override { return server_.port(); }

 private:
  devserver::Server server_;
};

}  // namespace

Result<std::unique_ptr<DevServer>> make_devserver(const AppContext& context, Dispatcher dispatcher, int port) {
  auto server = std::make_unique<BeastDevServer>(context, std::move(dispatcher));
  std::string error;
  if (!server->bind(port, error)) return Err{error};
  return std::unique_ptr<DevServer>(std::move(server));
}

}  // namespace quenra::devserver
