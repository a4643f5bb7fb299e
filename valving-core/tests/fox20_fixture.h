#pragma once
// What the calibration and stack search tests share: the Fox 2.0 shock body and piston, and the
// text of the PhysicsFault a call throws.
#include <string>

#include "quenra/records/piston.h"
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
