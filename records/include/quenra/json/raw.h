#pragma once
// Raw JsonValues held unchanged inside records. None of these recurse: a value of any depth
// (for instance one built in code rather than parsed) is safe.
#include <cstddef>
#include <string>
#include <utility>

#include "quenra/json/describe.h"

namespace quenra::json {

// Compactly: object keys in the value's (ascending byte) order, numbers in the class they were
// parsed as, floats in the float text (non-finite ones as null).
void write_raw(const JsonValue& value, std::string& out);
// Every float the value holds is finite.
bool raw_all_finite(const JsonValue& value);
// A deep copy.
JsonValue copy_raw(const JsonValue& value);

// Empties the value from its leaves up, freeing as it goes and allocating nothing, for a value
// of up to kFreeDepth levels (a deeper part is left to its own destructor). A JsonValue's own
// destructor first allocates a work stack as long as the value is wide, which a failing
// allocation would end the process in; a value freed this way never needs it.
inline constexpr std::size_t kFreeDepth = 256;
void free_raw(JsonValue& value) noexcept;

// A JsonValue freed by free_raw when it goes: a document that may be large, or half-built when
// an allocation fails, leaves without its destructor's work stack.
struct FreedValue {
  JsonValue value;
  FreedValue() = default;
  explicit FreedValue(JsonValue v) : value(std::move(v)) {}
  FreedValue(const FreedValue&) = delete;
  FreedValue& operator=(const FreedValue&) = delete;
  ~FreedValue() { free_raw(value); }
};

}  // namespace quenra::json
