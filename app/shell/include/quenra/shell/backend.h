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

// What a back end may ask of the commands beside running one, each by the decoded command name
// or the arguments' text: the largest body a call may carry, whether the command takes no state
// (its call waits for nothing and may be answered at once), a bound of what parsing the
// arguments holds, and whether the command writes (its success is committed, so its answer is
// delivered or the connection closed, never refused; invoke.h). The command table answers them
// (command_facts()); a fact left unset answers kMaxCommandBodyBytes, false, 0 and false.
struct CommandFacts {
  std::function<std::size_t(std::string_view command)> body_bound;
  std::function<bool(std::string_view command)> stateless;
  std::function<std::size_t(std::string_view args_json)> parse_cost;
  std::function<bool(std::string_view command)> writes;
};

// The command table's facts.
CommandFacts command_facts();

// Answers one command call: the command's name, the JSON text of its arguments object, and the
// limits of its waits (none unless given); and the facts of its commands.
class Dispatcher {
 public:
  using Call = std::function<CommandAnswer(std::string_view command, std::string_view args_json, const CallLimits&)>;

  Dispatcher() = default;
  template <class F>
  requires std::invocable<F&, std::string_view, std::string_view, const CallLimits&> Dispatcher(
      F call, CommandFacts facts = {})  // NOLINT(google-explicit-constructor): a callable is one
      : call_(std::move(call)), facts_(std::move(facts)) {}
  // A callable that takes no limits: its calls wait as long as they wait.
  template <class F>
  requires(std::invocable<F&, std::string_view, std::string_view> &&
           !std::invocable<F&, std::string_view, std::string_view, const CallLimits&>)
      Dispatcher(F call, CommandFacts facts = {})  // NOLINT(google-explicit-constructor)
      : call_([call = std::move(call)](std::string_view command, std::string_view args, const CallLimits&) mutable {
          return call(command, args);
        }),
        facts_(std::move(facts)) {}

  CommandAnswer operator()(std::string_view command, std::string_view args_json, const CallLimits& limits = {}) const {
    return call_(command, args_json, limits);
  }
  std::size_t body_bound(std::string_view command) const {
    return facts_.body_bound ? facts_.body_bound(command) : kMaxCommandBodyBytes;
  }
  bool stateless(std::string_view command) const { return facts_.stateless && facts_.stateless(command); }
  std::size_t parse_cost(std::string_view args_json) const {
    return facts_.parse_cost ? facts_.parse_cost(args_json) : 0;
  }
  bool writes(std::string_view command) const { return facts_.writes && facts_.writes(command); }

 private:
  Call call_;
  CommandFacts facts_;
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
