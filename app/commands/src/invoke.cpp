#include "quenra/commands/invoke.h"

#include <array>

namespace quenra {
namespace {

constexpr std::array<std::string_view, 20> kCommands{
    "seed_defaults",      "list_vehicles",   "get_vehicle",        "save_vehicle",
    "delete_vehicle",     "list_pistons",    "save_piston",        "save_shock",
    "get_shock",          "compute_target",  "predict",            "shim_options",
    "suggest",            "import_run_and_correct", "list_runs",   "list_inventory",
    "save_inventory_row", "export_calibration", "import_calibration", "identity_calibration",
};

}  // namespace

CommandAnswer invoke_handler(DbState* state, std::string_view command, std::string_view /*args_json*/) {
  bool known = false;
  for (auto name : kCommands) known = known || name == command;
  if (!known) return {false, "Command " + std::string(command) + " not found"};
  if (state == nullptr && command != "identity_calibration") {
    return {false, "invalid args `state` for command `" + std::string(command) +
                       "`: the database is not open yet"};
  }
  return {false, "command " + std::string(command) + " is not available yet"};
}

}  // namespace quenra
