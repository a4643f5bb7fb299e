// The one UTF-8 rule that the text reader and the store share.
#include <gtest/gtest.h>

#include <string_view>

#include "quenra/json/utf8.h"

namespace quenra::json {
namespace {

struct Utf8Case {
  std::string_view bytes;
  bool valid;
};

TEST(JsonUtf8, WellFormedOnly) {
  using namespace std::string_view_literals;
  const Utf8Case cases[] = {
      {"", true},
      {"plain ascii"sv, true},
      {"nul \0 inside"sv, true},
      {"\xc3\xa9t\xc3\xa9", true},  // two-byte sequences
      {"\xe2\x82\xac", true},       // three bytes
      {"\xf0\x9f\x99\x82", true},   // four bytes
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF, the last code point
      {"\xff", false},
      {"\xe9t\xe9", false},         // Latin-1
      {"\xc0\xaf", false},          // overlong two bytes
      {"\xe0\x80\xaf", false},      // overlong three bytes
      {"\xf0\x80\x80\xaf", false},  // overlong four bytes
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},          // cut short at the end
      {"\xe2\x82x", false},         // cut short by a non-continuation byte
      {"\x80", false},              // a lone continuation byte
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace quenra::json
