// The inventory family's JSON forms, compiled once for every program that reads or writes them.
#include "quenra/records/inventory.h"

namespace quenra {

QUENRA_JSON_COMPILE(InventoryRow);
QUENRA_JSON_COMPILE(CalibrationBackup);

}  // namespace quenra
