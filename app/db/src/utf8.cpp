/*
 * Checks bytes against the UTF-8 rules one sequence at a time. The lead byte fixes the sequence
 * length and the allowed range of the second byte, and every later byte must be a continuation
 * byte.
 */
#include "utf8.h"

namespace quenra::db_detail {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;         // overlong
      if (b0 == 0xED) hi = 0x9F;         // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;         // overlong
      if (b0 == 0xF4) hi = 0x8F;         // above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the input, such as 0xE2 0x82 as the last two bytes, is
    // refused.
    if (n - i < len) return false;
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace quenra::db_detail
