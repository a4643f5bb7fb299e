/*
 * Holds the shared pieces that the decoders in args.h use: the argument lookup and the two error
 * texts. A missing argument becomes the missing-key message, wrapped in the invalid-args text that
 * names the key and the command.
 */
#include "quenra/commands/args.h"

#include "quenra/json/codec.h"

namespace quenra {
namespace args_detail {

JsonValue* find_arg(JsonValue& args, std::string_view key) {
  // If the arguments are not an object, every key counts as missing. This includes the null value
  // that an empty arguments text parses to.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

}  // namespace args_detail

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view message) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += message;
  return text;
}

Result<std::optional<TargetConfig>> decode_target_config_arg(JsonValue& a, std::string_view c, std::string_view k) {
  const JsonValue* value = args_detail::find_arg(a, k);
  // A null value counts as absent, so an explicit "config": null gives none rather than a decode
  // error.
  if (value == nullptr || value->is_null()) return std::optional<TargetConfig>{};
  auto decoded = json::from_value<TargetConfig>(*value);
  if (!decoded) return Err{invalid_args_text(c, k, decoded.error().to_string())};
  return std::optional<TargetConfig>{std::move(decoded).value()};
}

}  // namespace quenra
