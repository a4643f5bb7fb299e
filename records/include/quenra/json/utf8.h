#pragma once
// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF. The JSON text
// reader takes only such strings, and the store only such json cells and database paths.
#include <cstddef>
#include <string_view>

namespace quenra::json {

// Length (2 to 4) of the well-formed sequence whose lead byte is text[i] (not ASCII), or 0.
std::size_t utf8_length(std::string_view text, std::size_t i);

bool is_valid_utf8(std::string_view bytes);

}  // namespace quenra::json
