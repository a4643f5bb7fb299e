#pragma once
// The one JSON machinery of every record and enum: writers, whole-text readers and readers
// over a parsed JsonValue, all derived from the declarations of describe.h.
//
// Generic operations (namespace quenra::json):
//   write(v, out)            append v's compact JSON to out; cannot fail
//   to_text(v)               a new text holding exactly v's JSON
//   from_text<T>(whole)      read one T from a whole text (only whitespace may follow)
//   from_value<T>(value)     read one T from a parsed value (records: array or object form)
//   take_value<T>(value)     the same, its raw parts moved out of the value (left null), not copied
//   from_object<T>(value)    a record from an object value
//   from_array<T>(value)     a record from an array value
//   all_finite(v)            every double anywhere in v is finite
// QUENRA_JSON_NAMED declares named operations of one type.
#include <string>
#include <string_view>
#include <vector>

#include "quenra/json/describe.h"
#include "quenra/json/error.h"
#include "quenra/json/finite.h"
#include "quenra/json/parse.h"
#include "quenra/json/text_read.h"
#include "quenra/json/value_read.h"
#include "quenra/json/writer.h"

namespace quenra::json {

template <class T>
JsonResult<T> from_text(std::string_view whole) {
  TextReader reader(whole);
  T out{};
  if (!reader.begin_whole() || !detail::read_text(reader, out) || !reader.end_whole()) {
    return Err{reader.take_error()};
  }
  return out;
}

namespace detail {
template <class T, Source V>
JsonResult<T> value_result(V& value) {
  T out{};
  std::string error;
  if (!read_value(value, out, error)) return Err{JsonError{std::move(error)}};
  return out;
}
}  // namespace detail

template <class T>
JsonResult<T> from_value(const JsonValue& value) {
  return detail::value_result<T>(value);
}

template <class T>
JsonResult<T> take_value(JsonValue& value) {
  return detail::value_result<T>(value);
}

template <detail::RecordType T>
JsonResult<T> from_object(const JsonValue& value) {
  T out{};
  std::string error;
  if (!detail::read_record_object(value, out, error)) return Err{JsonError{std::move(error)}};
  return out;
}

template <detail::RecordType T>
JsonResult<T> from_array(const JsonValue& value) {
  T out{};
  std::string error;
  if (!detail::read_record_array(value, out, error)) return Err{JsonError{std::move(error)}};
  return out;
}

}  // namespace quenra::json

// Named operations of one type, for the tests and the fuzzer, which call the records' JSON forms
// by name: QUENRA_JSON_NAMED(Piston, piston, to_json_text, from_json_text) gives
// piston_to_json_text and piston_from_json_text. Use it in the type's namespace. The operations:
//   to_json (append to a text), to_json_text, from_json_text (whole text), from_json_value,
//   from_json_object, from_json_array, list_from_json_text (whole text), list_from_json_array.
#define QUENRA_JSON_NAMED(Type, snake, ...) \
  QUENRA_JSON_EXPAND(QUENRA_JSON_EACH(Type, snake, __VA_ARGS__)) static_assert(true, "")

// One operation after the other: each step leaves the next for a later rescan, which
// QUENRA_JSON_EXPAND provides (enough for all eight).
#define QUENRA_JSON_EACH(Type, snake, op, ...) \
  QUENRA_JSON_OP_##op(Type, snake) __VA_OPT__(QUENRA_JSON_EACH_AGAIN QUENRA_JSON_PARENS(Type, snake, __VA_ARGS__))
#define QUENRA_JSON_EACH_AGAIN() QUENRA_JSON_EACH
#define QUENRA_JSON_PARENS ()
#define QUENRA_JSON_EXPAND(...) QUENRA_JSON_EXPAND3(QUENRA_JSON_EXPAND3(QUENRA_JSON_EXPAND3(__VA_ARGS__)))
#define QUENRA_JSON_EXPAND3(...) QUENRA_JSON_EXPAND1(QUENRA_JSON_EXPAND1(QUENRA_JSON_EXPAND1(__VA_ARGS__)))
#define QUENRA_JSON_EXPAND1(...) __VA_ARGS__

#define QUENRA_JSON_OP_to_json(Type, snake) \
  inline void snake##_to_json(const Type& v, std::string& out) { ::quenra::json::write(v, out); }
#define QUENRA_JSON_OP_to_json_text(Type, snake) \
  inline std::string snake##_to_json_text(const Type& v) { return ::quenra::json::to_text(v); }
#define QUENRA_JSON_OP_from_json_text(Type, snake)                                   \
  inline ::quenra::JsonResult<Type> snake##_from_json_text(std::string_view whole) { \
    return ::quenra::json::from_text<Type>(whole);                                   \
  }
#define QUENRA_JSON_OP_from_json_value(Type, snake)                                         \
  inline ::quenra::JsonResult<Type> snake##_from_json_value(const ::quenra::JsonValue& v) { \
    return ::quenra::json::from_value<Type>(v);                                             \
  }
#define QUENRA_JSON_OP_from_json_object(Type, snake)                                         \
  inline ::quenra::JsonResult<Type> snake##_from_json_object(const ::quenra::JsonValue& v) { \
    return ::quenra::json::from_object<Type>(v);                                             \
  }
#define QUENRA_JSON_OP_from_json_array(Type, snake)                                         \
  inline ::quenra::JsonResult<Type> snake##_from_json_array(const ::quenra::JsonValue& v) { \
    return ::quenra::json::from_array<Type>(v);                                             \
  }
#define QUENRA_JSON_OP_list_from_json_text(Type, snake)                                                \
  inline ::quenra::JsonResult<std::vector<Type>> snake##_list_from_json_text(std::string_view whole) { \
    return ::quenra::json::from_text<std::vector<Type>>(whole);                                        \
  }
#define QUENRA_JSON_OP_list_from_json_array(Type, snake)                                                      \
  inline ::quenra::JsonResult<std::vector<Type>> snake##_list_from_json_array(const ::quenra::JsonValue& v) { \
    return ::quenra::json::from_value<std::vector<Type>>(v);                                                  \
  }

// Each record family's codec is compiled once, in the records library, not again in every file
// that reads or writes it: a family's header declares the instances with QUENRA_JSON_SHARED
// (read and written) or QUENRA_JSON_SHARED_WRITER (only written), and the family's file in
// records/src compiles them with QUENRA_JSON_COMPILE or QUENRA_JSON_COMPILE_WRITER. Files
// instantiate only the thin operations above, which call these. Use them in namespace quenra.
#define QUENRA_JSON_SHARED(Type) QUENRA_JSON_INSTANCES(extern, Type) static_assert(true, "")
#define QUENRA_JSON_SHARED_WRITER(Type) QUENRA_JSON_WRITER_INSTANCES(extern, Type) static_assert(true, "")
#define QUENRA_JSON_COMPILE(Type) QUENRA_JSON_INSTANCES(, Type) static_assert(true, "")
#define QUENRA_JSON_COMPILE_WRITER(Type) QUENRA_JSON_WRITER_INSTANCES(, Type) static_assert(true, "")

#define QUENRA_JSON_WRITER_INSTANCES(keyword, Type)                   \
  keyword template void json::write<Type>(const Type&, std::string&); \
  keyword template bool json::all_finite<Type>(const Type&);
#define QUENRA_JSON_INSTANCES(keyword, Type)                                                                    \
  QUENRA_JSON_WRITER_INSTANCES(keyword, Type)                                                                   \
  keyword template bool json::detail::read_text<Type>(json::TextReader&, Type&);                                \
  keyword template bool json::detail::read_value<Type, const JsonValue>(const JsonValue&, Type&, std::string&); \
  keyword template bool json::detail::read_value<Type, JsonValue>(JsonValue&, Type&, std::string&);
