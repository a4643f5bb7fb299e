/*
 * read_value picks the reading rule for the target type at compile time and recurses into
 * elements, fields and variant contents. Records go through read_record_value, which takes either
 * an object keyed by field names or an array in field order. Fixed-size arrays and pairs of
 * doubles share read_fixed_value. Every reader stops at the first failure, returns false and
 * leaves its message in `error`. Nothing is rolled back, so `out` may hold the fields or elements
 * already read.
 */
#pragma once
// Typed readers over a parsed JsonValue, derived from the declarations of describe.h. Object
// entries are visited in the value's (ascending key) order; no position is ever reported. A
// reader over a value it may change (JsonValue&) moves the raw parts out of it, leaving null in
// their place, where one over a const value copies them.
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "quenra/json/kinds.h"
#include "quenra/json/messages.h"
#include "quenra/json/raw.h"

namespace quenra::json {

// How a value is named when it is of the wrong kind: "null", "integer `3`", "map", ...
std::string describe(const JsonValue& value);

// An enum's variant from a value: a string (content = nullptr) or an object with exactly one
// entry (content = its value). The variant's index, or -1 with `error` set.
int value_variant_tag(const JsonValue& value, std::span<const std::string_view> names, const JsonValue*& content,
                      std::string& error);

namespace detail {

// Always returns false, so a caller can write `return wrong_type(...)`; the message names the
// value as describe() shows it.
inline bool wrong_type(const JsonValue& v, std::string_view expected, std::string& error) {
  error = msg::invalid_type(describe(v), expected);
  return false;
}

// The source of a reader: a value to copy raw parts from, or one to move them out of.
template <class V>
concept Source = std::is_same_v<std::remove_const_t<V>, JsonValue>;

// Declared ahead because the record and fixed-size readers below call it before its definition.
template <class T, Source V>
bool read_value(V& v, T& out, std::string& error);

// Keys that name no field are skipped. Because entries come in ascending key order, the first
// failing field is the first by key, not by declaration.
template <RecordType T, Source V>
bool read_record_object(V& v, T& out, std::string& error) {
  if (!v.is_object()) return wrong_type(v, Record<T>::expected, error);
  std::array<bool, field_count<T>> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    const int i = field_index<T>(it.key());
    if (i < 0) continue;
    bool ok = true;
    with_field<T>(static_cast<std::size_t>(i),
                  [&](const auto& field) { ok = read_value(it.value(), out.*field.member, error); });
    if (!ok) return false;
    // A field counts as seen only after it has been read without error.
    seen[static_cast<std::size_t>(i)] = true;
  }
  // fill_absent is handed the flags of the fields met. A non-null result names a field it could
  // not supply.
  if (const auto* missing = fill_absent(seen, out)) {
    error = msg::missing_field(*missing);
    return false;
  }
  return true;
}

// Example: for a record with 4 fields and the array [a, b], fields 0 and 1 are read. Field 2 gets
// its default if Defaulted; otherwise the read fails with invalid_length(2, "... with 4
// elements"), the index of the first field that has no element.
template <RecordType T, Source V>
bool read_record_array(V& v, T& out, std::string& error) {
  if (!v.is_array()) return wrong_type(v, Record<T>::expected, error);
  constexpr std::size_t n = field_count<T>;
  const std::size_t length = v.size();
  std::size_t i = 0;
  bool ok = true;
  for_each_field<T>([&](const auto& field) {
    // for_each_field cannot stop early, so the remaining fields are passed over once a field has
    // failed.
    if (!ok) return;
    if (i < length) {
      ok = read_value(v[i], out.*field.member, error);
    } else if (field.presence == Presence::Defaulted) {
      out.*field.member = field.make_default();
    } else {
      error = msg::invalid_length(i, msg::with_elements(Record<T>::expected, n));
      ok = false;
    }
    ++i;
  });
  if (!ok) return false;
  // Extra elements are checked only after every field has been read, so an error inside a field
  // wins over the length error.
  if (length > n) {
    error = msg::invalid_length(length, msg::fewer_elements);
    return false;
  }
  return true;
}

template <RecordType T, Source V>
bool read_record_value(V& v, T& out, std::string& error) {
  if (v.is_array()) return read_record_array(v, out, error);
  if (v.is_object()) return read_record_object(v, out, error);
  return wrong_type(v, Record<T>::expected, error);
}

// `n` is the exact count. For n = 3 and a 2-element array, items 0 and 1 are read and then
// invalid_length(2, expected) reports the real length. For a 4-element array, all 3 items are read
// before the length error.
template <class E, Source V>
bool read_fixed_value(V& v, E* items, std::size_t n, std::string_view expected, std::string& error) {
  if (!v.is_array()) return wrong_type(v, expected, error);
  const std::size_t length = v.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= length) {
      error = msg::invalid_length(length, expected);
      return false;
    }
    if (!read_value(v[i], items[i], error)) return false;
  }
  if (length > n) {
    error = msg::invalid_length(length, msg::fewer_elements);
    return false;
  }
  return true;
}

template <class T, Source V>
bool read_value(V& v, T& out, std::string& error) {
  using VT = JsonValue::value_t;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return wrong_type(v, "a string", error);
    // The string is copied even from a non-const source, because the reference taken is const.
    out = v.template get_ref<const std::string&>();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return wrong_type(v, "a boolean", error);
    out = v.template get<bool>();
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    // All three number classes are accepted. Large integers are converted to the nearest double.
    switch (v.type()) {
      case VT::number_unsigned: out = static_cast<double>(v.template get<std::uint64_t>()); return true;
      case VT::number_integer: out = static_cast<double>(v.template get<std::int64_t>()); return true;
      case VT::number_float: out = v.template get<double>(); return true;
      default: return wrong_type(v, "f64", error);
    }
  } else if constexpr (Unsigned<T>) {
    constexpr std::string_view name = unsigned_name<T>();
    constexpr std::uint64_t max = std::numeric_limits<T>::max();
    switch (v.type()) {
      case VT::number_unsigned: {
        const auto u = v.template get<std::uint64_t>();
        if (u > max) {
          error = msg::invalid_value(msg::unexpected_unsigned(u), name);
          return false;
        }
        out = static_cast<T>(u);
        return true;
      }
      case VT::number_integer: {
        const auto i = v.template get<std::int64_t>();
        // The sign is tested first, so only non-negative values are cast to compare with max.
        if (i < 0 || static_cast<std::uint64_t>(i) > max) {
          error = msg::invalid_value(msg::unexpected_signed(i), name);
          return false;
        }
        out = static_cast<T>(i);
        return true;
      }
      case VT::number_float:
        error = msg::invalid_type(msg::unexpected_float(v.template get<double>()), name);
        return false;
      default: return wrong_type(v, name, error);
    }
  } else if constexpr (Optional<T>) {
    // Null clears the optional; any other value is read into a freshly emplaced one.
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return read_value(v, out.emplace(), error);
  } else if constexpr (List<T>) {
    if (!v.is_array()) return wrong_type(v, "a sequence", error);
    // The list is cleared first. On failure it keeps the elements read so far, plus the element
    // that failed, since emplace_back runs before its read.
    out.clear();
    out.reserve(v.size());
    for (auto& element : v) {
      if (!read_value(element, out.emplace_back(), error)) return false;
    }
    return true;
  } else if constexpr (FixedArray<T>) {
    // The message text is built once per type T.
    static const std::string expected = msg::array_of_length(FixedArrayKind<T>::size);
    return read_fixed_value(v, out.data(), out.size(), expected, error);
  } else if constexpr (DoublePair<T>) {
    double both[2] = {0.0, 0.0};
    if (!read_fixed_value(v, both, 2, msg::tuple_of_two, error)) return false;
    out = {both[0], both[1]};
    return true;
  } else if constexpr (Raw<T>) {
    static_assert(ReadRaw<T>, "a raw value is read into a json::FreedValue");
    if constexpr (std::is_const_v<V>) {
      out = FreedValue(copy_raw(v));
    } else {
      out = FreedValue(std::move(v));
    }
    return true;
  } else if constexpr (RecordType<T>) {
    return read_record_value(v, out, error);
  } else if constexpr (UnitEnumType<T>) {
    // Accepts "FrontLeft" or {"FrontLeft": null}; {"FrontLeft": 1} fails as not a unit. The index
    // becomes the enum value, so the order of the names must follow the discriminants.
    const JsonValue* content = nullptr;
    const int index = value_variant_tag(v, names_of<T>(), content, error);
    if (index < 0) return false;
    if (content != nullptr && !content->is_null()) return wrong_type(*content, "unit", error);
    out = static_cast<T>(index);
    return true;
  } else if constexpr (VariantEnumType<T>) {
    const JsonValue* content = nullptr;
    const int index = value_variant_tag(v, names_of<T>(), content, error);
    if (index < 0) return false;
    bool ok = true;
    with_alternative<T>(static_cast<std::size_t>(index), [&](auto I) {
      using A = std::variant_alternative_t<decltype(I)::value, T>;
      constexpr std::string_view kind = NewtypeAlt<A> ? "newtype variant" : "struct variant";
      // A bare string names a variant without content, which a newtype or struct variant cannot
      // take.
      if (content == nullptr) {
        error = msg::invalid_type(msg::unexpected_unit_variant, kind);
        ok = false;
        return;
      }
      // `out` switches to the chosen alternative before its content is read, so a failed read
      // leaves that alternative in place.
      A& alt = out.template emplace<decltype(I)::value>();
      if constexpr (NewtypeAlt<A>) {
        ok = read_value(*content, alt.*Newtype<A>::member, error);
      } else if (content->is_object()) {
        ok = read_record_object(*content, alt, error);
      } else {
        ok = wrong_type(*content, kind, error);
      }
    });
    return ok;
  } else {
    // The condition depends on T, so it fires only for a type with no declared form.
    static_assert(sizeof(T) == 0, "no JSON form declared for this type");
  }
}

}  // namespace detail
}  // namespace quenra::json
