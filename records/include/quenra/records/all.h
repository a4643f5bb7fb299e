#pragma once
// Every record family at once.
#include "quenra/records/curve.h"
#include "quenra/records/dyno_run.h"
#include "quenra/records/inventory.h"
#include "quenra/records/mass.h"
#include "quenra/records/piston.h"
#include "quenra/records/results.h"
#include "quenra/records/shim.h"
#include "quenra/records/shock_setup.h"
#include "quenra/records/spring.h"
#include "quenra/records/use_case.h"
#include "quenra/records/vehicle.h"
