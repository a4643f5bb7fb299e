#pragma once
// The one JSON machinery of every record and enum: writers, whole-text readers and readers
// over a parsed JsonValue, all derived from the declarations of describe.h.
//
// Generic operations (namespace quenra::json):
//   write(v, out)            append v's compact JSON to out; cannot fail
//   to_text(v)               a new text holding exactly v's JSON
//   from_text<T>(whole)      read one T from a whole text (only whitespace may follow)
//   from_value<T>(value)     read one T from a parsed value (records: array or object form)
//   from_object<T>(value)    a record from an object value
//   from_array<T>(value)     a record from an array value
//   all_finite(v)            every double anywhere in v is finite
// QUENRA_JSON_RECORD / QUENRA_JSON_ENUM declare the named operations of one type.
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

template <class T>
JsonResult<T> from_value(const JsonValue& value) {
  T out{};
  std::string error;
  if (!detail::read_value(value, out, error)) return Err{JsonError{std::move(error)}};
  return out;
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

// The named operations of a record type, e.g.
// QUENRA_JSON_RECORD(DampingCurve, damping_curve) gives damping_curve_to_json,
// damping_curve_to_json_text, damping_curve_from_json_text (whole text),
// damping_curve_from_json_object / _array / _value, damping_curve_list_from_json_text
// (whole text) and damping_curve_list_from_json_array. Use it in the type's namespace.
// A type that travels only some ways takes only the parts it needs: QUENRA_JSON_WRITER
// (_to_json, _to_json_text), QUENRA_JSON_TEXT_READERS (_from_json_text, _list_from_json_text)
// and QUENRA_JSON_VALUE_READERS (_from_json_object / _array / _value, _list_from_json_array).
#define QUENRA_JSON_RECORD(Type, snake)  \
  QUENRA_JSON_WRITER(Type, snake);       \
  QUENRA_JSON_TEXT_READERS(Type, snake); \
  QUENRA_JSON_VALUE_READERS(Type, snake)

#define QUENRA_JSON_WRITER(Type, snake)                                                           \
  inline void snake##_to_json(const Type& v, std::string& out) { ::quenra::json::write(v, out); } \
  inline std::string snake##_to_json_text(const Type& v) { return ::quenra::json::to_text(v); }   \
  static_assert(true, "")

#define QUENRA_JSON_TEXT_READERS(Type, snake)                                                          \
  inline ::quenra::JsonResult<Type> snake##_from_json_text(std::string_view whole) {                   \
    return ::quenra::json::from_text<Type>(whole);                                                     \
  }                                                                                                    \
  inline ::quenra::JsonResult<std::vector<Type>> snake##_list_from_json_text(std::string_view whole) { \
    return ::quenra::json::from_text<std::vector<Type>>(whole);                                        \
  }                                                                                                    \
  static_assert(true, "")

#define QUENRA_JSON_VALUE_READERS(Type, snake)                                                                \
  inline ::quenra::JsonResult<Type> snake##_from_json_object(const ::quenra::JsonValue& v) {                  \
    return ::quenra::json::from_object<Type>(v);                                                              \
  }                                                                                                           \
  inline ::quenra::JsonResult<Type> snake##_from_json_array(const ::quenra::JsonValue& v) {                   \
    return ::quenra::json::from_array<Type>(v);                                                               \
  }                                                                                                           \
  inline ::quenra::JsonResult<Type> snake##_from_json_value(const ::quenra::JsonValue& v) {                   \
    return ::quenra::json::from_value<Type>(v);                                                               \
  }                                                                                                           \
  inline ::quenra::JsonResult<std::vector<Type>> snake##_list_from_json_array(const ::quenra::JsonValue& v) { \
    return ::quenra::json::from_value<std::vector<Type>>(v);                                                  \
  }                                                                                                           \
  static_assert(true, "")

// The named operations of an enum (unit enum or std::variant data enum):
// snake_to_json, snake_from_json_text (whole text), snake_from_json_value.
#define QUENRA_JSON_ENUM(Type, snake)                                                             \
  inline void snake##_to_json(const Type& v, std::string& out) { ::quenra::json::write(v, out); } \
  inline ::quenra::JsonResult<Type> snake##_from_json_text(std::string_view whole) {              \
    return ::quenra::json::from_text<Type>(whole);                                                \
  }                                                                                               \
  inline ::quenra::JsonResult<Type> snake##_from_json_value(const ::quenra::JsonValue& v) {       \
    return ::quenra::json::from_value<Type>(v);                                                   \
  }                                                                                               \
  static_assert(true, "")
