#pragma once
// The command table: the twenty commands by name, each with its body and the key of each of the
// body's arguments in parameter order. invoke_handler dispatches by it, and the page's command
// layer (ui/src/lib/commands.ts) is printed from it, so a name, key or type changed here reaches
// the page's type-check.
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
  std::array<std::string_view, N> keys;  // the key of each argument, in parameter order
};

template <auto Body, class... Key>
constexpr Command<Body, sizeof...(Key)> command(std::string_view name, Key... keys) {
  static_assert(sizeof...(Key) == std::tuple_size_v<typename Signature<decltype(Body)>::Args>, "one key per argument");
  return {name, {std::string_view(keys)...}};
}

inline constexpr std::tuple kCommands{
    command<&seed_defaults>("seed_defaults"),
    command<&list_vehicles>("list_vehicles"),
    command<&get_vehicle>("get_vehicle", "id"),
    command<&save_vehicle>("save_vehicle", "vehicle"),
    command<&delete_vehicle>("delete_vehicle", "id"),
    command<&list_pistons>("list_pistons"),
    command<&save_piston>("save_piston", "piston"),
    command<&save_shock>("save_shock", "vehicleId", "corner", "shock"),
    command<&get_shock>("get_shock", "vehicleId", "corner"),
    command<&compute_target>("compute_target", "vehicleId", "corner", "config"),
    command<&predict>("predict", "shock", "pistonId", "stack"),
    command<&shim_options>("shim_options", "pistonId"),
    command<&suggest>("suggest", "vehicleId", "corner", "gasPsi", "config"),
    command<&import_run_and_correct>("import_run_and_correct", "run", "gasPsi", "stack", "config"),
    command<&list_runs>("list_runs", "vehicleId"),
    command<&list_inventory>("list_inventory"),
    command<&save_inventory_row>("save_inventory_row", "row"),
    command<&export_calibration>("export_calibration"),
    command<&import_calibration>("import_calibration", "backup"),
    command<&identity_calibration>("identity_calibration"),
};
static_assert(std::tuple_size_v<decltype(kCommands)> == 20);

}  // namespace quenra::commands
