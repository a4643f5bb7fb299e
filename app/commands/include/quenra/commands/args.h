#pragma once
// Decoders of the command arguments, one per argument kind. Each takes the call's arguments
// (the parsed JSON value), the command name and the argument key, and gives the value or the
// whole error text of the call:
//   "invalid args `<key>` for command `<command>`: <reader's message>"
// An absent key, or arguments that are not an object, give the reader's message
//   "command <command> missing required key <key>".
#include <optional>
#include <string>
#include <string_view>

#include "quenra/json/describe.h"
#include "quenra/records/all.h"
#include "quenra/result.h"

namespace quenra {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);

Result<std::string> decode_text_arg(const JsonValue& args, std::string_view command, std::string_view key);
Result<double> decode_number_arg(const JsonValue& args, std::string_view command, std::string_view key);
Result<Corner> decode_corner_arg(const JsonValue& args, std::string_view command, std::string_view key);
Result<Vehicle> decode_vehicle_arg(const JsonValue& args, std::string_view command, std::string_view key);
Result<ShockSetup> decode_shock_setup_arg(const JsonValue& args, std::string_view command,
                                          std::string_view key);
Result<StackSetup> decode_stack_setup_arg(const JsonValue& args, std::string_view command,
                                          std::string_view key);
Result<Piston> decode_piston_arg(const JsonValue& args, std::string_view command, std::string_view key);
Result<DynoRun> decode_dyno_run_arg(const JsonValue& args, std::string_view command, std::string_view key);
Result<InventoryRow> decode_inventory_row_arg(const JsonValue& args, std::string_view command,
                                              std::string_view key);
Result<CalibrationBackup> decode_calibration_backup_arg(const JsonValue& args, std::string_view command,
                                                        std::string_view key);
// The one optional argument: absent or null gives none.
Result<std::optional<TargetConfig>> decode_target_config_arg(const JsonValue& args, std::string_view command,
                                                             std::string_view key);

}  // namespace quenra
