// The piston family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/piston.h"

namespace quenra {

QUENRA_JSON_COMPILE(CalibrationParams);
QUENRA_JSON_COMPILE(Piston);

}  // namespace quenra
