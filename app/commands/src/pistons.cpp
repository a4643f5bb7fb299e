#include "quenra/commands/pistons.h"

#include "common.h"
#include "quenra/db/database.h"

namespace quenra::commands {

Result<std::vector<Piston>> list_pistons(DbState& state) {
  std::lock_guard lock(state.mutex);
  return quenra::list_pistons(state.db);
}

Result<Nothing> save_piston(DbState& state, const Piston& piston) {
  std::lock_guard lock(state.mutex);
  return store_piston(state.db, piston);
}

}  // namespace quenra::commands
