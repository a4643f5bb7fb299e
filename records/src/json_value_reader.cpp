/*
 * Works on a JsonValue that is already parsed, not on text. describe words a value's kind, with
 * its scalar content, in the same message vocabulary as the text reader. value_variant_tag finds
 * an enum tag in a value the way read_variant_tag does in text. Errors come back as plain strings
 * without positions.
 */
#include "quenra/json/messages.h"
#include "quenra/json/value_read.h"

namespace quenra::json {

std::string describe(const JsonValue& value) {
  using VT = JsonValue::value_t;
  switch (value.type()) {
    case VT::null: return std::string(msg::unexpected_null);
    case VT::boolean: return std::string(msg::unexpected_bool(value.get<bool>()));
    case VT::number_unsigned: return msg::unexpected_unsigned(value.get<std::uint64_t>());
    case VT::number_integer: return msg::unexpected_signed(value.get<std::int64_t>());
    case VT::number_float: return msg::unexpected_float(value.get<double>());
    case VT::string: return msg::unexpected_string(value.get_ref<const std::string&>());
    case VT::array: return std::string(msg::unexpected_sequence);
    // Every kind not listed, objects included, reads as a map.
    default: return std::string(msg::unexpected_map);
  }
}

// A string names a unit variant and sets content to null. An object must hold exactly one key: its
// name picks the variant, and content points at its value inside value, so value must outlive
// content. Here {} and two-key objects are refused by size, whereas the text path stops at the
// second key.
int value_variant_tag(const JsonValue& value, std::span<const std::string_view> names, const JsonValue*& content,
                      std::string& error) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
    content = nullptr;
  } else if (value.is_object()) {
    if (value.size() != 1) {
      error = msg::invalid_value(msg::unexpected_map, "map with a single key");
      return -1;
    }
    name = &value.begin().key();
    content = &value.begin().value();
  } else {
    error = msg::invalid_type(describe(value), "string or map");
    return -1;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) return static_cast<int>(i);
  }
  error = msg::unknown_variant(*name, names);
  return -1;
}

}  // namespace quenra::json
