// The curve family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/curve.h"

namespace quenra {

QUENRA_JSON_COMPILE(VelocityGrid);
QUENRA_JSON_COMPILE(DampingCurve);
QUENRA_JSON_COMPILE(TargetConfig);

}  // namespace quenra
