#include "body_admission.h"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>

namespace quenra::devserver {

namespace asio = boost::asio;

void BodyAdmission::begin(std::size_t limit, bool small) {
  end();
  limit_ = limit;
  small_ = small;
}

void BodyAdmission::make_room(std::size_t bytes, Clock::time_point due, Done done) {
  const std::size_t room = hold_.bytes();
  bytes = std::min(bytes, limit_);
  if (bytes <= room) {
    asio::post(timer_.get_executor(), [done = std::move(done)] { done(true); });
    return;
  }
  const std::size_t wanted = std::min(limit_, std::max(2 * room, bytes));
  auto now = budget_.take_or_wait(wanted - room, small_, this, [weak = weak_from_this()](MemoryBudget::Hold more) {
    if (auto self = weak.lock()) {
      self->grant_memory_.post(self->timer_.get_executor(),
                               [self, more = std::move(more)]() mutable { self->granted(std::move(more)); });
    }
  });
  if (now) {
    hold_.absorb(std::move(*now));
    asio::post(timer_.get_executor(), [done = std::move(done)] { done(true); });
    return;
  }
  wait_ = Wait::waiting;
  const unsigned turn = ++turn_;
  timer_.expires_at(due);
  timer_.async_wait(
      [self = shared_from_this(), turn, done = std::move(done)](const boost::system::error_code& ec) mutable {
        if (self->turn_ != turn) return;  // ended, and perhaps another wait begun since
        if (self->wait_ == Wait::granted) {
          self->wait_ = Wait::none;
          return done(true);
        }
        if (ec) return;
        if (self->budget_.withdraw(self.get())) {
          self->wait_ = Wait::none;
          return done(false);
        }
        // The room came at the last moment and is on its way: it ends this wait.
        self->timer_.expires_at(Clock::time_point::max());
        self->timer_.async_wait([self, turn, done = std::move(done)](const boost::system::error_code&) {
          if (self->turn_ != turn || self->wait_ != Wait::granted) return;
          self->wait_ = Wait::none;
          done(true);
        });
      });
}

void BodyAdmission::granted(MemoryBudget::Hold more) {
  if (wait_ != Wait::waiting) return;  // ended: the room goes back with `more`
  budget_.withdraw(this);              // the wait of a body before this one, if its grant ended this one
  hold_.absorb(std::move(more));
  wait_ = Wait::granted;
  timer_.cancel();
}

void BodyAdmission::end() {
  if (wait_ != Wait::none) {
    budget_.withdraw(this);
    ++turn_;
    wait_ = Wait::none;
    timer_.cancel();
  }
  hold_.release();
}

}  // namespace quenra::devserver
