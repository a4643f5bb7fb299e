#include "call_pool.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <pthread.h>

namespace quenra::devserver {

std::size_t CallPool::start(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      break;  // as many as could be made
    }
  }
  return threads_.size();
}

bool CallPool::post(Call& call) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || threads_.empty() || admitted_ >= threads_.size() + queue_bound_) return false;
    std::list<Call> one;
    one.push_back(std::move(call));  // may throw; `call` is then as it was
    queue_.splice(queue_.end(), one);
    ++admitted_;
  }
  ready_.notify_one();  // any thread may take it; one that cannot yet is woken when it can
  return true;
}

bool CallPool::withdraw(const void* owner) {
  std::list<Call> withdrawn;  // destroyed on no lock
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(queue_.begin(), queue_.end(), [owner](const Call& c) { return c.owner == owner; });
  if (it == queue_.end()) return false;
  withdrawn.splice(withdrawn.end(), queue_, it);
  --admitted_;
  return true;
}

void CallPool::join() {
  std::list<Call> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    admitted_ -= queue_.size();
    dropped.swap(queue_);
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void CallPool::reply_room_changed() {
  {
    // Looked at on the lock, so that a thread between its look at the queue and its wait sees
    // the change; only the calls that wait for reply room care.
    std::lock_guard lock(mutex_);
    if (std::none_of(queue_.begin(), queue_.end(), [](const Call& c) { return c.large_reply; })) return;
  }
  ready_.notify_all();
}

std::size_t CallPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void CallPool::work() {
  pthread_setname_np(pthread_self(), "quenra-call");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    // The first that may run and is expected to answer a small reply; then the first expected
    // to answer a large one, while there is room for it. A large call, or one expected to
    // answer a large reply, runs while no other such runs, so the other threads are there for
    // the rest.
    const auto may_run = [this](const Call& c) { return !(c.large || c.large_reply) || !large_running_; };
    auto next = std::find_if(queue_.begin(), queue_.end(), [&](const Call& c) { return !c.large_reply && may_run(c); });
    if (next == queue_.end() &&
        std::any_of(queue_.begin(), queue_.end(), [&](const Call& c) { return c.large_reply && may_run(c); })) {
      // Asked on the lock: the budget's own lock is never held while it calls back.
      if (!reply_room_ || reply_room_()) {
        next = std::find_if(queue_.begin(), queue_.end(), [&](const Call& c) { return c.large_reply && may_run(c); });
      }
    }
    if (next == queue_.end()) {
      ready_.wait(lock);
      continue;
    }
    std::list<Call> taken;
    taken.splice(taken.end(), queue_, next);
    const bool large = taken.front().large || taken.front().large_reply;
    if (large) large_running_ = true;
    lock.unlock();
    try {
      taken.front().work();
    } catch (...) {
      // The work answers its own failures; nothing it throws may end the thread.
    }
    lock.lock();
    --admitted_;
    if (large) large_running_ = false;
    lock.unlock();
    if (large) ready_.notify_all();
    // The place is free before the answer is handed over, so a call that follows the answer
    // at once finds it.
    if (taken.front().hand_over) taken.front().hand_over();
    taken.clear();
    lock.lock();
  }
}

}  // namespace quenra::devserver
