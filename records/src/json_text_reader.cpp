/*
 * Reads JSON text in one forward pass over a byte view held by TextReader, with pos_ as the one
 * cursor that every method moves, and keeps the first failure as a JsonError with a 1-based line
 * and column. A caller goes value by value: begin_whole, then typed reads (strings, numbers,
 * literals) or the container steps next_element, next_key and expect_colon, then end_whole.
 * Containers spend one unit of remaining_depth_ through enter and call leave when they close.
 * skip_value passes over unknown values with its own stack of open brackets instead of recursion,
 * while read_raw builds an untyped JsonValue. A method that fails sets error_ and returns false or
 * -1, and the methods here stop at once when a step they call fails.
 */
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "quenra/json/messages.h"
#include "quenra/json/raw.h"
#include "quenra/json/text_read.h"
#include "quenra/json/text_reader.h"
#include "quenra/json/utf8.h"

namespace quenra::json {

namespace {

// Only these four bytes count as JSON whitespace; a form feed or vertical tab is not skipped.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Picks a 1 to 4 byte form from the size of cp. For example, U+00E9 takes the two-byte branch:
// 0xC0|(0xE9>>6) gives 0xC3 and 0x80|(0xE9&0x3F) gives 0xA9. Here cp comes only from read_escape,
// which never yields a surrogate or a value above 0x10FFFF.
void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether a float literal that does not fit a double is too large (rather than too small):
// its magnitude is at least 1 exactly when the decimal exponent of its first non-zero digit
// is not negative.
bool magnitude_at_least_one(std::string_view lit) {
  std::size_t i = 0;
  if (i < lit.size() && lit[i] == '-') ++i;
  long long first = 0;  // decimal exponent of the first non-zero digit
  bool found = false;
  long long int_digits = 0;
  for (; i < lit.size() && is_digit(lit[i]); ++i, ++int_digits) {
    if (!found && lit[i] != '0') {
      found = true;
      first = int_digits;  // index among integer digits, fixed below
    }
  }
  // Turns the digit's index into a power of ten. For "120e400" the '1' is at index 0 of 3 integer
  // digits, so first = 3-1-0 = 2.
  if (found) first = int_digits - 1 - first;
  if (i < lit.size() && lit[i] == '.') {
    ++i;
    for (long long j = 0; i < lit.size() && is_digit(lit[i]); ++i, ++j) {
      if (!found && lit[i] != '0') {
        found = true;
        // A fraction digit at position j is worth 10^-(j+1); in "0.005e-400" the 5 sits at j=2, so
        // first = -3.
        first = -(j + 1);
      }
    }
  }
  long long exp = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) neg = lit[i++] == '-';
    for (; i < lit.size() && is_digit(lit[i]); ++i) {
      // Stops growing at about 10^12 so a long run of exponent digits cannot overflow long long.
      if (exp < 1000000000000LL) exp = exp * 10 + (lit[i] - '0');
    }
    if (neg) exp = -exp;
  }
  // A literal with no non-zero digit is zero and counts as small. "1e309" gives 0+309 >= 0, too
  // large; "1e-400" gives -400, too small.
  return found && first + exp >= 0;
}

}  // namespace

// Callers treat a negative result as the end of the text.
int TextReader::peek() {
  while (pos_ < text_.size() && is_space(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  return byte();
}

bool TextReader::fail_at(std::size_t index, std::string message) {
  if (index > text_.size()) index = text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (text_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  error_ = JsonError{std::move(message), line, index - line_start + 1};
  return false;
}

// Blames the byte just consumed, for errors found after reading it. fail_next blames the byte not
// yet read.
bool TextReader::fail_here(std::string message) { return fail_at(pos_ == 0 ? 0 : pos_ - 1, std::move(message)); }

bool TextReader::fail_next(std::string message) { return fail_at(pos_, std::move(message)); }

bool TextReader::begin_whole() {
  // Empty or all-whitespace text fails here.
  if (peek() < 0) return fail_next("EOF while parsing a value");
  return true;
}

// After the top-level value, only whitespace may remain.
bool TextReader::end_whole() {
  if (peek() >= 0) return fail_next("trailing characters");
  return true;
}

bool TextReader::enter() {
  // The counter is decremented first, so the level that brings it to zero is refused. A start of N
  // allows N-1 open containers; the depth test accepts 127 arrays and refuses the 128th.
  if (--remaining_depth_ == 0) return fail_next("recursion limit exceeded");
  return true;
}

// Precondition: pos_ is on the opening quote. out is replaced, not appended to.
bool TextReader::read_string(std::string& out) {
  out.clear();
  return scan_string(&out);
}

bool TextReader::scan_string(std::string* out) {
  // The quote is not checked here; every caller peeks '"' first.
  ++pos_;  // the opening quote
  for (;;) {
    const std::size_t start = pos_;
    // Fast path: a run of plain ASCII goes to out in one append. It stops at a quote, a backslash,
    // a control byte or any byte of 0x80 or above.
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    // With out null, the string is only checked; the skip paths use this.
    if (out != nullptr) out->append(text_.data() + start, pos_ - start);
    if (at_end()) return fail_next("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!read_escape(out)) return false;
      continue;
    }
    if (c < 0x20) return fail_next("control character (\\u0000-\\u001F) found while parsing a string");
    // A non-ASCII byte must start a complete, well-formed UTF-8 sequence, which is copied
    // unchanged; "é" as C3 A9 gives len 2.
    const std::size_t len = utf8_length(text_, pos_);
    if (len == 0) return fail_next("invalid UTF-8 in string");
    if (out != nullptr) out->append(text_.data() + pos_, len);
    pos_ += len;
  }
}

// Reads exactly four hex digits of either case, most significant first: "00e9" gives 0xE9. pos_
// has already passed a bad digit, so fail_here points at it.
bool TextReader::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail_next("EOF while parsing a string");
    const char c = text_[pos_++];
    std::uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return fail_here("invalid escape");
    out = out * 16 + d;
  }
  return true;
}

bool TextReader::read_escape(std::string* out) {
  if (at_end()) return fail_next("EOF while parsing a string");
  const char c = text_[pos_++];
  char plain;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      std::uint32_t n1;
      if (!read_hex4(n1)) return false;
      std::uint32_t cp = n1;
      // A low surrogate cannot come first.
      if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
      if (n1 >= 0xD800 && n1 <= 0xDBFF) {
        for (char want : {'\\', 'u'}) {
          if (at_end()) return fail_next("EOF while parsing a string");
          if (text_[pos_++] != want) return fail_here("unexpected end of hex escape");
        }
        std::uint32_t n2;
        if (!read_hex4(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        cp = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
      }
      if (out != nullptr) append_utf8(cp, *out);
      return true;
    }
    // Any other letter, e.g. "\x", fails pointing at that letter.
    default: return fail_here("invalid escape");
  }
  if (out != nullptr) *out += plain;
  return true;
}

bool TextReader::read_number(Number& out) { return scan_number(&out); }

// Checks the JSON number grammar by hand: an optional '-', no leading zero before more digits, and
// at least one digit after '.' and after the exponent mark. Integer digits go into a uint64 until
// it would overflow. Plain integers come out exact as Unsigned or Signed; anything with a
// fraction, an exponent or too many digits goes to from_chars for the nearest double.
bool TextReader::scan_number(Number* out) {
  const std::size_t start = pos_;
  bool negative = false;
  if (byte() == '-') {
    negative = true;
    ++pos_;
  }
  std::uint64_t mantissa = 0;
  bool overflow = false;
  bool fractional = false;
  if (byte() == '0') {
    ++pos_;
    // "01" is refused; "0", "0.5" and "0e1" are allowed.
    if (is_digit(byte())) return fail_next("invalid number");
  } else if (is_digit(byte())) {
    while (is_digit(byte())) {
      const auto d = static_cast<std::uint64_t>(byte() - '0');
      if (!overflow) {
        // mantissa*10+d fits exactly when mantissa <= (max-d)/10. 18446744073709551615 still fits;
        // one more digit sets overflow, but the digits are still consumed.
        if (mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
          overflow = true;
        else
          mantissa = mantissa * 10 + d;
      }
      ++pos_;
    }
  } else {
    return fail_next("invalid number");
  }
  if (byte() == '.') {
    ++pos_;
    if (!is_digit(byte())) return fail_next("invalid number");
    while (is_digit(byte())) ++pos_;
    fractional = true;
  }
  if (byte() == 'e' || byte() == 'E') {
    ++pos_;
    if (byte() == '+' || byte() == '-') ++pos_;
    if (!is_digit(byte())) return fail_next("invalid number");
    while (is_digit(byte())) ++pos_;
    fractional = true;
  }
  // Skip path: the grammar is checked and no value is made.
  if (out == nullptr) return true;
  constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;  // of the most negative int64
  if (!fractional && !overflow) {
    if (!negative) {
      *out = Number{Number::Kind::Unsigned, mantissa, 0, static_cast<double>(mantissa)};
      return true;
    }
    // Negative magnitudes up to 2^63 fit int64. -9223372036854775808 is special-cased because
    // negating 2^63 as int64 would overflow; -9223372036854775809 falls through to double.
    if (mantissa <= min_magnitude) {
      const std::int64_t i =
          mantissa == min_magnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mantissa);
      *out = Number{Number::Kind::Signed, 0, i, -static_cast<double>(mantissa)};
      return true;
    }
  }
  // Fractions, exponents and integers beyond 64 bits: the nearest double.
  const std::string_view literal = text_.substr(start, pos_ - start);
  double value = 0.0;
  // The literal already matches the grammar checked above, and from_chars accepts its leading '-'.
  const auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // Out of range covers both overflow and underflow. "1e400" fails, and "-1e-400" reads as -0.0
  // with its sign kept.
  if (res.ec == std::errc::result_out_of_range) {
    if (magnitude_at_least_one(literal)) return fail_here("number out of range");
    value = negative ? -0.0 : 0.0;  // underflow reads as zero
  }
  *out = Number{Number::Kind::Float, 0, 0, value};
  return true;
}

// Compares byte by byte; "nul" at the end gives the EOF message and "nulx" blames the x. Bytes
// after the word are not checked, so in "nullx" the x is left for the next step, e.g. end_whole's
// trailing characters.
bool TextReader::read_literal(std::string_view word) {
  for (char want : word) {
    if (at_end()) return fail_next("EOF while parsing a value");
    if (text_[pos_++] != want) return fail_here("expected ident");
  }
  return true;
}

bool TextReader::read_bool(bool& out) {
  // The word is chosen from the first byte, so the caller must have peeked 't' or 'f'.
  out = byte() == 't';
  return read_literal(out ? "true" : "false");
}

bool TextReader::expected_value() {
  if (peek() < 0) return fail_next("EOF while parsing a value");
  return fail_next("expected value");
}

// Reads the whole offending scalar so the message can quote it, e.g. integer `3`, and blames its
// last byte. A container is blamed at its opening bracket without being read. If the scalar is
// itself malformed, that lexical error is reported instead.
bool TextReader::invalid_type(std::string_view expected) {
  std::string found;
  const int c = peek();
  switch (c) {
    case -1: return fail_next("EOF while parsing a value");
    case '[': return fail_next(msg::invalid_type(msg::unexpected_sequence, expected));
    case '{': return fail_next(msg::invalid_type(msg::unexpected_map, expected));
    case 'n':
      if (!read_literal("null")) return false;
      found = msg::unexpected_null;
      break;
    case 't':
    case 'f': {
      bool b = false;
      if (!read_bool(b)) return false;
      found = msg::unexpected_bool(b);
      break;
    }
    case '"': {
      std::string s;
      if (!read_string(s)) return false;
      found = msg::unexpected_string(s);
      break;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_next("expected value");
      Number n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::Unsigned: found = msg::unexpected_unsigned(n.u); break;
        case Number::Kind::Signed: found = msg::unexpected_signed(n.i); break;
        case Number::Kind::Float: found = msg::unexpected_float(n.f); break;
      }
    }
  }
  return fail_here(msg::invalid_type(found, expected));
}

// Shared step between container members. It returns 0 after consuming close, 1 when a member
// should be read next (after consuming its comma unless first), and -1 after recording an error.
// "[]" closes at once, "[1 2]" gives expected `,` or `]`, and "[1,]" gives trailing comma.
int TextReader::next_entry(bool first, char close) {
  const bool list = close == ']';
  int c = peek();
  if (c == close) {
    ++pos_;
    return 0;
  }
  if (c < 0) {
    fail_next(list ? "EOF while parsing a list" : "EOF while parsing an object");
    return -1;
  }
  if (!first) {
    if (c != ',') {
      fail_next(list ? "expected `,` or `]`" : "expected `,` or `}`");
      return -1;
    }
    ++pos_;
    c = peek();
    if (c == close) {
      fail_next("trailing comma");
      return -1;
    }
    if (c < 0) {
      fail_next("EOF while parsing a value");
      return -1;
    }
  }
  return 1;
}

int TextReader::next_element(bool first) {
  const int e = next_entry(first, ']');
  // The depth level is released only when the container closes.
  if (e == 0) leave();
  return e;
}

// For a fixed-length sequence whose elements were all read, the next byte must be ']'. Extra
// elements give "trailing characters", as in the enum test's [1,2,3] for Box; a comma then ']'
// gives trailing comma.
bool TextReader::end_array() {
  const int c = peek();
  if (c == ']') {
    ++pos_;
    leave();
    return true;
  }
  if (c < 0) return fail_next("EOF while parsing a list");
  if (c == ',') {
    ++pos_;
    if (peek() == ']') return fail_next("trailing comma");
  }
  return fail_next("trailing characters");
}

// key receives the member name; the colon is left for expect_colon.
int TextReader::next_key(bool first, std::string& key) {
  const int e = next_entry(first, '}');
  if (e == 0) leave();
  if (e <= 0) return e;
  if (peek() != '"') {
    fail_next("key must be a string");
    return -1;
  }
  return read_string(key) ? 1 : -1;
}

bool TextReader::expect_colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_next("EOF while parsing an object");
  return fail_next("expected `:`");
}

// An externally tagged variant object holds one key, so a second member gives "expected value", as
// the enum test expects.
bool TextReader::end_enum_object() {
  const int c = peek();
  if (c == '}') {
    ++pos_;
    leave();
    return true;
  }
  if (c < 0) return fail_next("EOF while parsing an object");
  return fail_next("expected value");
}

// Checks the key without building it, then consumes the colon.
bool TextReader::skip_key() {
  if (peek() != '"') return peek() < 0 ? fail_next("EOF while parsing a value") : fail_next("key must be a string");
  return scan_string(nullptr) && expect_colon();
}

// Skips one value of any depth without recursion or depth counting: open holds one byte per
// unclosed container. After each scalar or empty container, the inner loop consumes closers and
// the comma before the next member, plus the key and colon inside objects. So the outer loop
// always starts at a value.
bool TextReader::skip_value() {
  std::string open;  // the enclosing '[' and '{' of the value being skipped
  for (;;) {
    // A value starts here.
    const int c = peek();
    switch (c) {
      case -1: return fail_next("EOF while parsing a value");
      case 'n':
        if (!read_literal("null")) return false;
        break;
      case 't':
        if (!read_literal("true")) return false;
        break;
      case 'f':
        if (!read_literal("false")) return false;
        break;
      case '"':
        if (!scan_string(nullptr)) return false;
        break;
      case '[':
        ++pos_;
        // An empty container is a finished value at once and is never pushed.
        if (peek() == ']') {
          ++pos_;
          break;
        }
        open.push_back('[');
        continue;
      case '{':
        ++pos_;
        if (peek() == '}') {
          ++pos_;
          break;
        }
        // Gives the object message here; skip_key would report EOF while parsing a value.
        if (peek() < 0) return fail_next("EOF while parsing an object");
        if (!skip_key()) return false;
        open.push_back('{');
        continue;
      default:
        if (c != '-' && !is_digit(c)) return fail_next("expected value");
        if (!scan_number(nullptr)) return false;
        break;
    }
    // A value ended: close what is closed, then go on with the next element or entry.
    for (;;) {
      // An empty stack means the outermost value has ended.
      if (open.empty()) return true;
      const char close = open.back() == '[' ? ']' : '}';
      const int e = next_entry(false, close);
      if (e < 0) return false;
      if (e == 0) {
        open.pop_back();
        continue;
      }
      // Inside an object the next member starts with its key and colon.
      if (close == '}' && !skip_key()) return false;
      break;
    }
  }
}

// Recurses once per nesting level, bounded by enter; the stack depth stays at the reader's limit.
bool TextReader::read_raw(JsonValue& out) {
  free_raw(out);  // a value read before in its place (a repeated key) goes without a work stack
  const int c = peek();
  switch (c) {
    case -1: return fail_next("EOF while parsing a value");
    case 'n': out = nullptr; return read_literal("null");
    case 't':
    case 'f': {
      bool b = false;
      if (!read_bool(b)) return false;
      out = b;
      return true;
    }
    case '"': {
      std::string s;
      if (!read_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++pos_;
      out = JsonValue::array();
      for (bool first = true;; first = false) {
        const int e = next_element(first);
        if (e < 0) return false;
        if (e == 0) return true;
        FreedValue item;  // freed without a work stack, also when an allocation fails
        if (!read_raw(item.value)) return false;
        // The item is moved into the array.
        out.push_back(std::move(item.value));
      }
    }
    case '{': {
      if (!enter()) return false;
      ++pos_;
      out = JsonValue::object();
      std::string key;
      for (bool first = true;; first = false) {
        const int k = next_key(first, key);
        if (k < 0) return false;
        if (k == 0) return true;
        if (!expect_colon()) return false;
        FreedValue item;
        if (!read_raw(item.value)) return false;
        JsonValue& slot = out[key];  // a repeated key: the last value wins
        // The old value is freed first, for the same reason as at the top of this method.
        free_raw(slot);
        slot = std::move(item.value);
      }
    }
    default: {
      // Anything else must start a number.
      if (c != '-' && !is_digit(c)) return fail_next("expected value");
      Number n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        // The number keeps its kind: exact unsigned, exact signed or double.
        case Number::Kind::Unsigned: out = n.u; break;
        case Number::Kind::Signed: out = n.i; break;
        case Number::Kind::Float: out = n.f; break;
      }
      return true;
    }
  }
}

// Reads an enum tag. A bare string is an untagged unit name (tagged=false); '{' opens the tagged
// form, spends a depth level and reads the one key. Returns the index in names, or -1 after
// recording an error. In the tagged form the colon is also consumed, leaving the cursor at the
// content; the closing brace is left to the caller. Matching is exact, so "round" does not match
// "Round".
int read_variant_tag(TextReader& r, std::span<const std::string_view> names, bool& tagged) {
  std::string name;
  int c = r.peek();
  if (c == '"') {
    tagged = false;
    if (!r.read_string(name)) return -1;
  } else if (c == '{') {
    tagged = true;
    if (!r.enter()) return -1;
    r.bump();
    c = r.peek();
    if (c == '"') {
      if (!r.read_string(name)) return -1;
    } else if (c < 0) {
      r.fail_next("EOF while parsing a value");
      return -1;
    } else if (c == '}') {
      // "{}" names no variant.
      r.fail_next("expected value");
      return -1;
    } else {
      r.fail_next("key must be a string");
      return -1;
    }
  } else {
    r.expected_value();
    return -1;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      if (tagged && !r.expect_colon()) return -1;
      return static_cast<int>(i);
    }
  }
  // Blames the name's closing quote.
  r.fail_here(msg::unknown_variant(name, names));
  return -1;
}

}  // namespace quenra::json
