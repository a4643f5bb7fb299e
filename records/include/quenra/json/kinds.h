#pragma once
// Compile-time classification of the value kinds that describe.h lists, shared by the
// writer, the readers and the finiteness check.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quenra/json/describe.h"

namespace quenra::json::detail {

template <class T>
struct OptionalKind : std::false_type {};
template <class T>
struct OptionalKind<std::optional<T>> : std::true_type {
  using inner = T;
};

template <class T>
struct ListKind : std::false_type {};
template <class T, class A>
struct ListKind<std::vector<T, A>> : std::true_type {
  using element = T;
};

template <class T>
struct FixedArrayKind : std::false_type {};
template <class T, std::size_t N>
struct FixedArrayKind<std::array<T, N>> : std::true_type {
  using element = T;
  static constexpr std::size_t size = N;
};

template <class T>
concept Optional = OptionalKind<T>::value;
template <class T>
concept List = ListKind<T>::value;
template <class T>
concept FixedArray = FixedArrayKind<T>::value;
template <class T>
concept DoublePair = std::is_same_v<T, std::pair<double, double>>;
template <class T>
concept Raw = std::is_same_v<T, JsonValue>;
template <class T>
concept Unsigned =
    std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>;

template <class T>
concept RecordType = requires {
  Record<T>::expected;
  Record<T>::fields;
};
template <class T>
concept UnitEnumType = std::is_enum_v<T> && requires {
  UnitEnum<T>::names;
};
template <class T>
concept VariantEnumType = requires {
  VariantEnum<T>::names;
}
&&requires { std::variant_size<T>::value; };
template <class T>
concept NewtypeAlt = requires {
  Newtype<T>::member;
};

// The width name used in integer messages.
template <Unsigned T>
constexpr std::string_view unsigned_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else
    return "usize";
}

template <RecordType T>
constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;

// Calls f(field) for every declared field of T, in declaration order.
template <RecordType T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, Record<T>::fields);
}

// Calls f(field) for field number i; false when i is out of range.
template <RecordType T, class F>
bool with_field(std::size_t i, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool hit = false;
    ((i == I ? (f(std::get<I>(Record<T>::fields)), hit = true) : false) || ...);
    return hit;
  }
  (std::make_index_sequence<field_count<T>>{});
}

// Index of the field whose key is exactly `key`, or -1.
template <RecordType T>
int field_index(std::string_view key) {
  int found = -1;
  int i = 0;
  for_each_field<T>([&](const auto& field) {
    if (found < 0 && field.key == key) found = i;
    ++i;
  });
  return found;
}

// Calls f(std::integral_constant<std::size_t, I>) for alternative number `index` of V.
template <class V, class F>
void with_alternative(std::size_t index, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
  }
  (std::make_index_sequence<std::variant_size_v<V>>{});
}

// Absent fields after an object was read: optional ones become empty, defaulted ones take
// their default. Gives the key of the first absent required field, or nullptr.
template <RecordType T, std::size_t N>
const std::string_view* fill_absent(const std::array<bool, N>& seen, T& out) {
  const std::string_view* missing = nullptr;
  std::size_t i = 0;
  for_each_field<T>([&](const auto& field) {
    if (!seen[i] && missing == nullptr) {
      switch (field.presence) {
        case Presence::Required: missing = &field.key; break;
        case Presence::Optional: out.*field.member = {}; break;
        case Presence::Defaulted: out.*field.member = field.make_default(); break;
      }
    }
    ++i;
  });
  return missing;
}

}  // namespace quenra::json::detail
