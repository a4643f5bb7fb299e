// The shock setup family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/shock_setup.h"

namespace quenra {

QUENRA_JSON_COMPILE(MotionRatioInput);
QUENRA_JSON_COMPILE(ShockSetup);

}  // namespace quenra
