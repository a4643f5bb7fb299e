#pragma once
// How a record or enum declares its JSON form, once. The writer, the text reader, the value
// reader and the finiteness check are generic code over these declarations (see codec.h),
// so a record family is a declaration, not code.
//
// Field value kinds the codec understands:
//   std::string, double, std::uint8_t ("u8"), std::uint32_t ("u32"), std::uint64_t ("usize"),
//   bool, std::optional<T>, std::vector<T>, std::array<T, N> ("an array of length N"),
//   std::pair<double, double> ("a tuple of size 2"), JsonValue (held raw, unchanged),
//   a record (Record<T>), a unit enum (UnitEnum<E>) and a data enum (VariantEnum<std::variant<...>>).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

namespace quenra {

// A parsed JSON value as the command handler hands it over: std::map objects give the
// ascending key order, and the parser keeps the three number classes apart.
using JsonValue = nlohmann::json;

namespace json {

enum class Presence { Required, Optional, Defaulted };

template <class Owner, class Member>
struct Field {
  using owner_type = Owner;
  using member_type = Member;
  std::string_view key;
  Member Owner::*member;
  Presence presence;
  Member (*make_default)();
};

template <class O, class M>
constexpr Field<O, M> required(std::string_view key, M O::*member) {
  return {key, member, Presence::Required, nullptr};
}
// Absent (or null) reads as std::nullopt; written as null.
template <class O, class M>
constexpr Field<O, std::optional<M>> optional(std::string_view key, std::optional<M> O::*member) {
  return {key, member, Presence::Optional, nullptr};
}
// Absent reads as make_default(); in the array form only trailing defaulted fields may be left off.
template <class O, class M>
constexpr Field<O, M> defaulted(std::string_view key, M O::*member, M (*make_default)()) {
  return {key, member, Presence::Defaulted, make_default};
}

// Specialise for each record (and for each struct variant's content), one field for each
// member of the struct (checked where the record is used):
//   template <> struct Record<Piston> {
//     static constexpr std::string_view expected = "struct Piston";
//     static constexpr auto fields = std::tuple{required("id", &Piston::id), ...};
//   };
// `expected` is the text of "invalid type: ..., expected {expected}"; the length text is
// `expected` + " with N elements" (" with 1 element" for one field).
// For struct-variant content: expected = "struct variant MassEntry::AxleSplit".
template <class T>
struct Record;

// Specialise for each unit enum (an enum class whose values are 0..N-1 in discriminant order),
// naming each enumerator by its own name, in value order (checked where the enum is used):
//   template <> struct UnitEnum<Brand> { static constexpr std::array<std::string_view, 2> names{"Fox", "King"}; };
template <class E>
struct UnitEnum;

// Specialise for each data-carrying enum, a std::variant whose alternative i is variant i:
//   template <> struct VariantEnum<MotionRatioInput> {
//     static constexpr std::array<std::string_view, 2> names{"Direct", "Angle"};
//   };
// Each alternative is either a newtype variant (Newtype<Alt> specialised) or a struct variant
// (Record<Alt> specialised).
template <class V>
struct VariantEnum;

// A variant holding one value:
//   template <> struct Newtype<MotionRatioDirect> { static constexpr auto member = &MotionRatioDirect::ratio; };
template <class A>
struct Newtype;

}  // namespace json
}  // namespace quenra
