#pragma once
// The program's one float text: shortest round-trip digits, positional for decimal exponents
// -5..15 ("1.0", "0.00001", "1000000000000000.0"), else exponent form ("1e+16", "5e-324").
// NaN and the infinities have no JSON text; writers put null in their place.
#include <string>

namespace quenra::json {

// Appends the float text of a finite value (a non-finite one appends "null").
void write_double(double value, std::string& out);
std::string format_double(double value);

}  // namespace quenra::json
