#pragma once
// What the calibration, correction and stack search tests share: the Fox 2.0 shock body, piston
// and the stack it carried on the dyno, and the text of the PhysicsFault a call throws.
#include <string>

#include "quenra/records/piston.h"
#include "quenra/records/shim.h"
#include "quenra/records/shock_setup.h"
#include "quenra/valving/fault.h"
#include "quenra/valving/physics/builtins.h"

namespace quenra::fox20 {

inline ShockSetup shock() {
  ShockSetup s;
  s.bore_m = 0.0508;
  s.shaft_m = 0.015875;
  return s;
}

inline Piston piston() { return default_pistons().at(0); }

inline StackSetup dyno_stack() {
  StackSetup s;
  s.id = "dyno";
  s.compression.shims = {{0.04572, 0.0127, 0.000254, 3, ShimRole::face},
                         {0.0381, 0.0127, 0.000254, 1, ShimRole::clamp}};
  s.rebound.shims = {{0.04572, 0.0127, 0.0002032, 4, ShimRole::face}};
  s.bleed_area_m2 = 1e-6;
  s.gas_pressure_pa = 1.379e6;
  return s;
}

// The fault's text, or "no fault" when the call returns.
inline std::string fault_text(auto&& call) {
  try {
    call();
  } catch (const PhysicsFault& fault) {
    return fault.what();
  }
  return "no fault";
}

}  // namespace quenra::fox20
