// The spring family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/spring.h"

namespace quenra {

QUENRA_JSON_COMPILE(SpringConfig);

}  // namespace quenra
