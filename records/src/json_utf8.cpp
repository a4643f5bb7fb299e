/*
 * Checks UTF-8 by the ranges of well-formed byte sequences. utf8_length measures one multi-byte
 * sequence at a position, and is_valid_utf8 walks a whole buffer with it, stepping over ASCII
 * bytes one at a time. A length of 0 means not well formed, which excludes overlong forms,
 * surrogates, code points above U+10FFFF and truncated sequences.
 */
#include "quenra/json/utf8.h"

namespace quenra::json {

// Returns 0 for an ASCII byte too, so callers must handle bytes below 0x80 themselves.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  // Past the end it yields -1, which fails every continuation test, so a sequence cut off by the
  // end gives 0.
  auto at = [&](std::size_t k) -> int { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : -1; };
  auto cont = [](int c, int lo = 0x80, int hi = 0xBF) { return c >= lo && c <= hi; };
  const int c0 = at(0);
  if (c0 >= 0xC2 && c0 <= 0xDF) return cont(at(1)) ? 2 : 0;
  // A second byte of at least 0xA0 excludes overlong forms; E0 80 80 is refused.
  if (c0 == 0xE0) return cont(at(1), 0xA0, 0xBF) && cont(at(2)) ? 3 : 0;
  if ((c0 >= 0xE1 && c0 <= 0xEC) || c0 == 0xEE || c0 == 0xEF) return cont(at(1)) && cont(at(2)) ? 3 : 0;
  if (c0 == 0xED) return cont(at(1), 0x80, 0x9F) && cont(at(2)) ? 3 : 0;  // no surrogates
  // F0 needs 0x90 or more to avoid overlong forms; F4 below excludes code points beyond U+10FFFF.
  if (c0 == 0xF0) return cont(at(1), 0x90, 0xBF) && cont(at(2)) && cont(at(3)) ? 4 : 0;
  if (c0 >= 0xF1 && c0 <= 0xF3) return cont(at(1)) && cont(at(2)) && cont(at(3)) ? 4 : 0;
  if (c0 == 0xF4) return cont(at(1), 0x80, 0x8F) && cont(at(2)) && cont(at(3)) ? 4 : 0;
  // Covers C0, C1, F5 to FF and stray continuation bytes.
  return 0;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace quenra::json
