#pragma once
// What the command bodies share: the "nothing" result, the storability check of a record
// before its row is written, and the JSON text of a record for a row.
#include <string>
#include <string_view>
#include <variant>

#include "quenra/json/codec.h"
#include "quenra/result.h"

namespace quenra::commands {

// The result of a command that answers null.
using Nothing = std::monostate;

// A record is written with every non-finite number as null, which its reader refuses; such a
// row could never be read back, so it is refused before anything is written.
template <class T>
Result<std::string> storable_json(const T& record, std::string_view what) {
  if (!json::all_finite(record)) {
    return Err{std::string(what) + " holds a number that is not finite and could not be read back"};
  }
  return json::to_text(record);
}

}  // namespace quenra::commands
