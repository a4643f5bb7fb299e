// What parsing a call's arguments can hold at its peak, counted without parsing them.
//
// The arguments are parsed whole into a JsonValue (nlohmann::json over std::map, std::vector
// and std::string) by the records' text reader, then decoded into the body's parameters. The
// scan below walks the text once, as that reader does, and adds up the heap blocks that each
// value it meets makes, at their largest (a vector caught while it grows holds its old and its
// new buffer). A text that is not JSON is counted on: the reader stops at the first fault and
// builds nothing after it, so what is counted past it only adds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quenra/commands/invoke.h"

namespace quenra {
namespace {

// glibc's heap: a block of n bytes takes a chunk of n + 8 rounded up to 16, at least 32.
constexpr std::size_t chunk(std::size_t n) { return n + 8 <= 32 ? 32 : (n + 8 + 15) / 16 * 16; }

constexpr std::size_t kValue = 16;  // sizeof(JsonValue)
// An element of an array: its slot in the vector, which while it doubles holds the old buffer
// (n slots) and the new (2n).
constexpr std::size_t kElement = 3 * kValue;
// An array's vector and the overhead of its two buffers.
constexpr std::size_t kArray = chunk(24) + 2 * 24;
constexpr std::size_t kObject = chunk(48);  // the std::map
constexpr std::size_t kMember = chunk(80);  // a map node: links, key and value
constexpr std::size_t kString = chunk(32);  // a string value's std::string
constexpr std::size_t kShortString = 15;    // held inside the std::string

// The buffer of a string read from `raw` bytes of text (its decoded length is no more). Read
// in one piece (no escape, no byte over 0x7f) it is as long as the string; read piece by piece
// it grows by doubling, at most 2x, and holds the old and the new while it grows.
std::size_t string_buffer(std::size_t raw, bool in_pieces) {
  if (raw <= kShortString) return 0;
  return in_pieces ? 3 * raw + 2 * 24 : chunk(raw < 30 ? 30 : raw + 1);
}

// The reader's key buffer (one per open object, reused, grown to its longest key) and the
// copy the member's node keeps.
std::size_t key_buffers(std::size_t raw) {
  if (raw <= kShortString) return 0;
  return string_buffer(raw, true) + chunk(raw + 1);
}

class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  void run() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      switch (c) {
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

  // The document as the reader builds it, with every vector at its growth peak.
  std::size_t document = 0;
  // Values inside a container: the destructor moves them all onto a work stack (a vector of
  // JsonValue, which doubles as it grows) to free the tree without recursion.
  std::size_t nested = 0;

 private:
  static constexpr std::size_t kTracked = 256;  // beyond the reader's nesting limit

  bool in_object() const {
    if (depth_ == 0 || depth_ > kTracked) return false;
    const std::size_t level = depth_ - 1;
    return (object_bits_[level / 64] >> (level % 64) & 1U) != 0;
  }
  bool in_array() const { return depth_ > 0 && !in_object(); }

  // The slot of a value that starts here.
  void value() {
    if (depth_ > 0) ++nested;
    if (in_array()) document += kElement;
  }

  void open(bool object) {
    value();
    document += object ? kObject : kArray;
    if (depth_ < kTracked) {
      const std::size_t level = depth_;
      const std::uint64_t bit = std::uint64_t{1} << (level % 64);
      object_bits_[level / 64] = object ? (object_bits_[level / 64] | bit) : (object_bits_[level / 64] & ~bit);
    }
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
    const std::size_t start = pos_;
    bool in_pieces = false;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') break;
      if (c == '\\') {
        in_pieces = true;
        ++pos_;  // the escaped byte is never the closing quote
      } else if (c >= 0x80) {
        in_pieces = true;
      }
      ++pos_;
    }
    const std::size_t raw = (pos_ < text_.size() ? pos_ : text_.size()) - start;
    if (pos_ < text_.size()) ++pos_;  // the closing quote
    if (want_key_ && in_object()) {
      want_key_ = false;
      document += kMember + key_buffers(raw);
      return;
    }
    value();
    document += kString + string_buffer(raw, in_pieces);
  }

  // A number, a literal, or bytes that are none: one value up to the next separator.
  void scalar() {
    value();
    want_key_ = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ',' || c == ':' || c == '"' || c == '[' || c == ']' || c == '{' || c == '}' || c == ' ' ||
          c == '\t' || c == '\n' || c == '\r') {
        break;
      }
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool want_key_ = false;
  std::array<std::uint64_t, kTracked / 64> object_bits_{};
};

// The work stack of one destructor run over `nested` values, caught while it grows.
constexpr std::size_t destroy_stack(std::size_t nested) { return 3 * kValue * nested + 2 * 24; }

// Fixed blocks of any call: the reader's and the decoders' small buffers, the answer's text.
constexpr std::size_t kFixed = 4096;

}  // namespace

std::size_t args_parse_cost(std::string_view args_json) {
  Scan scan(args_json);
  scan.run();
  const std::size_t parse = scan.document + destroy_stack(scan.nested);
  // Decoding makes the body's parameters: records, which take less than the values they are
  // read from, or a raw copy of part of the document (a backup's pistons), which takes no more
  // than the whole; the copy too is freed by a destructor run.
  const std::size_t decode = parse;
  // The body works on what it was given: a row per record read, the text each is stored as
  // (SQLite copies what it binds), and an error text that quotes a string of the arguments.
  const std::size_t body = scan.document + 4 * args_json.size();
  return parse + decode + body + kFixed;
}

}  // namespace quenra
