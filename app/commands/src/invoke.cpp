#include "quenra/commands/invoke.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quenra/commands/args.h"
#include "quenra/commands/dyno_import.h"
#include "quenra/commands/history.h"
#include "quenra/commands/inventory.h"
#include "quenra/commands/physics.h"
#include "quenra/commands/pistons.h"
#include "quenra/commands/vehicles.h"
#include "quenra/json/codec.h"

namespace quenra {
namespace {

// ---- result forms -------------------------------------------------------------------------

template <class T>
std::string answer_text(const T& record) {
  return json::to_text(record);
}
std::string answer_text(const std::monostate&) { return "null"; }
std::string answer_text(std::uint64_t count) { return std::to_string(count); }
template <class T>
std::string answer_text(const std::optional<T>& record) {
  return record ? answer_text(*record) : std::string("null");
}
template <class T>
std::string answer_text(const std::vector<T>& records) {
  std::string text = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) text += ',';
    text += answer_text(records[i]);
  }
  text += ']';
  return text;
}

// ---- decoding the arguments in table order, then running the body ---------------------------

template <class T>
using Decoder = Result<T> (*)(const JsonValue&, std::string_view, std::string_view);

template <class T>
struct Arg {
  std::string_view key;
  Decoder<T> decode;
};

template <class T>
Arg<T> arg(std::string_view key, Decoder<T> decode) {
  return {key, decode};
}

// Decodes each argument in order; the first failure is the answer and the body does not run.
template <class Body, class... T>
Result<std::string> decode_and_run(const JsonValue& args, std::string_view command, Body body,
                                   Arg<T>... wanted) {
  std::tuple<std::optional<T>...> values;
  std::string error;
  const auto wanted_list = std::make_tuple(wanted...);
  const bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      const auto& one = std::get<I>(wanted_list);
      auto value = one.decode(args, command, one.key);
      if (!value) {
        error = value.error();
        return false;
      }
      std::get<I>(values).emplace(std::move(value).value());
      return true;
    }() && ...);
  }(std::index_sequence_for<T...>{});
  if (!decoded) return Err{std::move(error)};
  auto result = std::apply([&](auto&... value) { return body(std::move(*value)...); }, values);
  if (!result) return Err{result.error()};
  return answer_text(*result);
}

// ---- the command table ----------------------------------------------------------------------

using Runner = Result<std::string> (*)(DbState& state, const JsonValue& args, std::string_view command);

struct CommandEntry {
  std::string_view name;
  bool reads_args;  // commands without arguments run whatever the arguments are
  Runner run;
};

namespace c = commands;

const std::array<CommandEntry, 19> kCommands{{
    {"seed_defaults", false,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(a, n, [&] { return c::seed_defaults(s); });
     }},
    {"list_vehicles", false,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(a, n, [&] { return c::list_vehicles(s); });
     }},
    {"get_vehicle", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](std::string id) { return c::get_vehicle(s, id); }, arg("id", decode_arg<std::string>));
     }},
    {"save_vehicle", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](Vehicle v) { return c::save_vehicle(s, v); }, arg("vehicle", decode_arg<Vehicle>));
     }},
    {"delete_vehicle", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](std::string id) { return c::delete_vehicle(s, id); }, arg("id", decode_arg<std::string>));
     }},
    {"list_pistons", false,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(a, n, [&] { return c::list_pistons(s); });
     }},
    {"save_piston", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](Piston p) { return c::save_piston(s, p); }, arg("piston", decode_arg<Piston>));
     }},
    {"save_shock", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n,
           [&](std::string vehicle_id, Corner corner, ShockSetup shock) {
             return c::save_shock(s, vehicle_id, corner, shock);
           },
           arg("vehicleId", decode_arg<std::string>), arg("corner", decode_arg<Corner>),
           arg("shock", decode_arg<ShockSetup>));
     }},
    {"get_shock", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](std::string vehicle_id, Corner corner) { return c::get_shock(s, vehicle_id, corner); },
           arg("vehicleId", decode_arg<std::string>), arg("corner", decode_arg<Corner>));
     }},
    {"compute_target", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n,
           [&](std::string vehicle_id, Corner corner, std::optional<TargetConfig> config) {
             return c::compute_target(s, vehicle_id, corner, config);
           },
           arg("vehicleId", decode_arg<std::string>), arg("corner", decode_arg<Corner>),
           arg("config", decode_target_config_arg));
     }},
    {"predict", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n,
           [&](ShockSetup shock, std::string piston_id, StackSetup stack) {
             return c::predict(s, shock, piston_id, stack);
           },
           arg("shock", decode_arg<ShockSetup>), arg("pistonId", decode_arg<std::string>),
           arg("stack", decode_arg<StackSetup>));
     }},
    {"shim_options", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](std::string piston_id) { return c::shim_options(s, piston_id); },
           arg("pistonId", decode_arg<std::string>));
     }},
    {"suggest", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n,
           [&](std::string vehicle_id, Corner corner, double gas_psi, std::optional<TargetConfig> config) {
             return c::suggest(s, vehicle_id, corner, gas_psi, config);
           },
           arg("vehicleId", decode_arg<std::string>), arg("corner", decode_arg<Corner>),
           arg("gasPsi", decode_arg<double>), arg("config", decode_target_config_arg));
     }},
    {"import_run_and_correct", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n,
           [&](DynoRun run, double gas_psi, StackSetup stack, std::optional<TargetConfig> config) {
             return c::import_run_and_correct(s, run, gas_psi, stack, config);
           },
           arg("run", decode_arg<DynoRun>), arg("gasPsi", decode_arg<double>),
           arg("stack", decode_arg<StackSetup>), arg("config", decode_target_config_arg));
     }},
    {"list_runs", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](std::string vehicle_id) { return c::list_runs(s, vehicle_id); },
           arg("vehicleId", decode_arg<std::string>));
     }},
    {"list_inventory", false,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(a, n, [&] { return c::list_inventory(s); });
     }},
    {"save_inventory_row", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](InventoryRow row) { return c::save_inventory_row(s, row); },
           arg("row", decode_arg<InventoryRow>));
     }},
    {"export_calibration", false,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(a, n, [&] { return c::export_calibration(s); });
     }},
    {"import_calibration", true,
     [](DbState& s, const JsonValue& a, std::string_view n) {
       return decode_and_run(
           a, n, [&](CalibrationBackup backup) { return c::import_calibration(s, backup); },
           arg("backup", decode_arg<CalibrationBackup>));
     }},
}};

constexpr std::string_view kIdentityCalibration = "identity_calibration";

CommandAnswer failure(std::string text) { return {false, std::move(text)}; }

// The arguments text as one JSON value; an empty text stands for no arguments at all.
Result<JsonValue> parse_args(std::string_view command, std::string_view args_json) {
  if (args_json.find_first_not_of(" \t\n\r") == std::string_view::npos) return JsonValue();
  auto parsed = parse_json_value(args_json);
  if (!parsed) {
    return Err{"invalid args for command `" + std::string(command) +
               "`: the arguments are not JSON: " + parsed.error().to_string()};
  }
  return std::move(parsed).value();
}

}  // namespace

CommandAnswer invoke_handler(DbState* state, std::string_view command, std::string_view args_json) {
  try {
    if (command == kIdentityCalibration) return {true, json::to_text(identity_calibration_params())};
    const CommandEntry* entry = nullptr;
    for (const auto& candidate : kCommands) {
      if (candidate.name == command) entry = &candidate;
    }
    if (entry == nullptr) return failure("Command " + std::string(command) + " not found");
    if (state == nullptr) {
      return failure("invalid args `state` for command `" + std::string(command) +
                     "`: the database is not open yet");
    }
    JsonValue args;
    if (entry->reads_args) {
      auto parsed = parse_args(command, args_json);
      if (!parsed) return failure(parsed.error());
      args = std::move(parsed).value();
    }
    auto answer = entry->run(*state, args, command);
    if (!answer) return failure(answer.error());
    return {true, std::move(answer).value()};
  } catch (const std::exception& e) {
    // A database error (SQLite's message), a physics precondition or any other fault inside a
    // body: the lock guards and transactions have unwound, so the state is free again, nothing
    // of the call stays written and the connection serves the next call.
    std::string text = e.what();
    if (text.empty()) text = "command " + std::string(command) + " failed";
    return failure(std::move(text));
  } catch (...) {
    return failure("command " + std::string(command) + " failed");
  }
}

}  // namespace quenra
