// Deep nesting never overflows the stack: typed and raw values stop at the nesting limit,
// skipped values and raw values built in code are handled at any depth.
#include <gtest/gtest.h>

#include "json_probe.h"

namespace quenra::probe {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDepth, LimitOnTypedAndRawValues) {
  // parse_json_value: 127 open arrays are fine, the 128th is refused.
  EXPECT_TRUE(parse_json_value(nested(127)).ok());
  EXPECT_EQ(parse_json_value(nested(128)).error().to_string(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_json_value(nested(100000)).error().message, "recursion limit exceeded");
  // Inside a record the record's own object takes the first level.
  EXPECT_TRUE(json::from_text<Holder>("{\"name\":\"n\",\"raw\":" + nested(126) + "}").ok());
  EXPECT_EQ(json::from_text<Holder>("{\"name\":\"n\",\"raw\":" + nested(127) + "}").error().message,
            "recursion limit exceeded");
  EXPECT_EQ(json::from_text<Holder>("{\"raw\":" + std::string(100000, '[')).error().message,
            "recursion limit exceeded");
}

TEST(JsonDepth, SkippedValuesAnyDepth) {
  // The value of an unknown key is skipped without counting levels and without recursion.
  const std::string deep = "{\"zz\":" + nested(100000) + ",\"a\":1,\"b\":\"x\"}";
  const auto read = inner_from_json_text(deep);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->b, "x");
  std::string objects = "{\"zz\":";
  for (int i = 0; i < 100000; ++i) objects += "{\"k\":";
  objects += "1" + std::string(100000, '}') + ",\"a\":1,\"b\":\"x\"}";
  EXPECT_TRUE(inner_from_json_text(objects).ok());
  EXPECT_EQ(inner_from_json_text("{\"zz\":" + std::string(100000, '[')).error().message, "EOF while parsing a value");
}

TEST(JsonDepth, RawValuesBuiltInCode) {
  JsonValue deep = JsonValue::array();
  for (int i = 0; i < 100000; ++i) {
    JsonValue outer = JsonValue::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  deep = JsonValue::object({{"k", std::move(deep)}});
  const std::string text = json::to_text(deep);
  EXPECT_EQ(text.size(), 5 + 2 * 100001 + 1u);
  EXPECT_EQ(text.substr(0, 7), "{\"k\":[[");
  EXPECT_TRUE(json::all_finite(deep));
  // Reading it into a record copies it without recursion.
  const JsonValue holder = JsonValue::object({{"name", "n"}, {"raw", std::move(deep)}});
  const auto read = json::from_value<Holder>(holder);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(json::to_text(read->raw), text);
}

}  // namespace
}  // namespace quenra::probe
