/*
 * Counts held bytes in two shares, bodies and replies, each as a total and as what large takers
 * hold, all under one mutex. Takers get a Hold whose release calls give. Body takers that find no
 * room queue in waiting_ with a callback that give later calls. Large reply takers block in
 * take_reply on a condition variable, in arrival order, until there is room, their deadline
 * passes, or stop_waits is called.
 */
#include "memory_budget.h"

#include <algorithm>

namespace quenra::devserver {

// Clearing the pointer makes a second release, or the destructor after one, give nothing back.
void MemoryBudget::Hold::release() noexcept {
  if (budget_ != nullptr) budget_->give(bytes_, part_);
  budget_ = nullptr;
  bytes_ = 0;
}

void MemoryBudget::Hold::shrink_to(std::size_t bytes) noexcept {
  if (budget_ == nullptr || bytes >= bytes_) return;
  budget_->give(bytes_ - bytes, part_);
  bytes_ = bytes;
}

void MemoryBudget::Hold::absorb(Hold&& more) noexcept {
  // An empty `more` adds nothing. Into an empty hold it moves whole, part included; otherwise only
  // its bytes move, under this hold's part.
  if (more.budget_ == nullptr) return;
  if (budget_ == nullptr) {
    *this = std::move(more);
    return;
  }
  bytes_ += std::exchange(more.bytes_, 0);
  more.budget_ = nullptr;
}

void MemoryBudget::count(Part part, std::size_t bytes) {
  Held& held = held_of(part);
  held.all += bytes;
  // Small takers add only to `all`, so they never use up the share that bounds large ones.
  if (part == Part::body || part == Part::reply) held.large += bytes;
}

std::optional<MemoryBudget::Hold> MemoryBudget::take_or_wait(std::size_t bytes, bool small, const void* waiter,
                                                             Granted granted) {
  std::lock_guard lock(mutex_);
  const bool large_waiting = std::any_of(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return !w.small; });
  // For example, with capacity 100, reserve 20, large 70 and all 85, 15 more bytes fit a small
  // taker (all reaches 100) but not a large one (large would reach 85, above 80).
  if ((small || !large_waiting) && fits(bodies_, bounds_.bodies, bounds_.body_reserve, bytes, small)) {
    const Part part = small ? Part::small_body : Part::body;
    count(part, bytes);
    return Hold(this, bytes, part);
  }
  waiting_.push_back({waiter, bytes, small, std::move(granted)});
  return std::nullopt;
}

bool MemoryBudget::withdraw(const void* waiter) {
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(waiting_.begin(), waiting_.end(), [waiter](const Waiting& w) { return w.waiter == waiter; });
  if (it == waiting_.end()) return false;
  waiting_.erase(it);
  return true;
}

std::optional<MemoryBudget::Hold> MemoryBudget::try_take(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!fits(bodies_, bounds_.bodies, bounds_.body_reserve, bytes, false)) return std::nullopt;
  count(Part::body, bytes);
  return Hold(this, bytes, Part::body);
}

std::optional<MemoryBudget::Hold> MemoryBudget::try_take_reply(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  const bool small = bytes <= bounds_.small_reply;
  if (!reply_fits(bytes, small)) return std::nullopt;
  const Part part = small ? Part::small_reply : Part::reply;
  count(part, bytes);
  return Hold(this, bytes, part);
}

std::optional<MemoryBudget::Hold> MemoryBudget::take_reply(std::size_t bytes,
                                                           std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  const bool small = bytes <= bounds_.small_reply;
  const Part part = small ? Part::small_reply : Part::reply;
  if (small || large_replies_waiting_.empty()) {
    if (reply_fits(bytes, small)) {
      count(part, bytes);
      return Hold(this, bytes, part);
    }
  }
  // A small one finds room in the reserve or none; a large one waits behind those before it.
  if (small) return std::nullopt;
  // This local's address is the waiter's ticket in the queue while the call waits.
  const int me = 0;
  large_replies_waiting_.push_back(&me);
  const bool fit = reply_room_.wait_until(
      lock, until, [&] { return stopped_ || (large_replies_waiting_.front() == &me && reply_fits(bytes, false)); });
  large_replies_waiting_.remove(&me);
  // Won, timed out or stopped, it leaves the queue, so the new front must re-check the predicate.
  reply_room_.notify_all();  // the next one may be first now
  if (!fit || stopped_) return std::nullopt;
  count(part, bytes);
  return Hold(this, bytes, part);
}

void MemoryBudget::stop_waits() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  reply_room_.notify_all();
}

bool MemoryBudget::room_for_large_reply() const {
  std::lock_guard lock(mutex_);
  // Same test as reply_fits for a large taker of zero bytes.
  return (replies_.large < bounds_.replies - bounds_.reply_reserve && replies_.all < bounds_.replies) ||
         replies_.large == 0;
}

std::size_t MemoryBudget::bodies_held() const {
  std::lock_guard lock(mutex_);
  return bodies_.all;
}

std::size_t MemoryBudget::replies_held() const {
  std::lock_guard lock(mutex_);
  return replies_.all;
}

void MemoryBudget::give(std::size_t bytes, Part part) noexcept {
  std::unique_lock lock(mutex_);
  Held& held = held_of(part);
  held.all -= bytes;
  if (part == Part::body || part == Part::reply) held.large -= bytes;
  // Reply room has no queued callbacks. The lock drops before the wake-up and the hook, so the
  // hook may call back in.
  if (part == Part::reply || part == Part::small_reply) {
    lock.unlock();
    reply_room_.notify_all();
    if (reply_room_hook_) reply_room_hook_();
    return;
  }
  // The waiters that fit now, in order: a large one that does not fit keeps the large ones
  // behind it waiting, while small ones still pass.
  for (;;) {
    bool large_ahead = false;
    auto next = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      // For example, with waiters [large 50, small 5, large 10] and room for 10, the small one is
      // granted, and the large 10 stays behind the large 50.
      if (!it->small && large_ahead) continue;
      if (fits(bodies_, bounds_.bodies, bounds_.body_reserve, it->bytes, it->small)) {
        next = it;
        break;
      }
      if (!it->small) large_ahead = true;
    }
    if (next == waiting_.end()) return;
    Waiting first = std::move(*next);
    waiting_.erase(next);
    const Part granted_part = first.small ? Part::small_body : Part::body;
    count(granted_part, first.bytes);
    // Counted first, so no one else takes the bytes. The callback then runs unlocked, and the scan
    // restarts because the list may have changed.
    lock.unlock();
    try {
      first.granted(Hold(this, first.bytes, granted_part));
    } catch (...) {
      // Out of memory: the hold went back as it unwound, and the waiter's deadline ends it.
    }
    lock.lock();
  }
}

}  // namespace quenra::devserver
