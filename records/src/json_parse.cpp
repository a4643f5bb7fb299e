#include "quenra/json/parse.h"
#include "quenra/json/text_reader.h"

namespace quenra {

JsonResult<JsonValue> parse_json_value(std::string_view text) {
  json::TextReader reader(text);
  JsonValue value;
  if (!reader.read_raw(value) || !reader.end_whole()) return Err{reader.take_error()};
  return value;
}

}  // namespace quenra
