#include "quenra/commands/args.h"

#include "quenra/json/codec.h"

namespace quenra {
namespace {

const JsonValue* find_arg(const JsonValue& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

// Every kind is read by the value reader of its type, which also gives the invalid-type
// message naming the kind found and the expected form ("a string", "f64", "struct Vehicle", ...).
template <class T>
Result<T> decode_arg(const JsonValue& args, std::string_view command, std::string_view key) {
  const JsonValue* value = find_arg(args, key);
  if (value == nullptr) return Err{invalid_args_text(command, key, missing_key_text(command, key))};
  auto decoded = json::from_value<T>(*value);
  if (!decoded) return Err{invalid_args_text(command, key, decoded.error().to_string())};
  return std::move(decoded).value();
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += message;
  return text;
}

Result<std::string> decode_text_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<std::string>(a, c, k);
}
Result<double> decode_number_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<double>(a, c, k);
}
Result<Corner> decode_corner_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<Corner>(a, c, k);
}
Result<Vehicle> decode_vehicle_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<Vehicle>(a, c, k);
}
Result<ShockSetup> decode_shock_setup_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<ShockSetup>(a, c, k);
}
Result<StackSetup> decode_stack_setup_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<StackSetup>(a, c, k);
}
Result<Piston> decode_piston_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<Piston>(a, c, k);
}
Result<DynoRun> decode_dyno_run_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<DynoRun>(a, c, k);
}
Result<InventoryRow> decode_inventory_row_arg(const JsonValue& a, std::string_view c, std::string_view k) {
  return decode_arg<InventoryRow>(a, c, k);
}
Result<CalibrationBackup> decode_calibration_backup_arg(const JsonValue& a, std::string_view c,
                                                        std::string_view k) {
  return decode_arg<CalibrationBackup>(a, c, k);
}

Result<std::optional<TargetConfig>> decode_target_config_arg(const JsonValue& a, std::string_view c,
                                                             std::string_view k) {
  const JsonValue* value = find_arg(a, k);
  if (value == nullptr || value->is_null()) return std::optional<TargetConfig>{};
  auto decoded = json::from_value<TargetConfig>(*value);
  if (!decoded) return Err{invalid_args_text(c, k, decoded.error().to_string())};
  return std::optional<TargetConfig>{std::move(decoded).value()};
}

}  // namespace quenra
