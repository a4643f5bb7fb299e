#pragma once
// A few threads, made at start, run the development server's command calls from a bounded
// queue, so a call that waits in SQLite or computes for long holds no io thread. More would
// gain nothing: the command handler's one lock lets one call at a time at the database anyway.
//
// A large call (a body or an arguments parse of megabytes) runs with no other large one beside
// it, so the memory their parses take is that of one at a time. A call expected to answer a large reply is
// taken as a large one, and begins only while large replies find room; calls expected to
// answer small ones pass it: replies that clients leave unread hold up neither the threads nor
// the other calls. The pool keeps no deadline: a connection withdraws the call it no longer
// waits for.
//
// Its bound counts the calls queued or running, large ones that wait included, against the
// threads and the queue together: a call is refused only once every thread has one and the
// queue is full, however late a woken thread comes to take its call. A call stops counting once
// its work has returned, before its hand-over runs: a client that has its answer and sends its
// next call at once finds the place its last call held.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quenra::devserver {

class CallPool {
 public:
  struct Call {
    const void* owner = nullptr;  // for `withdraw`
    bool large = false;
    bool large_reply = false;  // expected to answer a large reply
    std::function<void()> work;
    // Run once `work` has returned and the call no longer counts against the bound: it gives
    // the answer to whoever waits for it. Never throws.
    std::function<void()> hand_over;
  };

  // `reply_room` tells whether a large reply would find room now.
  CallPool(std::size_t queue_bound, std::function<bool()> reply_room)
      : queue_bound_(queue_bound), reply_room_(std::move(reply_room)) {}
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;
  ~CallPool() { join(); }

  // Makes up to `threads` threads; gives how many it made.
  std::size_t start(std::size_t threads);
  // False, the call left with the caller, when every thread has a call and the queue is full,
  // or the pool is stopping. Throws
  // only when out of memory, the call then left with the caller as well.
  bool post(Call& call);
  // Whether the call of `owner` was still waiting, and is no more; else it runs or has run.
  bool withdraw(const void* owner);
  // Lets the calls under way end and drops those not yet begun.
  void join();
  // Room for large replies may have come: the calls that wait for it are looked at again.
  void reply_room_changed();

  std::size_t queued() const;

 private:
  void work();

  const std::size_t queue_bound_;
  const std::function<bool()> reply_room_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::list<Call> queue_;
  std::vector<std::thread> threads_;
  std::size_t admitted_ = 0;  // queued or running
  bool large_running_ = false;
  bool stopping_ = false;
};

}  // namespace quenra::devserver
