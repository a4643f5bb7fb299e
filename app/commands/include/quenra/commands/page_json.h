#pragma once
// The JSON text that the page's script writes for a value it has read from an answer, as
// JSON.stringify writes it: numbers in the script's own form (1.0 is "1", 1e21 is "1e+21"),
// strings with the script's escapes, and with an indent each member and element on a line of
// its own. The back end measures with it the files and bodies that the page will write.
#include <cstdint>
#include <string>

#include "quenra/json/describe.h"

namespace quenra {

// Number.prototype.toString of a finite value; "null" for one that is not finite, as
// JSON.stringify writes it.
std::string page_number_text(double value);

// JSON.stringify(value, null, indent); indent 0 is the compact form. Members come in the
// value's order (ascending keys), where the script keeps the order of the text it parsed: the
// text may differ in order, never in length.
std::string page_json_text(const JsonValue& value, unsigned indent);

// The length in bytes of page_json_text(value, indent), without building it.
std::uint64_t page_json_length(const JsonValue& value, unsigned indent);

}  // namespace quenra
