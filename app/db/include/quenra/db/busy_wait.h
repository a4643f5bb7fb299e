#pragma once
// How long a statement waits for a lock that another connection holds. The connection's plain
// busy wait (open_database) lasts kBusyTimeoutMs per statement; while a BusyWaitLimits lives it
// also ends at once when the caller's deadline has passed or its stop flag is set, so a call
// never waits past what it was given and a stopping program is not held by another process.
#include <atomic>
#include <chrono>
#include <cstdint>

#include <SQLiteCpp/Database.h>

struct sqlite3;

namespace quenra {

// The longest one statement waits for a lock held elsewhere.
inline constexpr int kBusyTimeoutMs = 5000;

// How many waits for a lock held elsewhere have begun under a BusyWaitLimits in this process:
// one for each statement that found the lock taken. A figure for the load script, and the
// event a test waits for to know a call is waiting.
std::uint64_t busy_waits_begun();

class BusyWaitLimits {
 public:
  // Why a wait ended before its statement's timeout.
  enum class Cut { none, deadline, stop };

  // Installs the limited wait on `db`; the plain busy timeout comes back when this ends. A null
  // `stop` is never set. Only one may live on a connection at a time.
  BusyWaitLimits(SQLite::Database& db, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop);
  ~BusyWaitLimits();
  BusyWaitLimits(const BusyWaitLimits&) = delete;
  BusyWaitLimits& operator=(const BusyWaitLimits&) = delete;

  // The first cut, if a wait was cut: the statement then failed with SQLITE_BUSY.
  Cut cut() const { return cut_; }

 private:
  static int on_busy(void* self, int count);

  sqlite3* handle_;
  std::chrono::steady_clock::time_point deadline_;
  const std::atomic<bool>* stop_;
  std::chrono::steady_clock::time_point wait_start_{};
  Cut cut_ = Cut::none;
};

}  // namespace quenra
