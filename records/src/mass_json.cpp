// The mass family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/mass.h"

namespace quenra {

QUENRA_JSON_COMPILE(MassEntry);

}  // namespace quenra
