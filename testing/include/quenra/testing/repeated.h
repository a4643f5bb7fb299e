#pragma once
// Large argument texts for the tests that measure or exhaust memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace quenra::testing {

// `count` copies of `item`, comma-separated: the elements of a JSON array of that size.
inline std::string repeated(std::string_view item, std::size_t count) {
  std::string out;
  out.reserve((item.size() + 1) * count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += item;
  }
  return out;
}

}  // namespace quenra::testing
