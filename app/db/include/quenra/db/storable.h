#pragma once
// The JSON text of a record for its row, refused when the row could never be read back.
#include <string>
#include <string_view>

#include "quenra/json/codec.h"
#include "quenra/result.h"

namespace quenra {

// A record is written with every non-finite number as null, which its reader refuses; such a
// row could never be read back, so it is refused before anything is written. `what` names the
// record in the error ("piston", "stack", ...).
template <class T>
Result<std::string> storable_json(const T& record, std::string_view what) {
  if (!json::all_finite(record)) {
    return Err{std::string(what) + " holds a number that is not finite and could not be read back"};
  }
  return json::to_text(record);
}

}  // namespace quenra
