#pragma once
// The command table: the twenty commands by name, each with its body, the largest arguments
// body a call may carry, the key of each of the body's arguments in parameter order, and
// whether it writes.
// invoke_handler dispatches by it, and the page's command layer (ui/src/lib/commands.ts) is
// printed from it, so a name, key or type changed here reaches the page's type-check. The body
// bounds are not printed: the page is told only the largest (invoke.h's kMaxCommandBodyBytes).
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "quenra/commands/db_state.h"
#include "quenra/commands/dyno_import.h"
#include "quenra/commands/history.h"
#include "quenra/commands/inventory.h"
#include "quenra/commands/physics.h"
#include "quenra/commands/pistons.h"
#include "quenra/commands/vehicles.h"
#include "quenra/result.h"

namespace quenra::commands {

// What a body's signature says: whether it takes the state first, its argument types and the
// type of its answer.
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<Result<R> (*)(A...)> {
  static constexpr bool needs_db = false;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
  using Answer = R;
};
template <class R, class... A>
struct Signature<Result<R> (*)(DbState&, A...)> {
  static constexpr bool needs_db = true;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
  using Answer = R;
};

template <auto Body, std::size_t N>
struct Command {
  using signature = Signature<decltype(Body)>;
  static constexpr auto body = Body;
  std::string_view name;
  std::size_t body_bound;                // bytes; a back end refuses a larger body unread
  std::array<std::string_view, N> keys;  // the key of each argument, in parameter order
  // Its writes are one transaction, committed once its answer is formed (invoke.cpp).
  bool writes = false;

  constexpr Command writing() const {
    Command c = *this;
    c.writes = true;
    return c;
  }
};

template <auto Body, class... Key>
constexpr Command<Body, sizeof...(Key)> command(std::string_view name, std::size_t body_bound, Key... keys) {
  static_assert(sizeof...(Key) == std::tuple_size_v<typename Signature<decltype(Body)>::Args>, "one key per argument");
  return {name, body_bound, {std::string_view(keys)...}};
}

// The body bounds. A command without arguments reads nothing of its body; the page sends "{}".
inline constexpr std::size_t kNoArgumentsBody = std::size_t{64} << 10;
// One record, an id or a few scalars: a vehicle with long notes and many added loads, a shock
// setup, a piston, a stack of shims. The page's largest (a vehicle with every corner filled, a
// predict's shock and stack) are a few KiB, and an id can only be as long as the record that
// was saved with it; a MiB leaves a wide margin.
inline constexpr std::size_t kRecordBody = std::size_t{1} << 20;
// A calibration backup of the whole library, or a dyno run with its raw samples: megabytes. The
// largest bound, the one the page is told (invoke.h's kMaxCommandBodyBytes).
inline constexpr std::size_t kBulkBody = std::size_t{16} << 20;

inline constexpr std::tuple kCommands{
    command<&seed_defaults>("seed_defaults", kNoArgumentsBody).writing(),
    command<&list_vehicles>("list_vehicles", kNoArgumentsBody),
    command<&get_vehicle>("get_vehicle", kRecordBody, "id"),
    command<&save_vehicle>("save_vehicle", kRecordBody, "vehicle").writing(),
    command<&delete_vehicle>("delete_vehicle", kRecordBody, "id").writing(),
    command<&list_pistons>("list_pistons", kNoArgumentsBody),
    command<&save_piston>("save_piston", kRecordBody, "piston").writing(),
    command<&save_shock>("save_shock", kRecordBody, "vehicleId", "corner", "shock").writing(),
    command<&get_shock>("get_shock", kRecordBody, "vehicleId", "corner"),
    command<&compute_target>("compute_target", kRecordBody, "vehicleId", "corner", "config"),
    command<&predict>("predict", kRecordBody, "shock", "pistonId", "stack"),
    command<&shim_options>("shim_options", kRecordBody, "pistonId"),
    command<&suggest>("suggest", kRecordBody, "vehicleId", "corner", "gasPsi", "config"),
    command<&import_run_and_correct>("import_run_and_correct", kBulkBody, "run", "gasPsi", "stack", "config").writing(),
    command<&list_runs>("list_runs", kRecordBody, "vehicleId"),
    command<&list_inventory>("list_inventory", kNoArgumentsBody),
    command<&save_inventory_row>("save_inventory_row", kRecordBody, "row").writing(),
    command<&export_calibration>("export_calibration", kNoArgumentsBody),
    command<&import_calibration>("import_calibration", kBulkBody, "backup").writing(),
    command<&identity_calibration>("identity_calibration", kNoArgumentsBody),
};
static_assert(std::tuple_size_v<decltype(kCommands)> == 20);

}  // namespace quenra::commands
