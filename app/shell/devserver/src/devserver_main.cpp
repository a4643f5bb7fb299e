// quenra-devserver: the page and its commands over HTTP on 127.0.0.1 (port 1420, or --port N;
// 0 picks a free port). Same assets, same commands, same data directory as the program.
#include <charconv>
#include <cstdio>
#include <string_view>

#include "quenra/devserver/devserver.h"
#include "quenra/devserver/server_process.h"
#include "quenra/shell/startup.h"

int main(int argc, char** argv) {
  // Before anything else: a SIGTERM or SIGINT from here on ends the program cleanly, and what
  // the process sets for itself is set.
  quenra::devserver::prepare_server_process();

  int port = quenra::kDevServerPort;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        std::fprintf(stderr, "quenra-devserver: --port needs a number from 0 to 65535\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: quenra-devserver [--port N]\n");
      return 2;
    }
  }
  quenra::run_app([port](const quenra::AppContext& context,
                         quenra::Dispatcher dispatcher) -> quenra::Result<std::unique_ptr<quenra::Backend>> {
    auto server = quenra::devserver::make_devserver(context, std::move(dispatcher), port);
    if (!server) return quenra::Err{server.error()};
    return std::unique_ptr<quenra::Backend>(std::move(*server));
  });
}
