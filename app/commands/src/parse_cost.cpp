// A bound of what a call's arguments make the back end hold, from one pass over their text.
//
// The arguments are parsed whole into a JsonValue (nlohmann::json over std::map, std::vector
// and std::string), decoded into the body's parameters (raw parts moved, not copied), worked on
// by the body and freed leaf by leaf. What that holds grows with two things the text shows:
// - its bytes: every string and key is held once in the document and once more decoded, may
//   be caught doubling while it is read in pieces, and is written again by the body (the text a
//   record is stored as, SQLite's copy of it, an error text quoting it);
// - its values: each one is a slot in its container's vector (caught doubling: three slots) or
//   a map node, and may be a container or a string of its own. A value other than the first of
//   the text follows one of `[ { , :` outside a string, so those bytes count the values.
// The reader stops where the text nests deeper than it goes, and builds nothing after that.
#include <cstddef>
#include <string_view>

#include "quenra/commands/invoke.h"
#include "quenra/json/text_reader.h"

namespace quenra {
namespace {

// For each byte of text, its string held in the document and decoded, then written by the body
// into the text a record is stored as (caught doubling: three times), copied by SQLite into a
// row, and quoted by an error: about eight times, and some room.
constexpr std::size_t kPerByte = 10;
// For each value, its slot in a vector caught doubling (three 16-byte slots), or a member's
// 80-byte map node over the two bytes of `{ , :` that a member follows; besides, a container's
// own block, or a decoded record's share of what the body makes of it.
constexpr std::size_t kPerValue = 80;
// The reader's nesting limit: it refuses the next level and stops.
constexpr auto kMaxDepth = static_cast<std::size_t>(json::TextReader::kMaxDepth);
// Small blocks of any call: the decoders' and the body's own, SQLite's statements, the answer.
constexpr std::size_t kFixed = std::size_t{64} << 10;

}  // namespace

std::size_t args_parse_cost(std::string_view args_json) {
  std::size_t values = 0;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t read = 0;  // the bytes up to where the reader stops
  for (; read < args_json.size(); ++read) {
    const char c = args_json[read];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) break;
      ++values;
    } else if (c == ']' || c == '}') {
      depth -= depth > 0;
    } else if (c == ',' || c == ':') {
      ++values;
    }
  }
  return kFixed + kPerByte * read + kPerValue * values;
}

}  // namespace quenra
