#include "quenra/db/busy_wait.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <thread>

#include <sqlite3.h>

namespace quenra {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Short sleeps first, as SQLite's own busy wait does, then slices short enough that a stop is
// seen within moments.
constexpr std::array<int, 7> kDelaysMs{1, 2, 5, 10, 15, 20, 25};

std::atomic<std::uint64_t> g_waits_begun{0};

milliseconds delay_of(int count) {
  const std::size_t i = std::min(static_cast<std::size_t>(count), kDelaysMs.size() - 1);
  return milliseconds(kDelaysMs[i]);
}

}  // namespace

std::uint64_t busy_waits_begun() { return g_waits_begun.load(); }

BusyWaitLimits::BusyWaitLimits(SQLite::Database& db, Clock::time_point deadline, const std::atomic<bool>* stop)
    : handle_(db.getHandle()), deadline_(deadline), stop_(stop) {
  sqlite3_busy_handler(handle_, &BusyWaitLimits::on_busy, this);
}

BusyWaitLimits::~BusyWaitLimits() { sqlite3_busy_timeout(handle_, kBusyTimeoutMs); }

int BusyWaitLimits::on_busy(void* self_ptr, int count) {
  auto& self = *static_cast<BusyWaitLimits*>(self_ptr);
  const Clock::time_point now = Clock::now();
  if (count == 0) {  // a new wait of one statement
    self.wait_start_ = now;
    g_waits_begun.fetch_add(1);
  }
  const auto give_up = [&](Cut why) {
    if (self.cut_ == Cut::none) self.cut_ = why;
    return 0;
  };
  if (self.stop_ != nullptr && self.stop_->load()) return give_up(Cut::stop);
  if (now >= self.deadline_) return give_up(Cut::deadline);
  const Clock::duration left = milliseconds(kBusyTimeoutMs) - (now - self.wait_start_);
  if (left <= Clock::duration::zero()) return 0;  // the plain timeout: the database's own error
  Clock::duration slice = std::min<Clock::duration>(delay_of(count), left);
  slice = std::min<Clock::duration>(slice, self.deadline_ - now);
  std::this_thread::sleep_for(slice);
  return 1;
}

}  // namespace quenra
