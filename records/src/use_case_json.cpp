// The use case family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/use_case.h"

namespace quenra {

QUENRA_JSON_COMPILE(UseCase);

}  // namespace quenra
