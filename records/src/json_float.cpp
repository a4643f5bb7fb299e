/*
 * Writes a double as JSON text from its shortest round-trip digits: non-finite values as null,
 * zero with its sign, plain decimals for exponents from -5 to 15, and scientific form outside that
 * range.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "quenra/json/float_format.h"

namespace quenra::json {

void write_double(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero is handled apart so that -0.0 keeps its sign and both zeros carry a fractional part.
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07", then laid out anew.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[32];
  int n = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  // to_chars writes a sign and at least two digits, and no terminating NUL: parse only up to
  // `end`, never past it.
  int exp = 0;
  const char* exp_begin = p + 1;
  const bool negative_exp = exp_begin < end && *exp_begin == '-';
  if (exp_begin < end && (*exp_begin == '-' || *exp_begin == '+')) ++exp_begin;
  std::from_chars(exp_begin, end, exp);
  if (negative_exp) exp = -exp;
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      // 0.00012 gives digits 12 and exponent -4, so it is written as 0. then three zeros then 12.
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else if (n <= exp + 1) {
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    } else {
      // 1234.5 gives digits 12345 and exponent 3, so the point goes after the first four digits.
      out.append(digits, static_cast<std::size_t>(exp + 1));
      out += '.';
      out.append(digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  out += std::to_string(exp < 0 ? -exp : exp);
}

std::string format_double(double value) {
  std::string out;
  write_double(value, out);
  return out;
}

}  // namespace quenra::json
