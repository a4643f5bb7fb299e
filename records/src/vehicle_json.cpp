// The vehicle family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/vehicle.h"

namespace quenra {

QUENRA_JSON_COMPILE(Vehicle);

}  // namespace quenra
