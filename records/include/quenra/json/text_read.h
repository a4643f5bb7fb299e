/*
 * Reads typed values straight from JSON text. read_text picks a branch for each value kind at
 * compile time and recurses through records, optionals, lists, arrays and enums. Records take
 * either an object keyed by field or an array in field order, and enums take a bare name or a
 * one-key object found by read_variant_tag. Each reader returns false on its first failure with
 * the error already held in the TextReader, and every caller then returns at once without reading
 * further.
 */
#pragma once
// Typed readers over JSON text, derived from the declarations of describe.h. Each reads one
// value at the reader's position and leaves the reader behind it; the first error ends the
// read (the reader holds it, with its position).
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <variant>

#include "quenra/json/kinds.h"
#include "quenra/json/messages.h"
#include "quenra/json/text_reader.h"

namespace quenra::json {

// Reads an enum's variant name: a bare string (tagged = false), or the one key of an object
// and its ":" (tagged = true; a nesting level is taken, end_enum_object gives it back).
// The variant's index, or -1 on error.
int read_variant_tag(TextReader& r, std::span<const std::string_view> names, bool& tagged);

namespace detail {

// Declared ahead so the record, array and enum readers below can recurse into it.
template <class T>
bool read_text(TextReader& r, T& out);

template <RecordType T>
bool read_record_text_object(TextReader& r, T& out) {
  if (!r.enter()) return false;
  r.bump();
  // Marks which declared fields were read, so fill_absent can fill the rest afterwards.
  std::array<bool, field_count<T>> seen{};
  std::string key;
  for (bool first = true;; first = false) {
    // Going by its use here, a negative result means the reader holds an error and zero means the
    // closing brace was reached.
    const int k = r.next_key(first, key);
    if (k < 0) return false;
    if (k == 0) break;
    const int i = field_index<T>(key);
    // A key the record does not declare is read past with its value and otherwise ignored.
    if (i < 0) {
      if (!r.expect_colon() || !r.skip_value()) return false;
      continue;
    }
    // A repeated declared key is an error here, unlike the raw parser, where the last value wins.
    if (seen[static_cast<std::size_t>(i)]) return r.fail_here(msg::duplicate_field(key));
    if (!r.expect_colon()) return false;
    bool ok = true;
    with_field<T>(static_cast<std::size_t>(i), [&](const auto& field) { ok = read_text(r, out.*field.member); });
    if (!ok) return false;
    seen[static_cast<std::size_t>(i)] = true;
  }
  // fill_absent reports only the first absent required field, and that key names the error.
  if (const auto* missing = fill_absent(seen, out)) return r.fail_here(msg::missing_field(*missing));
  return true;
}

// Elements map to fields in declaration order. For a three-field record whose last field is
// defaulted, [1,2] fills the third with its default, while [1] fails at the second field with
// invalid length 1.
template <RecordType T>
bool read_record_text_array(TextReader& r, T& out) {
  if (!r.enter()) return false;
  r.bump();
  constexpr std::size_t n = field_count<T>;
  bool ended = false;
  bool ok = true;
  std::size_t i = 0;
  for_each_field<T>([&](const auto& field) {
    if (!ok) return;
    // Once the array has closed, next_element is not called again, and every remaining field must
    // be defaulted.
    if (!ended) {
      const int e = r.next_element(i == 0);
      if (e < 0) {
        ok = false;
        return;
      }
      if (e > 0) {
        ok = read_text(r, out.*field.member);
        ++i;
        return;
      }
      ended = true;
    }
    // Only trailing defaulted fields may be left off.
    if (field.presence == Presence::Defaulted) {
      out.*field.member = field.make_default();
      ++i;
      return;
    }
    // At this point i counts the fields filled so far, so it becomes the length in the message.
    ok = r.fail_here(msg::invalid_length(i, msg::with_elements(Record<T>::expected, n)));
  });
  if (!ok) return false;
  // If every field was read before the array closed, its closing bracket is still read here.
  return ended || r.end_array();
}

template <RecordType T>
bool read_record_text(TextReader& r, T& out) {
  const int c = r.peek();
  if (c == '{') return read_record_text_object(r, out);
  if (c == '[') return read_record_text_array(r, out);
  return r.invalid_type(Record<T>::expected);
}

// Exactly n elements are read. Fewer give an invalid-length error carrying the count read so far.
template <class E>
bool read_fixed_text(TextReader& r, E* items, std::size_t n, std::string_view expected) {
  if (r.peek() != '[') return r.invalid_type(expected);
  if (!r.enter()) return false;
  r.bump();
  for (std::size_t i = 0; i < n; ++i) {
    const int e = r.next_element(i == 0);
    if (e < 0) return false;
    if (e == 0) return r.fail_here(msg::invalid_length(i, expected));
    if (!read_text(r, items[i])) return false;
  }
  return r.end_array();
}

template <UnitEnumType E>
bool read_unit_enum_text(TextReader& r, E& out) {
  bool tagged = false;
  const int index = read_variant_tag(r, names_of<E>(), tagged);
  if (index < 0) return false;
  // The index can serve as the value because names_of has checked the enumerators are 0..N-1 in
  // name order.
  out = static_cast<E>(index);
  if (!tagged) return true;
  // In the tagged form the only accepted value is null.
  if (r.peek() == 'n') {
    if (!r.read_literal("null")) return false;
  } else {
    return r.invalid_type("unit");
  }
  return r.end_enum_object();
}

template <VariantEnumType V>
bool read_variant_text(TextReader& r, V& out) {
  bool tagged = false;
  const int index = read_variant_tag(r, names_of<V>(), tagged);
  if (index < 0) return false;
  bool ok = true;
  with_alternative<V>(static_cast<std::size_t>(index), [&](auto I) {
    using A = std::variant_alternative_t<decltype(I)::value, V>;
    // A data variant must be tagged, so a bare name fails as "unit variant".
    if (!tagged) {
      ok = r.fail_here(
          msg::invalid_type(msg::unexpected_unit_variant, NewtypeAlt<A> ? "newtype variant" : "struct variant"));
      return;
    }
    // Emplacing replaces whatever alternative out held before its content is read.
    A& alt = out.template emplace<decltype(I)::value>();
    if constexpr (NewtypeAlt<A>) {
      ok = read_text(r, alt.*Newtype<A>::member);
    } else {
      ok = read_record_text(r, alt);
    }
  });
  return ok && r.end_enum_object();
}

template <class T>
bool read_text(TextReader& r, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (r.peek() == '"') return r.read_string(out);
    return r.invalid_type("a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    const int c = r.peek();
    if (c == 't' || c == 'f') return r.read_bool(out);
    return r.invalid_type("a boolean");
  } else if constexpr (std::is_same_v<T, double>) {
    const int c = r.peek();
    // Only the first character is checked here; read_number reports a malformed number.
    if (c != '-' && (c < '0' || c > '9')) return r.invalid_type("f64");
    Number n;
    if (!r.read_number(n)) return false;
    out = n.f;
    return true;
  } else if constexpr (Unsigned<T>) {
    constexpr std::string_view name = unsigned_name<T>();
    const int c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) return r.invalid_type(name);
    Number n;
    if (!r.read_number(n)) return false;
    // The limit is widened to 64 bits for the comparison, so 300 read as u8 fails with invalid
    // value "integer `300`".
    constexpr std::uint64_t max = std::numeric_limits<T>::max();
    switch (n.kind) {
      case Number::Kind::Unsigned:
        if (n.u > max) return r.fail_here(msg::invalid_value(msg::unexpected_unsigned(n.u), name));
        out = static_cast<T>(n.u);
        return true;
      case Number::Kind::Signed:
        if (n.i < 0) return r.fail_here(msg::invalid_value(msg::unexpected_signed(n.i), name));
        out = static_cast<T>(n.i);  // only -0 comes here
        return true;
      case Number::Kind::Float: break;
    }
    // A number the parser classed as float is rejected even when it has no fractional part.
    return r.fail_here(msg::invalid_type(msg::unexpected_float(n.f), name));
  } else if constexpr (Optional<T>) {
    if (r.peek() == 'n') {
      out.reset();
      return r.read_literal("null");
    }
    return read_text(r, out.emplace());
  } else if constexpr (List<T>) {
    if (r.peek() != '[') return r.invalid_type("a sequence");
    if (!r.enter()) return false;
    r.bump();
    // The old contents are cleared first. A failed read leaves the elements read up to that point.
    out.clear();
    for (bool first = true;; first = false) {
      const int e = r.next_element(first);
      if (e < 0) return false;
      if (e == 0) return true;
      if (!read_text(r, out.emplace_back())) return false;
    }
  } else if constexpr (FixedArray<T>) {
    // Static, so the message is built only once for each array type.
    static const std::string expected = msg::array_of_length(FixedArrayKind<T>::size);
    return read_fixed_text(r, out.data(), out.size(), expected);
  } else if constexpr (DoublePair<T>) {
    // The pair is read into locals first, so out changes only when both elements were read.
    double both[2] = {0.0, 0.0};
    if (!read_fixed_text(r, both, 2, msg::tuple_of_two)) return false;
    out = {both[0], both[1]};
    return true;
  } else if constexpr (Raw<T>) {
    static_assert(ReadRaw<T>, "a raw value is read into a json::FreedValue");
    return r.read_raw(out.value);
  } else if constexpr (RecordType<T>) {
    return read_record_text(r, out);
  } else if constexpr (UnitEnumType<T>) {
    return read_unit_enum_text(r, out);
  } else if constexpr (VariantEnumType<T>) {
    return read_variant_text(r, out);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form declared for this type");
  }
}

}  // namespace detail
}  // namespace quenra::json
