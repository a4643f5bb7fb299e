// suggest and the dyno import as the page calls them: JSON text in through invoke_handler,
// the store's reads and writes on a real database file, JSON text out. Each has a physics-only
// twin over the same records, so the cost of decoding, storing and writing shows as the
// difference between the two.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "quenra/commands/invoke.h"
#include "quenra/commands/physics.h"
#include "quenra/db/database.h"
#include "quenra/json/codec.h"
#include "quenra/records/all.h"
#include "quenra/testing/temp_store.h"
#include "quenra/valving/physics/builtins.h"
#include "quenra/valving/physics/correction.h"
#include "quenra/valving/physics/inverse.h"
#include "quenra/valving/physics/target.h"

namespace quenra {
namespace {

const char* const kVehicle =
    R"({"id":"veh-1","make":"Ford","model":"Raptor","year":2024,"notes":"","wheelbase_m":3.7,)"
    R"("track_front_m":1.75,"track_rear_m":1.75,"mass":{"AxleSplit":{"front_axle_kg":1450,"rear_axle_kg":1150,)"
    R"("front_unsprung_kg":75,"rear_unsprung_kg":85}},"added_load":[]})";
const char* const kShock =
    R"({"brand":"King","series":"2.5","shock_type":"Coilover","bore_m":0.0635,"shaft_m":0.022225,)"
    R"("stroke_m":0.35,"piston_id":"king-2.5","motion_ratio":{"Direct":0.7},)"
    R"("spring":{"Single":{"rate_n_per_m":95000}},"shocks_per_corner":1,"bypass_tubes":[]})";
const char* const kStack =
    R"({"id":"suggested","compression":{"shims":[{"od_m":0.057,"id_m":0.0127,"thickness_m":0.000254,"count":3,)"
    R"("role":"face"},{"od_m":0.04,"id_m":0.0127,"thickness_m":0.000254,"count":1,"role":"clamp"}]},)"
    R"("rebound":{"shims":[{"od_m":0.057,"id_m":0.0127,"thickness_m":0.000305,"count":4,"role":"face"},)"
    R"({"od_m":0.04,"id_m":0.0127,"thickness_m":0.000254,"count":1,"role":"clamp"}]},)"
    R"("bleed_area_m2":0.000002,"gas_pressure_pa":1034213.6,"crossover_gap_m":0.0})";
// A measured curve on the eight default velocities (1 to 25 in/s).
const char* const kCurve =
    R"({"grid":{"points_mps":[0.0254,0.0508,0.0762,0.127,0.254,0.381,0.508,0.635]},)"
    R"("compression_n":[180,320,430,600,900,1150,1380,1600],"rebound_n":[260,470,640,900,1400,1800,2150,2500],)"
    R"("zones":{"low_speed_max_mps":0.0635,"knee_mps":0.2032,"reb_low_speed_max_mps":0.1016,"reb_knee_mps":0.254}})";

std::string run_json() {
  return std::string(R"({"id":"run-1","source":"laba7_csv","vehicle_id":"veh-1","corner":"RearLeft",)"
                     R"("stack_id":"suggested","piston_id":"king-2.5","gas_pressure_pa":1034213.6,)"
                     R"("temperature_c":null,"samples":[],"curve":)") +
         kCurve + "}";
}

void must(const CommandAnswer& answer) {
  if (!answer.ok) throw std::runtime_error(answer.text);
}

// A database in a temporary directory with the built-ins, one vehicle and its rear-left shock.
class Scene {
 public:
  Scene() : state_(new DbState{{}, testing::open_store(dir_)}) {
    must(call("seed_defaults", "{}"));
    must(call("save_vehicle", std::string(R"({"vehicle":)") + kVehicle + "}"));
    must(call("save_shock", std::string(R"({"vehicleId":"veh-1","corner":"RearLeft","shock":)") + kShock + "}"));
  }
  CommandAnswer call(std::string_view command, const std::string& args) {
    return invoke_handler(state_.get(), command, args);
  }

 private:
  testing::TempDir dir_;  // declared first: removed after the database in it has closed
  std::unique_ptr<DbState> state_;
};

// gasPsi as the commands take it.
double gas_pa_of(double gas_psi) {
  auto pa = commands::gas_pressure_from_psi(gas_psi);
  if (!pa) throw std::runtime_error(pa.error());
  return *pa;
}

template <class T>
T record(std::string_view text) {
  auto decoded = json::from_text<T>(text);
  if (!decoded) throw std::runtime_error(decoded.error().to_string());
  return std::move(decoded).value();
}

void BM_SuggestThroughHandler(benchmark::State& bench) {
  Scene scene;
  const std::string args = R"({"vehicleId":"veh-1","corner":"RearLeft","gasPsi":150,"config":null})";
  std::size_t bytes = 0;
  for (auto _ : bench) {
    CommandAnswer answer = scene.call("suggest", args);
    must(answer);
    bytes = answer.text.size();
    benchmark::DoNotOptimize(answer);
  }
  bench.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SuggestThroughHandler)->Unit(benchmark::kMillisecond);

void BM_SuggestPhysicsOnly(benchmark::State& bench) {
  const Vehicle vehicle = record<Vehicle>(kVehicle);
  const ShockSetup shock = record<ShockSetup>(kShock);
  const Piston piston = default_pistons().at(3);  // king-2.5
  const double gas_pa = gas_pa_of(150);
  for (auto _ : bench) {
    const auto [config, grid] = resolve_config_and_grid(vehicle, shock, std::nullopt);
    const CornerTarget target = vehicle_corner_target(vehicle, Corner::RearLeft, shock, config, grid);
    StackSuggestion suggestion =
        suggest_stack(shock, piston, target.target_curve, inverse_config(shock.bore_m, gas_pa), grid);
    benchmark::DoNotOptimize(suggestion);
  }
}
BENCHMARK(BM_SuggestPhysicsOnly)->Unit(benchmark::kMillisecond);

void BM_DynoImportThroughHandler(benchmark::State& bench) {
  Scene scene;
  const std::string args = R"({"run":)" + run_json() + R"(,"gasPsi":150,"stack":)" + kStack + "}";
  const std::string reset = R"({"piston":)" + json::to_text(default_pistons().at(3)) + "}";
  for (auto _ : bench) {
    CommandAnswer answer = scene.call("import_run_and_correct", args);
    must(answer);
    benchmark::DoNotOptimize(answer);
    // Each import refits the stored piston anew from its previous calibration; put the
    // theoretical one back so every iteration does the same work.
    bench.PauseTiming();
    must(scene.call("save_piston", reset));
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_DynoImportThroughHandler)->Unit(benchmark::kMillisecond);

void BM_DynoImportPhysicsOnly(benchmark::State& bench) {
  const Vehicle vehicle = record<Vehicle>(kVehicle);
  const ShockSetup shock = record<ShockSetup>(kShock);
  const StackSetup stack = record<StackSetup>(kStack);
  const DynoRun run = record<DynoRun>(run_json());
  const Piston piston = default_pistons().at(3);
  const double gas_pa = gas_pa_of(150);
  for (auto _ : bench) {
    auto correction = correct_from_run(vehicle, shock, piston, run, stack, std::nullopt, gas_pa);
    if (!correction) throw std::runtime_error(correction.error());
    benchmark::DoNotOptimize(correction);
  }
}
BENCHMARK(BM_DynoImportPhysicsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenra
