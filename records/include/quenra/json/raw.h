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
// A deep copy. A copy that an allocation fails in part way is freed as free_raw frees.
JsonValue copy_raw(const JsonValue& value);

// Empties the value from its leaves up, freeing as it goes and allocating nothing, for a value
// of up to kFreeDepth levels (a deeper part is left to its own destructor). A JsonValue's own
// destructor first allocates a work stack as long as the value is wide, which a failing
// allocation would end the process in; a value freed this way never needs it.
inline constexpr std::size_t kFreeDepth = 256;
void free_raw(JsonValue& value) noexcept;

// A raw JsonValue that frees itself by free_raw: the form in which records hold raw values, and
// the holder of any document that may be large or be half-built when an allocation fails. Its
// tree leaves without its destructor's work stack however it goes (dropped, replaced, or
// unwound after a failed allocation), and a move allocates nothing.
struct FreedValue {
  JsonValue value;
  FreedValue() = default;
  FreedValue(JsonValue v) noexcept : value(std::move(v)) {}  // NOLINT: a raw value is held as it is
  FreedValue(const FreedValue& other) : value(copy_raw(other.value)) {}
  FreedValue(FreedValue&& other) noexcept : value(std::move(other.value)) {}
  FreedValue& operator=(const FreedValue& other) {
    if (this != &other) *this = FreedValue(other);
    return *this;
  }
  FreedValue& operator=(FreedValue&& other) noexcept {
    if (this != &other) {
      free_raw(value);
      value = std::move(other.value);
    }
    return *this;
  }
  ~FreedValue() { free_raw(value); }
  bool operator==(const FreedValue& other) const { return value == other.value; }
};

}  // namespace quenra::json
