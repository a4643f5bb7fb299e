// The dyno run family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/dyno_run.h"

namespace quenra {

QUENRA_JSON_COMPILE(DynoRun);

}  // namespace quenra
