// Raw values: the payload parser's number classes, repeated keys and sorted writing.
#include <gtest/gtest.h>

#include "json_probe.h"

namespace quenra::probe {
namespace {

using VT = JsonValue::value_t;

// parse_json_value keeps numbers in three classes. A non-negative integer that fits 64 unsigned
// bits is number_unsigned, and a negative one that fits 64 signed bits is number_integer. A
// fraction, an exponent or a value out of those ranges makes number_float. The written column
// shows floats always get ".0" or an exponent, so "1e2" writes 100.0 and an underflowing 1e-400
// writes 0.0.
TEST(JsonRaw, NumberClasses) {
  const struct {
    const char* text;
    VT kind;
    const char* written;
  } cases[] = {
      {"3", VT::number_unsigned, "3"},
      {"18446744073709551615", VT::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", VT::number_float, "1.8446744073709552e+19"},
      {"-3", VT::number_integer, "-3"},
      {"-9223372036854775808", VT::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", VT::number_float, "-9.223372036854776e+18"},
      {"3.0", VT::number_float, "3.0"},
      {"1e2", VT::number_float, "100.0"},
      {"1e-400", VT::number_float, "0.0"},
  };
  for (const auto& c : cases) {
    const auto v = parse_json_value(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->type(), c.kind) << c.text;
    EXPECT_EQ(json::to_text(*v), c.written) << c.text;
  }
}

TEST(JsonRaw, RepeatedKeysAndSortedOutput) {
  const auto v = parse_json_value(
      " {\"b\":1, \"a\":[1.0,-2,\"x\\n\\u0001\",null,true,{}], \"A\":3.5e20, \"\xc3\xa9\":0, \"b\":[2]} ");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::to_text(*v), "{\"A\":3.5e+20,\"a\":[1.0,-2,\"x\\n\\u0001\",null,true,{}],\"b\":[2],\"\xc3\xa9\":0}");
  // Raw values inside a record are held as read and written the same way.
  const auto h = json::from_text<Holder>("{\"raw\":{\"z\":1,\"a\":[2.50]},\"name\":\"n\"}");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(json::to_text(*h), "{\"name\":\"n\",\"raw\":{\"a\":[2.5],\"z\":1}}");
  // In array form, the first element fills `name` and the second fills `raw` as it is.
  const auto hv = json::from_value<Holder>(*parse_json_value("[\"n\",[1,\"x\",null,{}]]"));
  ASSERT_TRUE(hv.ok());
  EXPECT_EQ(json::to_text(*hv), "{\"name\":\"n\",\"raw\":[1,\"x\",null,{}]}");
}

// all_finite looks into nested arrays and objects. Integers count as finite, and one NaN anywhere
// makes it false.
TEST(JsonRaw, NonFiniteAndErrors) {
  JsonValue v = JsonValue::array({1.0, std::nan("")});
  EXPECT_EQ(json::to_text(v), "[1.0,null]");
  EXPECT_FALSE(json::all_finite(v));
  EXPECT_TRUE(json::all_finite(*parse_json_value("[1,-2,3.5,{\"a\":[0.0]}]")));
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"\xe9t\xe9\"", "invalid UTF-8 in string at line 1 column 2"},  // Latin-1, not UTF-8
      {"{\"\xff\":1}", "invalid UTF-8 in string at line 1 column 3"},
      {"[1e999]", "number out of range at line 1 column 6"},
  };
  for (const auto& c : cases) {
    const auto r = parse_json_value(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace quenra::probe
