#pragma once
// The seam between start-up and a platform: a back end shows the page from the asset table
// and carries the page's command calls to a dispatcher, knowing nothing of the commands
// themselves. Back ends: the WebKitGTK window (webkit_window.h) and the development HTTP
// server (devserver.h); a Windows window would be one more.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quenra/commands/invoke.h"
#include "quenra/result.h"
#include "quenra/shell/app_context.h"

namespace quenra {

// Answers one command call: the command's name and the JSON text of its arguments object.
using Dispatcher = std::function<CommandAnswer(std::string_view command, std::string_view args_json)>;

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs the event loop on the calling thread until it ends, and gives the exit status.
  // `on_ready` runs once on that thread, after the window exists and before any command
  // call can reach the dispatcher.
  virtual int run(const std::function<void()>& on_ready) = 0;
  // Ends the loop as closing the window does. Safe to call from any thread.
  virtual void request_quit() = 0;
};

// How start-up makes the back end once the context is built (the application builder's last step).
using BackendFactory =
    std::function<Result<std::unique_ptr<Backend>>(const AppContext& context, Dispatcher dispatcher)>;

}  // namespace quenra
