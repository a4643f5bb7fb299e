/*
 * Builds JSON text for a vehicle, a shock, a shim stack, a damper curve, a measured run and the
 * arguments of an import, by joining fixed literals with the caller's values. Each value goes in
 * as given, with no escaping, so it must already be valid JSON in its place: an id inside quotes,
 * a year or pressure as a bare number, a curve or stack as a whole object. The defaults chain
 * together: run_json embeds curve_json() and import_args embeds stack_json(), so
 * `import_args(run_json())` is a complete request built from defaults alone.
 */
#pragma once
// Records as the page sends them, as JSON text: for the tests and benchmarks that call commands.
#include <cstddef>
#include <string>
#include <string_view>

namespace quenra::testing {

// Built with append: GCC 12 at -O1 warns of a false out-of-bounds write where a temporary string
// joined with + is inlined into a test.
inline std::string vehicle_json(std::string_view id, std::string_view year = "2024") {
  std::string json = R"({"id":")";
  // `id` lands inside quotes, but `year` lands bare, so it must be number text such as "2024"; a
  // value like "abc" would make the JSON invalid.
  json.append(id).append(R"(","make":"Toyota","model":"Tacoma","year":)").append(year);
  // The mass is a single "AxleSplit" variant object with fixed axle and unsprung masses, and
  // added_load is an empty array.
  json.append(
      R"(,"notes":"","wheelbase_m":3.2,"track_front_m":1.6,"track_rear_m":1.6,)"
      R"("mass":{"AxleSplit":{"front_axle_kg":1200,"rear_axle_kg":1000,"front_unsprung_kg":60,"rear_unsprung_kg":70}},)"
      R"("added_load":[]})");
  return json;
}

inline std::string shock_json(std::string_view piston_id = "fox-2.5-hf") {
  // `piston_id` is the only field the caller chooses; bore, shaft, stroke, motion ratio and spring
  // are fixed.
  return std::string(R"({"brand":"Fox","series":"2.5 Factory","shock_type":"Coilover","bore_m":0.05867,)"
                     R"("shaft_m":0.0222,"stroke_m":0.254,"piston_id":")") +
         std::string(piston_id) +
         R"(","motion_ratio":{"Direct":0.7},"spring":{"Single":{"rate_n_per_m":105000}},)"
         R"("shocks_per_corner":1,"bypass_tubes":[]})";
}

inline std::string stack_json(std::string_view id = "suggested") {
  // One side object serves as both compression and rebound, so the two stacks are identical: three
  // face shims and one clamp shim.
  const std::string side = R"({"shims":[{"od_m":0.05,"id_m":0.0127,"thickness_m":0.000254,"count":3,"role":"face"},)"
                           R"({"od_m":0.03,"id_m":0.0127,"thickness_m":0.000254,"count":1,"role":"clamp"}]})";
  return std::string(R"({"id":")") + std::string(id) + R"(","compression":)" + side + R"(,"rebound":)" + side +
         R"(,"bleed_area_m2":0.000001,"gas_pressure_pa":1034213.6,"crossover_gap_m":0.0})";
}

// Each argument is the text of a JSON array; the defaults have five entries each. Nothing here
// checks that the three arrays are the same length.
inline std::string curve_json(std::string_view points = "[0.0254,0.0508,0.127,0.254,0.508]",
                              std::string_view comp = "[200,350,600,900,1400]",
                              std::string_view reb = "[300,500,900,1400,2100]") {
  return std::string(R"({"grid":{"points_mps":)") + std::string(points) + R"(},"compression_n":)" + std::string(comp) +
         R"(,"rebound_n":)" + std::string(reb) +
         R"(,"zones":{"low_speed_max_mps":0.0635,"knee_mps":0.2032,"reb_low_speed_max_mps":0.1016,"reb_knee_mps":0.254}})";
}

// A measured curve of `n` points, 0.1 mm/s apart, with forces 1, 2, 3... N both ways.
inline std::string curve_of_points(std::size_t n) {
  std::string points = "[";
  std::string forces = "[";
  for (std::size_t i = 1; i <= n; ++i) {
    if (i > 1) {
      points += ',';
      forces += ',';
    }
    // std::to_string of a double prints six decimals, so i = 1 gives "0.000100" and i = 3 gives
    // "0.000300". With n = 0 all three arrays come out as "[]".
    points += std::to_string(0.0001 * static_cast<double>(i));
    forces += std::to_string(i);
  }
  points += ']';
  forces += ']';
  // The same force array is used for compression and rebound.
  return curve_json(points, forces, forces);
}

inline std::string run_json(std::string_view id = "run-1", std::string_view vehicle_id = "veh-1",
                            std::string_view corner = "FrontLeft", std::string_view piston_id = "fox-2.5-hf",
                            const std::string& curve = curve_json(), std::string_view stack_id = "suggested") {
  // `curve` is embedded raw and must be a whole JSON object; samples is empty and temperature_c is
  // null.
  return std::string(R"({"id":")") + std::string(id) + R"(","source":"laba7_csv","vehicle_id":")" +
         std::string(vehicle_id) + R"(","corner":")" + std::string(corner) + R"(","stack_id":")" +
         std::string(stack_id) + R"(","piston_id":")" + std::string(piston_id) +
         R"(","gas_pressure_pa":1034213.6,"temperature_c":null,"samples":[],"curve":)" + curve + "}";
}

// The arguments of import_run_and_correct as the page sends them.
inline std::string import_args(const std::string& run, std::string_view gas_psi = "150",
                               const std::string& stack = stack_json()) {
  // `gas_psi` goes in bare, as a number, while `run` and `stack` must be complete JSON objects.
  return "{\"run\":" + run + ",\"gasPsi\":" + std::string(gas_psi) + ",\"stack\":" + stack + "}";
}

}  // namespace quenra::testing
