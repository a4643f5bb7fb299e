#pragma once
// PhysicsFault lives in quenra/valving/fault.h; this path includes it for code under physics/.
#include "quenra/valving/fault.h"
