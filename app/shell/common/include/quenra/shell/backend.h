#pragma once
// The seam between start-up and a platform: a back end shows the page from the asset table
// and carries the page's command calls to a dispatcher, knowing nothing of the commands
// themselves. Back ends: the WebKitGTK window (webkit_window.h) and the development HTTP
// server (devserver.h); a Windows window would be one more.
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "quenra/commands/invoke.h"
#include "quenra/result.h"
#include "quenra/shell/app_context.h"

namespace quenra {

// Answers one command call: the command's name, the JSON text of its arguments object, and the
// limits of its waits (none unless given); and, in one lookup by the decoded name, what a back
// end may know of a command before its call runs (CommandFacts, invoke.h), given by `facts`:
// the command table's are command_facts. Without it every command may carry kMaxCommandBodyBytes,
// takes state and writes nothing.
class Dispatcher {
 public:
  using Call = std::function<CommandAnswer(std::string_view command, std::string_view args_json, const CallLimits&)>;
  using Facts = std::function<CommandFacts(std::string_view command)>;

  Dispatcher() = default;
  template <class F>
  requires std::invocable<F&, std::string_view, std::string_view, const CallLimits&> Dispatcher(
      F call, Facts facts = {})  // NOLINT(google-explicit-constructor): a callable is one
      : call_(std::move(call)), facts_(std::move(facts)) {}
  // A callable that takes no limits: its calls wait as long as they wait.
  template <class F>
  requires(std::invocable<F&, std::string_view, std::string_view> &&
           !std::invocable<F&, std::string_view, std::string_view, const CallLimits&>)
      Dispatcher(F call, Facts facts = {})  // NOLINT(google-explicit-constructor)
      : call_([call = std::move(call)](std::string_view command, std::string_view args, const CallLimits&) mutable {
          return call(command, args);
        }),
        facts_(std::move(facts)) {}

  CommandAnswer operator()(std::string_view command, std::string_view args_json, const CallLimits& limits = {}) const {
    return call_(command, args_json, limits);
  }
  CommandFacts facts(std::string_view command) const { return facts_ ? facts_(command) : CommandFacts{}; }

 private:
  Call call_;
  Facts facts_;
};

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
