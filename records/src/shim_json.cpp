// The shim family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/shim.h"

namespace quenra {

QUENRA_JSON_COMPILE(StackSetup);

}  // namespace quenra
