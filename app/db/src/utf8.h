#pragma once
// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
#include <string_view>

namespace quenra::db_detail {

bool is_valid_utf8(std::string_view bytes);

}  // namespace quenra::db_detail
