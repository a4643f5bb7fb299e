#pragma once
// What a test's heap fails: it numbers the blocks asked for, and those whose number falls in a
// window [from, until) fail. Atomics only, so a heap's allocation path may ask it on any thread
// without allocating.
#include <atomic>
#include <cstddef>
#include <limits>

namespace quenra::testing {

class FaultWindow {
 public:
  // As a count: every block from the first one on, until lifted.
  static constexpr std::size_t kEvery = std::numeric_limits<std::size_t>::max();

  // Numbers one more block; whether it fails.
  bool next_fails() {
    const std::size_t nth = count_.fetch_add(1) + 1;
    if (nth < from_.load() || nth >= until_.load()) return false;
    failures_.fetch_add(1);
    return true;
  }
  // From the `nth` block asked for from now on (counted from 1), `count` of them fail; the
  // window before is gone.
  void fail(std::size_t nth, std::size_t count) {
    lift();
    const std::size_t from = count_.load() + nth;
    until_ = count == kEvery ? kEvery : from + count;
    from_ = from;
  }
  void lift() {
    from_ = kEvery;
    until_ = kEvery;
  }
  // The blocks numbered so far, and how many of them failed.
  std::size_t count() const { return count_.load(); }
  std::size_t failures() const { return failures_.load(); }

 private:
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> failures_{0};
  std::atomic<std::size_t> from_{kEvery};
  std::atomic<std::size_t> until_{kEvery};
};

}  // namespace quenra::testing
