// Syntax errors of the text readers, with their positions.
#include <gtest/gtest.h>

#include <random>

#include "json_probe.h"

namespace quenra::probe {
namespace {

// The error column holds the full to_string text, message plus position, or "" when the read
// succeeds.
struct SyntaxCase {
  std::string_view text;
  std::string_view error;  // message and position
};

TEST(JsonSyntax, MessagesAndPositions) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n\t ", "EOF while parsing a value at line 2 column 3"},
      {"{\"a\":1,\"b\":\"x\"} x", "trailing characters at line 1 column 17"},
      {"{\"a\":1,\"b\":\"x\"}\n\r\t ", ""},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":\"x\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 8"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 6"},
      {"{\"b\":\"ab", "EOF while parsing a string at line 1 column 9"},
      {"{\"b\":\"a\\qb\"}", "invalid escape at line 1 column 9"},
      {"{\"b\":\"\\u12\"}", "invalid escape at line 1 column 11"},
      {"{\"b\":\"\\uD800\"}", "unexpected end of hex escape at line 1 column 13"},
      {"{\"b\":\"\\uD800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 18"},
      {"{\"b\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 12"},
      {"{\"b\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"b\":\"\xff\"}", "invalid UTF-8 in string at line 1 column 7"},
      {"{\"b\":\"\xc0\xaf\"}", "invalid UTF-8 in string at line 1 column 7"},          // overlong
      {"{\"b\":\"\xed\xa0\x80\"}", "invalid UTF-8 in string at line 1 column 7"},      // surrogate
      {"{\"b\":\"\xf4\x90\x80\x80\"}", "invalid UTF-8 in string at line 1 column 7"},  // > U+10FFFF
      {"{\"b\":\"\xe2\x82\"}", "invalid UTF-8 in string at line 1 column 7"},          // cut short
      {"{\"zz\":\"\xff\"}", "invalid UTF-8 in string at line 1 column 8"},             // skipped too
      {"{\"a\":tru}", "expected ident at line 1 column 9"},
      {"{\"a\":nul", "EOF while parsing a value at line 1 column 9"},
      {"{\"a\":01}", "invalid number at line 1 column 7"},
      {"{\"a\":-}", "invalid number at line 1 column 7"},
      {"{\"a\":1.}", "invalid number at line 1 column 8"},
      {"{\"a\":1e}", "invalid number at line 1 column 8"},
      {"{\"a\":1e400}", "number out of range at line 1 column 10"},
      {"{\"a\":NaN}", "expected value at line 1 column 6"},
      {"{\"a\":Infinity}", "expected value at line 1 column 6"},
      {"{\"a\":+1}", "expected value at line 1 column 6"},
      {"{\n  \"a\": null\n}", "invalid type: null, expected f64 at line 2 column 11"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
      {"{\"a\":1}", "missing field `b` at line 1 column 7"},
      {"[1,\"x\",2]", "trailing characters at line 1 column 8"},
      {"[1,\"x\",]", "trailing comma at line 1 column 8"},
      {"[1 \"x\"]", "expected `,` or `]` at line 1 column 4"},
      {"[1,\"x\"", "EOF while parsing a list at line 1 column 7"},
      {"[1]", "invalid length 1, expected struct Inner with 2 elements at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      // unknown keys are skipped but must be well-formed
      {"{\"zz\":[1,{\"k\":[true,null,\"s\",-2.5e3]}],\"zz\":{},\"a\":1,\"b\":\"x\"}", ""},
      {"{\"zz\":[1,2,],\"a\":1,\"b\":\"x\"}", "trailing comma at line 1 column 12"},
      {"{\"zz\":{\"k\" 1},\"a\":1,\"b\":\"x\"}", "expected `:` at line 1 column 12"},
      {"{\"zz\":{\"k\":1,},\"a\":1,\"b\":\"x\"}", "trailing comma at line 1 column 14"},
      {"{\"zz\":{1:1},\"a\":1,\"b\":\"x\"}", "key must be a string at line 1 column 8"},
      {"{\"zz\":[1 2],\"a\":1,\"b\":\"x\"}", "expected `,` or `]` at line 1 column 10"},
      {"{\"zz\":[[[", "EOF while parsing a value at line 1 column 10"},
      {"{\"zz\":\"\\x\"}", "invalid escape at line 1 column 9"},
      {"{\"zz\":01}", "invalid number at line 1 column 8"},
  };
  // A successful read maps to "", so success rows compare against an empty string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = inner_from_json_text(c.text);
    EXPECT_EQ(read.ok() ? "" : read.error().to_string(), c.error);
  }
}

// A position of 0, 0 leaves the bare message, and any other position adds " at line L column C".
TEST(JsonSyntax, ErrorText) {
  EXPECT_EQ((JsonError{"missing field `a`", 0, 0}).to_string(), "missing field `a`");
  EXPECT_EQ((JsonError{"trailing comma", 3, 14}).to_string(), "trailing comma at line 3 column 14");
}

// Mangled texts never read past the text or crash; every text error has a position inside it.
TEST(JsonSyntax, SeededMangledTexts) {
  // The base uses every field kind, both Inner forms, a tone in map form and an unknown key. It is
  // checked to read first, so a failure on a mangled copy comes from the edits.
  const std::string base =
      "{\"id\":\"p\\u00e9\",\"x\":-1.5e-3,\"small\":3,\"count\":4,\"flag\":true,\"year\":null,"
      "\"items\":[[1,\"a\"],{\"a\":2,\"b\":\"\\n\"}],\"tone\":{\"Blue\":null},\"zz\":[{}]}";
  ASSERT_TRUE(probe_from_json_text(base).ok());
  // sizeof alphabet - 1 below leaves out the terminating NUL, so only the listed characters are
  // drawn.
  const char alphabet[] = "{}[]:,\"\\ntfu0123456789.eE+-\x01\xc3\xa9\xff ";
  std::mt19937 rng(7);
  for (int round = 0; round < 5000; ++round) {
    std::string text = base;
    // Each round makes 1 to 3 edits: replace one byte, erase 1 to 4 bytes (erase stops at the
    // end), or cut the text at `at`. The !text.empty() guard matters because a cut can leave
    // nothing, and rng() % 0 is undefined.
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 4); break;
        default: text.resize(at); break;
      }
    }
    const auto read = probe_from_json_text(text);
    if (!read.ok()) {
      // Positions start at 1. The column is at most one past the text's length, which allows the
      // spot just after the last byte where EOF is reported.
      EXPECT_GE(read.error().line, 1u) << text;
      EXPECT_GE(read.error().column, 1u) << text;
      EXPECT_LE(read.error().column, text.size() + 1) << text;
    }
    const auto parsed = parse_json_value(text);
    // The value reader's result is thrown away. It only has to return, without crashing, for
    // whatever value parsed.
    if (parsed.ok()) (void)json::from_value<Probe>(*parsed);
  }
}

}  // namespace
}  // namespace quenra::probe
