/*
 * Builds the text of JSON error messages, each one a join of literal phrases and the offending
 * key, value or count. Offending values are quoted by kind, and strings are escaped so that
 * control bytes stay visible.
 */
#include "quenra/json/float_format.h"
#include "quenra/json/messages.h"

namespace quenra::json::msg {

namespace {
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}
}  // namespace

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return join({"invalid type: ", unexpected, ", expected ", expected});
}
std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return join({"invalid value: ", unexpected, ", expected ", expected});
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return join({"invalid length ", std::to_string(length), ", expected ", expected});
}
std::string missing_field(std::string_view key) { return join({"missing field `", key, "`"}); }
std::string duplicate_field(std::string_view key) { return join({"duplicate field `", key, "`"}); }

// With the name Foo, two names give "expected `Direct` or `Angle`", and three or more give "one
// of" followed by a comma-separated list. An empty list falls to the last branch and ends in "one
// of " with no names.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = join({"unknown variant `", name, "`, expected "});
  if (names.size() == 1) {
    out += join({"`", names[0], "`"});
  } else if (names.size() == 2) {
    out += join({"`", names[0], "` or `", names[1], "`"});
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      out += join({"`", names[i], "`"});
    }
  }
  return out;
}

std::string with_elements(std::string_view expected, std::size_t count) {
  // A count of 1 gives "1 element"; any other count, 0 included, takes the plural.
  return join({expected, " with ", std::to_string(count), count == 1 ? " element" : " elements"});
}
std::string array_of_length(std::size_t count) { return "an array of length " + std::to_string(count); }

std::string unexpected_unsigned(std::uint64_t n) { return join({"integer `", std::to_string(n), "`"}); }
std::string unexpected_signed(std::int64_t n) { return join({"integer `", std::to_string(n), "`"}); }
// Floats go through format_double, so 100 reads as `100.0`.
std::string unexpected_float(double x) { return join({"floating point `", format_double(x), "`"}); }
std::string_view unexpected_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string unexpected_string(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "string \"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quenra::json::msg
