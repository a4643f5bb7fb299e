#pragma once
// The real command handler behind a development server on a free port, for the binaries whose
// heap can be told to fail (quenra/testing/counting_heap.h): either the io thread or the threads
// that run the calls are marked for the heap's faults.
#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "quenra/commands/invoke.h"
#include "quenra/devserver/devserver.h"
#include "quenra/shell/app_context.h"
#include "quenra/testing/counting_heap.h"

namespace quenra::testing {

enum class Faulted { io_thread, call_thread };

class FaultedServer {
 public:
  // Serves `state` with `assets`; the marked threads are marked once the server has started
  // (its call threads made), and the caller goes on from then. A call thread is marked as it
  // runs its first call. Answers the error of a server that could not be made.
  std::string start(DbState* state, AssetTable assets, Faulted faulted) {
    context_ = build_context(std::move(assets));
    const bool mark_calls = faulted == Faulted::call_thread;
    Dispatcher dispatcher(
        [this, state, mark_calls](std::string_view command, std::string_view args, const CallLimits& limits) {
          if (mark_calls) mark_thread_for_faults();
          CommandAnswer answer = invoke_handler(state, command, args, limits);
          failures_at_last_answer_ = marked_failures();
          answered_.fetch_add(1);
          return answer;
        },
        command_facts);
    auto made = devserver::make_devserver(context_, std::move(dispatcher), 0);
    if (!made.ok()) return made.error();
    port_ = (*made)->port();
    server_ = std::move(*made);
    std::promise<void> ready;
    loop_ = std::thread([&ready, this, mark_calls] {
      server_->run([&] {
        if (!mark_calls) mark_thread_for_faults();
        ready.set_value();
      });
    });
    ready.get_future().wait();
    return {};
  }
  // Nothing fails any more; the server stops and its loop is joined.
  ~FaultedServer() {
    lift_marked_faults();
    if (server_) server_->request_quit();
    if (loop_.joinable()) loop_.join();
  }

  int port() const { return port_; }
  // The calls the handler has answered, and the failures on marked threads by the time it answered
  // the last: a failure the io thread met after that was in writing the reply.
  std::size_t answered() const { return answered_.load(); }
  std::size_t failures_at_last_answer() const { return failures_at_last_answer_.load(); }

 private:
  AppContext context_;
  std::unique_ptr<devserver::DevServer> server_;
  std::thread loop_;
  int port_ = 0;
  std::atomic<std::size_t> answered_{0};
  std::atomic<std::size_t> failures_at_last_answer_{0};
};

}  // namespace quenra::testing
