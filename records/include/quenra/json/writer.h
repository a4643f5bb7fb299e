/*
 * write appends the compact JSON of a value to `out` and never clears it; to_text starts from an
 * empty string. The type's declared form is chosen at compile time. Records become objects holding
 * every field in declaration order, with an empty optional written as null. Unit enums become bare
 * name strings. Variants become one-entry objects {"Name": content}.
 */
#pragma once
// The writer: compact JSON, fields in declaration order, exact string escapes and float text.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quenra/json/describe.h"
#include "quenra/json/float_format.h"
#include "quenra/json/kinds.h"
#include "quenra/json/raw.h"

namespace quenra::json {

// A JSON string: quotes, \" \\ \b \t \n \f \r, other controls as \u00xx; all else as bytes.
void write_string(std::string_view text, std::string& out);
void write_unsigned(std::uint64_t n, std::string& out);

// Declared ahead so the record, variant and sequence helpers can recurse into it.
template <class T>
void write(const T& v, std::string& out);

template <class T>
std::string to_text(const T& v) {
  std::string out;
  write(v, out);
  return out;
}

namespace detail {

template <RecordType T>
void write_record(const T& v, std::string& out) {
  out += '{';
  bool first = true;
  for_each_field<T>([&](const auto& field) {
    if (!first) out += ',';
    first = false;
    write_string(field.key, out);
    out += ':';
    write(v.*field.member, out);
  });
  out += '}';
}

template <class V>
void write_variant(const V& v, std::string& out) {
  // The name is looked up by v.index(), so the names array must follow the alternative order.
  // There is no bare-string form here: every alternative is written with content.
  std::visit(
      [&](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        out += '{';
        write_string(names_of<V>()[v.index()], out);
        out += ':';
        if constexpr (NewtypeAlt<A>) {
          write(alt.*Newtype<A>::member, out);
        } else {
          static_assert(RecordType<A>, "a variant's alternative needs Newtype<> or Record<>");
          write_record(alt, out);
        }
        out += '}';
      },
      v);
}

template <class Seq>
void write_sequence(const Seq& items, std::string& out) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    write(item, out);
  }
  out += ']';
}

}  // namespace detail

template <class T>
void write(const T& v, std::string& out) {
  using namespace detail;
  if constexpr (std::is_same_v<T, std::string>) {
    write_string(v, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    write_double(v, out);
  } else if constexpr (Unsigned<T>) {
    write_unsigned(v, out);
  } else if constexpr (Optional<T>) {
    // An empty optional is written as null, which the reader turns back into an empty optional.
    if (v)
      write(*v, out);
    else
      out += "null";
  } else if constexpr (List<T> || FixedArray<T>) {
    write_sequence(v, out);
  } else if constexpr (DoublePair<T>) {
    out += '[';
    write_double(v.first, out);
    out += ',';
    write_double(v.second, out);
    out += ']';
  } else if constexpr (Raw<T>) {
    write_raw(raw_of(v), out);
  } else if constexpr (RecordType<T>) {
    write_record(v, out);
  } else if constexpr (UnitEnumType<T>) {
    // The value's discriminant selects its name.
    const auto index = static_cast<std::size_t>(v);
    if (index < names_of<T>().size())
      write_string(names_of<T>()[index], out);
    else
      out += "null";  // not a declared variant: no name to write, and never read back
  } else if constexpr (VariantEnumType<T>) {
    write_variant(v, out);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form declared for this type");
  }
}

}  // namespace quenra::json
