#pragma once
// The room one request body takes in the server's budget (memory_budget.h) while it is read: a
// hold that grows with the bytes that have come, never ahead of them and never past the body's
// limit, and the wait for more room when the budget has none, up to a deadline. It lives on
// the io thread: every call and every answer is made there.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>

#include "handler_memory.h"
#include "memory_budget.h"

namespace quenra::devserver {

class BodyAdmission : public std::enable_shared_from_this<BodyAdmission> {
 public:
  using Clock = std::chrono::steady_clock;
  // Told whether the room asked for is held (true), or did not come by the deadline (false).
  using Done = std::function<void(bool)>;

  using Executor = boost::asio::io_context::executor_type;

  BodyAdmission(MemoryBudget& budget, const Executor& io) : budget_(budget), timer_(io) {}
  BodyAdmission(const BodyAdmission&) = delete;
  BodyAdmission& operator=(const BodyAdmission&) = delete;
  ~BodyAdmission() { budget_.withdraw(this); }

  // A new body: at most `limit` bytes; a small one may take the budget's reserve.
  void begin(std::size_t limit, bool small);
  // The room held now.
  std::size_t held() const { return hold_.bytes(); }
  // Room for `bytes` in all (up to the limit): `done` is posted to the io thread once it is held,
  // with true, or at `due` with false if the budget had none by then (the room is then as it
  // was). A step takes twice the room held when that is more than asked, so a body that comes
  // fast takes few steps. Throws only when out of memory, before it waits.
  void make_room(std::size_t bytes, Clock::time_point due, Done done);
  // Gives back the room beyond `bytes`.
  void shrink_to(std::size_t bytes) { hold_.shrink_to(bytes); }
  // The room held, handed over with the body it was taken for.
  MemoryBudget::Hold take() { return std::move(hold_); }
  // The body is done with, or its connection ends: a wait is withdrawn (its `done` never
  // called) and the room goes back.
  void end();

 private:
  enum class Wait : std::uint8_t { none, waiting, granted };
  void granted(MemoryBudget::Hold more);

  MemoryBudget& budget_;
  boost::asio::basic_waitable_timer<Clock, boost::asio::wait_traits<Clock>, Executor> timer_;
  // The grant comes on whichever thread gave the room back.
  HandlerMemory grant_memory_;
  MemoryBudget::Hold hold_;
  std::size_t limit_ = 0;
  bool small_ = false;
  Wait wait_ = Wait::none;
  unsigned turn_ = 0;  // of the wait under way, for the timer's handlers
};

}  // namespace quenra::devserver
