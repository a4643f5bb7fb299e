#pragma once
// Start-up: the builder with its setup hook and command handler, the configuration built on
// its own thread, the back end and its event loop; and the setup hook that opens the database
// in the per-user data directory once the loop is ready.
#include <memory>
#include <string>

#include "quenra/commands/db_state.h"
#include "quenra/result.h"
#include "quenra/shell/app_context.h"
#include "quenra/shell/backend.h"

namespace quenra {

// The shell's managed state: one slot, filled by the setup hook, kept until the process ends.
struct ManagedState {
  std::unique_ptr<DbState> db;
};

struct StartupFailure {
  std::string step;   // "resolve app data dir", "create app data dir" or "open database"
  std::string error;  // the description of the error
};

// The setup hook's steps without their ending: resolve the data directory, create it with its
// parents, open "quenra.sqlite" there.
Result<std::unique_ptr<DbState>, StartupFailure> open_app_state(const AppContext& context);

// The setup hook: on success the connection goes into `state`; on failure it writes
// "<step>: <error>" to standard error and ends the process with status 101.
void setup_app(const AppContext& context, ManagedState& state);

// The program: builds the configuration (with the embedded assets) on a thread with an 8 MiB
// stack, makes the back end with `make_backend`, runs its loop with `setup_app` as ready hook
// and `invoke_handler` as the one command handler, and ends the process with the loop's status.
[[noreturn]] void run_app(const BackendFactory& make_backend);

}  // namespace quenra
