#pragma once
// Decoders of the command arguments. Each takes the call's arguments
// (the parsed JSON value), the command name and the argument key, and gives the value or the
// whole error text of the call:
//   "invalid args `<key>` for command `<command>`: <reader's message>"
// An absent key, or arguments that are not an object, give the reader's message
//   "command <command> missing required key <key>".
// A raw part of a value (a backup's pistons) is moved out of the arguments, never copied: the
// arguments are decoded once and then let go.
#include <optional>
#include <string>
#include <string_view>

#include "quenra/json/codec.h"
#include "quenra/records/all.h"
#include "quenra/result.h"

namespace quenra {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message);

namespace args_detail {
// The argument under `key`, or null when it is absent or the arguments are not an object.
JsonValue* find_arg(JsonValue& args, std::string_view key);
std::string missing_key_text(std::string_view command, std::string_view key);
}  // namespace args_detail

// A required argument of any kind, read by the value reader of its type, which also gives the
// invalid-type message naming the kind found and the expected form ("a string", "f64",
// "struct Vehicle", ...).
template <class T>
Result<T> decode_arg(JsonValue& args, std::string_view command, std::string_view key) {
  JsonValue* value = args_detail::find_arg(args, key);
  if (value == nullptr) return Err{invalid_args_text(command, key, args_detail::missing_key_text(command, key))};
  auto decoded = json::take_value<T>(*value);
  if (!decoded) return Err{invalid_args_text(command, key, decoded.error().to_string())};
  return std::move(decoded).value();
}

// The one optional argument: absent or null gives none.
Result<std::optional<TargetConfig>> decode_target_config_arg(JsonValue& args, std::string_view command,
                                                             std::string_view key);

}  // namespace quenra
