#pragma once
// Small test-only records covering every field kind and rule of the JSON machinery.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quenra/json/codec.h"

namespace quenra::probe {

enum class Tone : std::uint8_t { Red, Green, Blue };

struct Inner {
  double a = 0.0;
  std::string b;
  bool operator==(const Inner&) const = default;
};

// One field of each kind; `tail` is defaulted (7.5), `year` optional.
struct Probe {
  std::string id;
  double x = 0.0;
  std::uint8_t small = 0;
  std::uint64_t count = 0;
  bool flag = false;
  std::optional<std::uint32_t> year;
  std::vector<Inner> items;
  Tone tone = Tone::Red;
  double tail = 0.0;
  bool operator==(const Probe&) const = default;
};

inline double default_tail() { return 7.5; }

// A one-field record, for the singular length text.
struct Single {
  std::vector<double> xs;
  bool operator==(const Single&) const = default;
};

// Holds a raw value, whose nesting counts against the limit.
struct Holder {
  std::string name;
  json::FreedValue raw;
  bool operator==(const Holder&) const = default;
};

// A data enum with a newtype variant, a struct variant and a newtype over a fixed array.
struct Round {
  double r = 0.0;
  bool operator==(const Round&) const = default;
};
struct Box {
  double w = 0.0;
  double h = 0.0;
  bool operator==(const Box&) const = default;
};
struct Quad {
  std::array<Inner, 4> corners{};
  bool operator==(const Quad&) const = default;
};
using Shape = std::variant<Round, Box, Quad>;

enum class Solo : std::uint8_t { Only };

}  // namespace quenra::probe

namespace quenra::json {

template <>
struct VariantEnum<probe::Shape> {
  static constexpr std::array<std::string_view, 3> names{"Round", "Box", "Quad"};
};
template <>
struct Newtype<probe::Round> {
  static constexpr auto member = &probe::Round::r;
};
template <>
struct Record<probe::Box> {
  static constexpr std::string_view expected = "struct variant Shape::Box";
  static constexpr auto fields = std::tuple{required("w", &probe::Box::w), required("h", &probe::Box::h)};
};
template <>
struct Newtype<probe::Quad> {
  static constexpr auto member = &probe::Quad::corners;
};
template <>
struct UnitEnum<probe::Solo> {
  static constexpr std::array<std::string_view, 1> names{"Only"};
};

template <>
struct UnitEnum<probe::Tone> {
  static constexpr std::array<std::string_view, 3> names{"Red", "Green", "Blue"};
};
template <>
struct Record<probe::Inner> {
  static constexpr std::string_view expected = "struct Inner";
  static constexpr auto fields = std::tuple{required("a", &probe::Inner::a), required("b", &probe::Inner::b)};
};
template <>
struct Record<probe::Probe> {
  static constexpr std::string_view expected = "struct Probe";
  static constexpr auto fields = std::tuple{
      required("id", &probe::Probe::id),
      required("x", &probe::Probe::x),
      required("small", &probe::Probe::small),
      required("count", &probe::Probe::count),
      required("flag", &probe::Probe::flag),
      optional("year", &probe::Probe::year),
      required("items", &probe::Probe::items),
      required("tone", &probe::Probe::tone),
      defaulted("tail", &probe::Probe::tail, &probe::default_tail),
  };
};
template <>
struct Record<probe::Single> {
  static constexpr std::string_view expected = "struct Single";
  static constexpr auto fields = std::tuple{required("xs", &probe::Single::xs)};
};
template <>
struct Record<probe::Holder> {
  static constexpr std::string_view expected = "struct Holder";
  static constexpr auto fields =
      std::tuple{required("name", &probe::Holder::name), required("raw", &probe::Holder::raw)};
};

}  // namespace quenra::json

namespace quenra::probe {
QUENRA_JSON_NAMED(Probe, probe, to_json_text, from_json_text);
QUENRA_JSON_NAMED(Inner, inner, to_json_text, from_json_text, from_json_object, list_from_json_text,
                  list_from_json_array);
QUENRA_JSON_NAMED(Tone, tone, from_json_text, from_json_value);
QUENRA_JSON_NAMED(Shape, shape, from_json_text);

// Reads `text` through the text reader and, parsed, through the value reader; gives the
// two messages ("" for success) so one table row checks both.
template <class T>
std::pair<std::string, std::string> both_messages(std::string_view text) {
  auto from_text = json::from_text<T>(text);
  std::string text_msg = from_text.ok() ? "" : from_text.error().message;
  auto parsed = parse_json_value(text);
  if (!parsed.ok()) return {text_msg, "unparsable: " + parsed.error().to_string()};
  auto from_value = json::from_value<T>(*parsed);
  std::string value_msg = from_value.ok() ? "" : from_value.error().message;
  if (from_text.ok() && from_value.ok() && !(*from_text == *from_value)) value_msg = "differs";
  return {text_msg, value_msg};
}

}  // namespace quenra::probe
