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
#include "quenra/json/raw.h"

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
concept Raw = std::is_same_v<T, JsonValue> || std::is_same_v<T, FreedValue>;
// A raw value as written: a record holds one as a FreedValue, code may write a plain JsonValue.
inline const JsonValue& raw_of(const JsonValue& v) { return v; }
inline const JsonValue& raw_of(const FreedValue& v) { return v.value; }
// Raw values are read only into a FreedValue: a plain JsonValue read part way would be left to
// its own destructor, which allocates.
template <class T>
concept ReadRaw = std::is_same_v<T, FreedValue>;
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

// What a compiler's __PRETTY_FUNCTION__ spells after `marker`, "V = " for the argument V (GCC:
// "[with auto V = quenra::Brand::Fox; ...]", clang: "[V = quenra::Brand::Fox]").
constexpr std::string_view template_argument(std::string_view pretty, std::string_view marker) {
  const auto from = pretty.find(marker) + marker.size();
  return pretty.substr(from, pretty.find_first_of(";]", from) - from);
}
// `qualified` without its namespaces and enclosing classes.
constexpr std::string_view unqualified(std::string_view qualified) {
  const auto colons = qualified.rfind("::");
  return colons == std::string_view::npos ? qualified : qualified.substr(colons + 2);
}

// The name of the enumerator whose value is V, or "" when no enumerator has that value (the
// compiler then spells a cast, "(quenra::Brand)2").
template <auto V>
constexpr std::string_view enumerator_name() {
  const std::string_view spelled = template_argument(__PRETTY_FUNCTION__, "V = ");
  return spelled.starts_with('(') ? std::string_view() : unqualified(spelled);
}

// E's JSON names, checked against the enum. A unit enum has one name for each enumerator, in
// value order, each the enumerator's own name; a data enum one for each alternative.
template <class E>
requires UnitEnumType<E> || VariantEnumType<E>
constexpr const auto& names_of() {
  if constexpr (UnitEnumType<E>) {
    constexpr auto& names = UnitEnum<E>::names;
    static_assert(enumerator_name<static_cast<E>(names.size())>().empty(),
                  "each enumerator of the enum needs its name in UnitEnum<E>::names");
    static_assert(
        []<std::size_t... I>(std::index_sequence<I...>) {
          return ((enumerator_name<static_cast<E>(I)>() == names[I]) && ...);
        }(std::make_index_sequence<names.size()>{}),
        "UnitEnum<E>::names lists the enumerators' own names in value order");
    return names;
  } else {
    static_assert(VariantEnum<E>::names.size() == std::variant_size_v<E>,
                  "each alternative of the variant needs its name in VariantEnum<V>::names");
    return VariantEnum<E>::names;
  }
}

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

// The number of members of the aggregate T: the most initializers T{...} takes, each of which
// converts to whatever its member is. (Boost.PFR's count makes GCC 12 fail on a JsonValue member.)
struct AnyMember {
  template <class U>
  operator U&() const;  // only ever named in unevaluated braces
};
template <class T, std::size_t... I>
constexpr bool takes_initializers(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyMember{})...}; };
}
template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (takes_initializers<T>(std::make_index_sequence<N + 1>{})) {
    return member_count<T, N + 1>();
  } else {
    return N;
  }
}

// Whether each declared field of T names a member of its own: no member is listed twice.
template <RecordType T>
consteval bool fields_distinct() {
  std::size_t same = 0;
  std::apply(
      [&](const auto&... a) {
        const auto count_equal = [&](const auto& x) {
          const auto equal = [&](const auto& y) {
            if constexpr (std::is_same_v<decltype(x), decltype(y)>) same += x.member == y.member ? 1 : 0;
          };
          (equal(a), ...);
        };
        (count_equal(a), ...);
      },
      Record<T>::fields);
  return same == std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
}

// T's declared fields, checked against the struct: a member without its field line would drop
// out of every JSON form and of the page's types without a word. Every use of the fields goes
// through here, so every record the machinery handles is checked where it is compiled.
template <RecordType T>
constexpr const auto& fields_of() {
  static_assert(std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>> == member_count<T>(),
                "each member of the record needs its line in Record<T>::fields");
  static_assert(fields_distinct<T>(), "a member of the record has two lines in Record<T>::fields");
  return Record<T>::fields;
}

template <RecordType T>
constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(fields_of<T>())>>;

// Calls f(field) for every declared field of T, in declaration order.
template <RecordType T, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, fields_of<T>());
}

// Calls f(field) for field number i; false when i is out of range.
template <RecordType T, class F>
bool with_field(std::size_t i, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool hit = false;
    ((i == I ? (f(std::get<I>(fields_of<T>())), hit = true) : false) || ...);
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
