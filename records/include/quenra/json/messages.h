#pragma once
// The reader messages, built in one place so every reader words them identically.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quenra::json::msg {

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// "{expected} with N elements" ("with 1 element" for one).
std::string with_elements(std::string_view expected, std::size_t count);
// "an array of length N".
std::string array_of_length(std::size_t count);
inline constexpr std::string_view fewer_elements = "fewer elements in array";
inline constexpr std::string_view tuple_of_two = "a tuple of size 2";

// Descriptions of a value found where another kind was expected.
std::string unexpected_unsigned(std::uint64_t n);  // integer `n`
std::string unexpected_signed(std::int64_t n);
std::string unexpected_float(double x);             // floating point `x`
std::string unexpected_string(std::string_view s);  // string "s" with escapes
inline constexpr std::string_view unexpected_null = "null";
inline constexpr std::string_view unexpected_sequence = "sequence";
inline constexpr std::string_view unexpected_map = "map";
inline constexpr std::string_view unexpected_unit_variant = "unit variant";
std::string_view unexpected_bool(bool b);

}  // namespace quenra::json::msg
