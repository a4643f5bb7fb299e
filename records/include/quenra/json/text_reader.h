#pragma once
// The text reader core: a cursor over one JSON text with line/column positions, the syntax
// rules and messages, a nesting limit for typed values, and an iterative skipper for the
// values of unknown keys. The typed readers of text_read.h are built on it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quenra/json/describe.h"
#include "quenra/json/error.h"

namespace quenra::json {

// A number literal in the class it was written in.
struct Number {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;  // for Float; for the integer classes, the literal's nearest float
};

class TextReader {
 public:
  // Open arrays/objects allowed at once while reading typed values.
  static constexpr int kMaxDepth = 127;

  explicit TextReader(std::string_view text) : text_(text) {}

  // The next non-whitespace byte (0..255), or -1 at the end of the text.
  int peek();
  void bump() { ++pos_; }

  // Whole-text frame: "EOF while parsing a value" for an empty text; "trailing characters"
  // for anything but whitespace after the value.
  bool begin_whole();
  bool end_whole();

  // Errors: record the message and return false. `fail_here` reports the position of the
  // last byte read, `fail_next` that of the next byte.
  bool fail_here(std::string message);
  bool fail_next(std::string message);
  JsonError take_error() { return std::move(error_); }
  const JsonError& error() const { return error_; }

  // Nesting of typed values: `enter` before consuming "[" or "{", `leave` after the close.
  bool enter();
  void leave() { ++remaining_depth_; }

  // Scalars; each expects peek() to have shown the value's first byte.
  bool read_string(std::string& out);        // at '"'
  bool read_number(Number& out);             // at '-' or a digit
  bool read_literal(std::string_view word);  // "null", "true", "false"
  bool read_bool(bool& out);                 // at 't' or 'f'

  // Fails with "invalid type: {found}, expected {expected}" for the value at the cursor (or the
  // syntax error met while reading it). Always returns false.
  bool invalid_type(std::string_view expected);
  // Fails "EOF while parsing a value" at the end, else "expected value".
  bool expected_value();

  // Arrays, after "[" was consumed (and `enter` taken): `next_element` gives 1 when an element
  // follows, 0 when "]" closed the array (consumed, depth left), -1 on error.
  int next_element(bool first);
  // After the last element a fixed-size form wants: "]" (consumed, depth left) or an error.
  bool end_array();
  // Objects, after "{" was consumed: 1 with the key read (the ":" not yet), 0 when "}" closed
  // the object (consumed, depth left), -1 on error.
  int next_key(bool first, std::string& key);
  bool expect_colon();
  // An enum object after its one entry: "}" (consumed, depth left) or an error.
  bool end_enum_object();

  // Skips one well-formed value of any depth without counting levels; never recurses.
  bool skip_value();
  // Reads one value as a raw JsonValue (repeated keys: the last wins); counts levels.
  bool read_raw(JsonValue& out);

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  int byte() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  bool fail_at(std::size_t index, std::string message);
  bool scan_string(std::string* out);  // at '"'; out null: validate only
  bool read_escape(std::string* out);
  bool read_hex4(std::uint32_t& out);
  bool scan_number(Number* out);
  bool skip_key();  // an object key and its ":" while skipping
  // The separator rules between the entries of an array (close ']') or an object (close '}'):
  // 1 when an entry follows, 0 when `close` ended the container (consumed; a nesting level
  // taken for it is the caller's to give back), -1 on error.
  int next_entry(bool first, char close);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  JsonError error_;
};

}  // namespace quenra::json
