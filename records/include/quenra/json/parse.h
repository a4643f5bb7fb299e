#pragma once
// Parsing a whole text into a raw JsonValue (the command handler's payload): RFC 8259 JSON,
// valid UTF-8 only, at most 127 nested arrays/objects, a repeated key's last value wins,
// numbers kept in their class (unsigned, signed, float). Errors carry line and column.
#include <string_view>

#include "quenra/json/describe.h"
#include "quenra/json/error.h"

namespace quenra {

JsonResult<JsonValue> parse_json_value(std::string_view text);

}  // namespace quenra
