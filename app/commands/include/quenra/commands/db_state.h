#pragma once
// The program's one piece of shared state: the open database connection behind its lock.
// Every command but identity_calibration locks `mutex` before its first step and holds it
// until it returns, so the connection (opened without SQLite's own mutex) is never shared.
#include <mutex>

#include <SQLiteCpp/Database.h>

namespace quenra {

struct DbState {
  std::mutex mutex;
  SQLite::Database db;
};

}  // namespace quenra
