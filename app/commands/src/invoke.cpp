#include "quenra/commands/invoke.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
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

// ---- one table entry, built from a command body's signature ----------------------------------

// The decoder of one parameter type: the record or kind readers, and for the one optional
// argument its own decoder, for which absent or null is none.
template <class T>
Result<T> decode_param(const JsonValue& args, std::string_view command, std::string_view key) {
  if constexpr (std::is_same_v<T, std::optional<TargetConfig>>) {
    return decode_target_config_arg(args, command, key);
  } else {
    return decode_arg<T>(args, command, key);
  }
}

// What a body's signature says: whether it takes the state first, and its argument types.
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<Result<R> (*)(A...)> {
  static constexpr bool needs_db = false;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};
template <class R, class... A>
struct Signature<Result<R> (*)(DbState&, A...)> {
  static constexpr bool needs_db = true;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

constexpr std::size_t kMaxArgs = 4;

// A call whose arguments are decoded: runs the body on the state (null for a body that needs
// none) and writes its result.
using DecodedCall = std::function<Result<std::string>(DbState*)>;

struct CommandEntry;
using Decoder = Result<DecodedCall> (*)(const CommandEntry& entry, const JsonValue& args);

struct CommandEntry {
  std::string_view name;
  std::array<std::string_view, kMaxArgs> keys;  // in decoding order
  std::size_t arity;
  bool needs_db;  // false: no state, no lock
  Decoder decode;
};

// Decodes the arguments one by one in key order; the first failure is the answer and the
// later ones are not decoded.
template <auto Body>
Result<DecodedCall> decode_call(const CommandEntry& entry, const JsonValue& args) {
  using Sig = Signature<decltype(Body)>;
  using Args = typename Sig::Args;
  return [&]<std::size_t... I>(std::index_sequence<I...>)->Result<DecodedCall> {
    std::tuple<std::optional<std::tuple_element_t<I, Args>>...> values;
    std::string error;
    const bool decoded = ([&] {
      using T = std::tuple_element_t<I, Args>;
      auto value = decode_param<T>(args, entry.name, entry.keys[I]);
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      std::get<I>(values).emplace(std::move(value).value());
      return true;
    }() && ...);
    if (!decoded) return Err{std::move(error)};
    return DecodedCall([values = std::move(values)](DbState* state) -> Result<std::string> {
      auto result = [&] {
        if constexpr (Sig::needs_db) {
          return Body(*state, *std::get<I>(values)...);
        } else {
          return Body(*std::get<I>(values)...);
        }
      }();
      if (!result) return Err{std::move(result.error())};
      return answer_text(*result);
    });
  }
  (std::make_index_sequence<std::tuple_size_v<Args>>{});
}

// The entry of a body under its command name, with one argument key per parameter.
template <auto Body, std::size_t N = 0>
constexpr CommandEntry command(std::string_view name, const std::array<std::string_view, N>& keys = {}) {
  using Sig = Signature<decltype(Body)>;
  static_assert(N == std::tuple_size_v<typename Sig::Args>, "one key per argument");
  static_assert(N <= kMaxArgs);
  CommandEntry entry{name, {}, N, Sig::needs_db, &decode_call<Body>};
  for (std::size_t i = 0; i < N; ++i) entry.keys[i] = keys[i];
  return entry;
}

template <class... K>
constexpr std::array<std::string_view, sizeof...(K)> keys(K... k) {
  return {std::string_view(k)...};
}

// ---- the command table ----------------------------------------------------------------------

namespace c = commands;

const std::array kCommands{
    command<&c::seed_defaults>("seed_defaults"),
    command<&c::list_vehicles>("list_vehicles"),
    command<&c::get_vehicle>("get_vehicle", keys("id")),
    command<&c::save_vehicle>("save_vehicle", keys("vehicle")),
    command<&c::delete_vehicle>("delete_vehicle", keys("id")),
    command<&c::list_pistons>("list_pistons"),
    command<&c::save_piston>("save_piston", keys("piston")),
    command<&c::save_shock>("save_shock", keys("vehicleId", "corner", "shock")),
    command<&c::get_shock>("get_shock", keys("vehicleId", "corner")),
    command<&c::compute_target>("compute_target", keys("vehicleId", "corner", "config")),
    command<&c::predict>("predict", keys("shock", "pistonId", "stack")),
    command<&c::shim_options>("shim_options", keys("pistonId")),
    command<&c::suggest>("suggest", keys("vehicleId", "corner", "gasPsi", "config")),
    command<&c::import_run_and_correct>("import_run_and_correct", keys("run", "gasPsi", "stack", "config")),
    command<&c::list_runs>("list_runs", keys("vehicleId")),
    command<&c::list_inventory>("list_inventory"),
    command<&c::save_inventory_row>("save_inventory_row", keys("row")),
    command<&c::export_calibration>("export_calibration"),
    command<&c::import_calibration>("import_calibration", keys("backup")),
    command<&c::identity_calibration>("identity_calibration"),
};
static_assert(kCommands.size() == 20);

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
    const CommandEntry* entry = nullptr;
    for (const auto& candidate : kCommands) {
      if (candidate.name == command) entry = &candidate;
    }
    if (entry == nullptr) return failure("Command " + std::string(command) + " not found");
    if (entry->needs_db && state == nullptr) {
      return failure("invalid args `state` for command `" + std::string(command) + "`: the database is not open yet");
    }
    // A command without arguments runs whatever the arguments are.
    JsonValue args;
    if (entry->arity > 0) {
      auto parsed = parse_args(command, args_json);
      if (!parsed) return failure(parsed.error());
      args = std::move(parsed).value();
    }
    auto call = entry->decode(*entry, args);
    if (!call) return failure(call.error());
    Result<std::string> answer = [&] {
      if (!entry->needs_db) return (*call)(nullptr);
      // The one lock of every body, held for its whole run, error returns and faults included.
      std::lock_guard lock(state->mutex);
      return (*call)(state);
    }();
    if (!answer) return failure(answer.error());
    return {true, std::move(answer).value()};
  } catch (const std::exception& e) {
    // A database error (SQLite's message), a physics precondition or any other fault inside a
    // body: the lock guard and transactions have unwound, so the state is free again, nothing
    // of the call stays written and the connection serves the next call.
    std::string text = e.what();
    if (text.empty()) text = "command " + std::string(command) + " failed";
    return failure(std::move(text));
  } catch (...) {
    return failure("command " + std::string(command) + " failed");
  }
}

}  // namespace quenra
