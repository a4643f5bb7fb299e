// What parsing a call's arguments can hold at its peak, counted without parsing them.
//
// The arguments are parsed whole into a JsonValue (nlohmann::json over std::map, std::vector
// and std::string) by the records' text reader, decoded into the body's parameters, and freed
// when the call ends. The scan below walks the text once as that reader does and adds up the
// heap blocks each value makes: once as the finished document holds them, and once at their
// largest while the reader builds them (a vector caught growing holds its old and its new
// buffer). The reader stops at the first fault and builds nothing after it, so whatever is
// counted past a fault only adds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quenra/commands/invoke.h"

namespace quenra {
namespace {

// glibc's heap: a block of n bytes takes a chunk of n + 8 rounded up to 16, at least 32.
constexpr std::size_t chunk(std::size_t n) { return n + 8 <= 32 ? 32 : (n + 8 + 15) / 16 * 16; }

constexpr std::size_t kValue = 16;       // sizeof(JsonValue)
constexpr std::size_t kBlockSlack = 24;  // a chunk's header and rounding beyond what it holds

// What one value, or one part of it, holds: in the finished document, and at most while built.
struct Held {
  std::size_t done;
  std::size_t building;
};

// An element's slot in its array's vector: the vector at most doubles past its size, and while
// it grows it holds the old buffer beside the new.
constexpr Held kElement{2 * kValue, 3 * kValue};
// An array's std::vector and the slack of its buffer (two buffers while it grows).
constexpr Held kArray{chunk(24) + kBlockSlack, chunk(24) + 2 * kBlockSlack};
constexpr Held kObject{chunk(48), chunk(48)};  // the std::map
constexpr Held kMember{chunk(80), chunk(80)};  // a map node: links, key and value
constexpr Held kString{chunk(32), chunk(32)};  // a string value's std::string
constexpr std::size_t kInline = 15;            // bytes a std::string holds without a buffer

// A string's buffer for `bytes` decoded bytes. Read in one piece (no escape, no byte over 0x7f)
// it is made once at its length (30 at least); read piece by piece it doubles as it grows.
Held string_buffer(std::size_t bytes, bool in_pieces) {
  if (bytes <= kInline) return {0, 0};
  if (!in_pieces) {
    const std::size_t one = chunk(bytes < 30 ? 30 : bytes + 1);
    return {one, one};
  }
  return {2 * bytes + kBlockSlack, 3 * bytes + 2 * kBlockSlack};
}

// A member's key: the node's copy, and while reading, the reader's key buffer of the open
// object (reused from key to key, so grown at most to twice the longest, and a third while it
// grows).
Held key_buffers(std::size_t bytes) {
  if (bytes <= kInline) return {0, 0};
  const std::size_t copy = chunk(bytes + 1);
  return {copy, copy + 3 * bytes + 2 * kBlockSlack};
}

class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  void run() {
    while (pos_ < text_.size() && !past_limit_) {
      switch (text_[pos_]) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':': ++pos_; break;
        case ',':
          ++pos_;
          if (in_object()) want_key_ = true;
          break;
        case '"': string(); break;
        case '[': open(false); break;
        case '{': open(true); break;
        case ']':
        case '}': close(); break;
        default: scalar(); break;
      }
    }
  }

  std::size_t done = 0;      // the finished document
  std::size_t building = 0;  // the document at its peak while the reader builds it
  // Values inside a container: a destructor moves them all onto a work stack (a vector of
  // JsonValue, doubling as it grows) to free the tree without recursion.
  std::size_t nested = 0;
  std::size_t string_bytes = 0;  // decoded, of every string and key
  // Whether the text nests deeper than the reader goes: it stops there, and the call answers
  // its error without decoding anything.
  bool past_limit() const { return past_limit_; }

 private:
  // The reader's nesting limit (TextReader::kMaxDepth): it refuses the next level and stops.
  static constexpr std::size_t kMaxDepth = 127;

  void add(Held held) {
    done += held.done;
    building += held.building;
  }

  bool in_object() const {
    if (depth_ == 0) return false;
    const std::size_t level = depth_ - 1;
    return (object_bits_[level / 64] >> (level % 64) & 1U) != 0;
  }

  // The slot of a value that starts here.
  void value() {
    if (depth_ == 0) return;
    ++nested;
    if (!in_object()) add(kElement);
  }

  void open(bool object) {
    if (depth_ == kMaxDepth) {
      past_limit_ = true;
      return;
    }
    value();
    add(object ? kObject : kArray);
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    std::uint64_t& word = object_bits_[depth_ / 64];
    word = object ? (word | bit) : (word & ~bit);
    ++depth_;
    want_key_ = object;
    ++pos_;
  }

  void close() {
    if (depth_ > 0) --depth_;
    want_key_ = false;
    ++pos_;
  }

  void string() {
    ++pos_;  // the opening quote
    std::size_t raw = 0;
    std::size_t escapes = 0;  // each decodes shorter than it is written
    bool in_pieces = false;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') break;
      if (c == '\\') {
        in_pieces = true;
        ++escapes;
        ++pos_;  // the escaped byte is never the closing quote
        ++raw;
      } else if (c >= 0x80) {
        in_pieces = true;
      }
      ++pos_;
      ++raw;
    }
    if (pos_ < text_.size()) ++pos_;  // the closing quote
    const std::size_t bytes = raw - escapes;
    string_bytes += bytes;
    if (want_key_ && in_object()) {
      want_key_ = false;
      add(kMember);
      add(key_buffers(bytes));
      return;
    }
    value();
    add(kString);
    add(string_buffer(bytes, in_pieces));
  }

  // A number, a literal, or bytes that are none: one value up to the next separator.
  void scalar() {
    value();
    want_key_ = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ',' || c == ':' || c == '"' || c == '[' || c == ']' || c == '{' || c == '}' || c == ' ' || c == '\t' ||
          c == '\n' || c == '\r') {
        break;
      }
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool want_key_ = false;
  bool past_limit_ = false;
  std::array<std::uint64_t, (kMaxDepth + 63) / 64> object_bits_{};
};

// The work stack of one destructor run over `nested` values, caught while it grows.
constexpr std::size_t destroy_stack(std::size_t nested) { return 3 * kValue * nested + 2 * kBlockSlack; }

// Small blocks of any call: the decoders' and the body's own, SQLite's statements, the answer.
constexpr std::size_t kFixed = std::size_t{64} << 10;

}  // namespace

std::size_t args_parse_cost(std::string_view args_json) {
  Scan scan(args_json);
  scan.run();
  const std::size_t stack = destroy_stack(scan.nested);
  if (scan.past_limit()) return scan.building + stack + kFixed;
  // An error text quotes a string of the arguments, built in a few steps.
  const std::size_t answer = 5 * scan.string_bytes;
  // The body works on what it was given: the text each record is stored as (written into a
  // growing string, then copied by SQLite as it binds and stores it), and the answer.
  const std::size_t body = 4 * args_json.size() + answer;
  // Decoding makes the body's parameters: records, which take less than the values they are
  // read from, or a raw copy of part of the document (a backup's pistons), which takes no more
  // than the whole and is copied through a work stack like the destructor's. They live beside
  // the document from the end of its parse to the end of the call, with the body's work, then
  // with their destructor's stack and the answer.
  const std::size_t after_parse = scan.done + std::max(body, stack + answer);
  // The document from its parse to its destructor's run, and beside it either the rest of its
  // building or all that comes after (the document's own destructor needs less: its stack and
  // the answer).
  return scan.done + std::max(scan.building - scan.done, after_parse) + kFixed;
}

}  // namespace quenra
