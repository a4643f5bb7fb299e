// The results family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/results.h"

namespace quenra {

QUENRA_JSON_COMPILE_WRITER(CornerTarget);
QUENRA_JSON_COMPILE_WRITER(Diagnosis);
QUENRA_JSON_COMPILE_WRITER(CorrectionResult);
QUENRA_JSON_COMPILE_WRITER(ShimOption);

}  // namespace quenra
