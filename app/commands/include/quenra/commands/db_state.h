#pragma once
// The program's one piece of shared state: the open database connection behind its lock.
// invoke_handler locks `mutex` for the whole run of every command body that takes the state
// (all but identity_calibration), so the connection (opened without SQLite's own mutex) is
// never shared. The bodies themselves take no lock: whoever calls one directly must hold it.
// The lock is timed, so a call can give up waiting for it at its deadline.
#include <mutex>

#include <SQLiteCpp/Database.h>

namespace quenra {

struct DbState {
  std::timed_mutex mutex;
  SQLite::Database db;
};

}  // namespace quenra
