#include "quenra/json/parse.h"

#include <utility>

#include "quenra/json/raw.h"
#include "quenra/json/text_reader.h"

namespace quenra {

JsonResult<JsonValue> parse_json_value(std::string_view text) {
  json::TextReader reader(text);
  json::FreedValue value;  // a document refused part way is freed without a work stack
  if (!reader.read_raw(value.value) || !reader.end_whole()) return Err{reader.take_error()};
  return std::move(value.value);
}

}  // namespace quenra
