#pragma once
// Raw JsonValues held unchanged inside records. None of these recurse: a value of any depth
// (for instance one built in code rather than parsed) is safe.
#include <string>

#include "quenra/json/describe.h"

namespace quenra::json {

// Compactly: object keys in the value's (ascending byte) order, numbers in the class they were
// parsed as, floats in the float text (non-finite ones as null).
void write_raw(const JsonValue& value, std::string& out);
// Every float the value holds is finite.
bool raw_all_finite(const JsonValue& value);
// A deep copy.
JsonValue copy_raw(const JsonValue& value);

}  // namespace quenra::json
