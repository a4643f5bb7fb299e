#pragma once
// The JSON text of a record for its row, refused when the row could never be read back.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quenra/json/codec.h"
#include "quenra/result.h"

namespace quenra {

// A record is written with every non-finite number as null, which its reader refuses; such a
// row could never be read back, so it is refused before anything is written. `what` names the
// record in the error ("piston", "stack", ...). No error for a record that can be stored.
template <class T>
std::optional<std::string> unstorable_error(const T& record, std::string_view what) {
  if (json::all_finite(record)) return std::nullopt;
  return std::string(what) + " holds a number that is not finite and could not be read back";
}

// The record's JSON text for its row, or unstorable_error's text.
template <class T>
Result<std::string> storable_json(const T& record, std::string_view what) {
  if (auto error = unstorable_error(record, what)) return Err{std::move(*error)};
  return json::to_text(record);
}

}  // namespace quenra
