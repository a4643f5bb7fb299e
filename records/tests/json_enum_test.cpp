// Enums: unit variants, variants holding a value and variants with fields, from text and
// from a parsed value.
#include <gtest/gtest.h>

#include "json_probe.h"

namespace quenra::probe {
namespace {

// text_msg is empty when the text reads; value_msg "=" repeats text_msg, and "unparsable" means
// the value path fails to parse the text at all.
struct EnumCase {
  std::string_view text;
  std::string_view text_msg;   // "" = reads
  std::string_view value_msg;  // "=" = same as text_msg
};

TEST(JsonEnum, DataVariants) {
  // The text and value paths differ on purpose: from text, a struct variant may come as an array
  // and a duplicate field is refused, while the parsed value keeps only one key and allows neither
  // array form.
  const EnumCase cases[] = {
      {"{\"Round\":1}", "", "="},
      {" { \"Round\" : 2.5 } ", "", "="},
      {"{\"Box\":{\"h\":2,\"w\":1,\"extra\":[0]}}", "", "="},
      {"{\"Box\":[1,2]}", "", "invalid type: sequence, expected struct variant"},
      {"{\"Box\":[1]}", "invalid length 1, expected struct variant Shape::Box with 2 elements",
       "invalid type: sequence, expected struct variant"},
      {"{\"Box\":[1,2,3]}", "trailing characters", "invalid type: sequence, expected struct variant"},
      {"{\"Box\":3}", "invalid type: integer `3`, expected struct variant Shape::Box",
       "invalid type: integer `3`, expected struct variant"},
      {"{\"Box\":{\"w\":1}}", "missing field `h`", "="},
      {"{\"Box\":{\"w\":1,\"w\":2,\"h\":3}}", "duplicate field `w`", ""},
      {"\"Round\"", "invalid type: unit variant, expected newtype variant", "="},
      {"\"Box\"", "invalid type: unit variant, expected struct variant", "="},
      {"\"Quad\"", "invalid type: unit variant, expected newtype variant", "="},
      {"\"Oval\"", "unknown variant `Oval`, expected one of `Round`, `Box`, `Quad`", "="},
      {"{\"round\":1}", "unknown variant `round`, expected one of `Round`, `Box`, `Quad`", "="},
      {"{\"Round\":\"x\"}", "invalid type: string \"x\", expected f64", "="},
      {"{\"Round\":null}", "invalid type: null, expected f64", "="},
      {"{\"Round\":1,\"Box\":{\"w\":1,\"h\":2}}", "expected value",
       "invalid value: map, expected map with a single key"},
      {"{}", "expected value", "invalid value: map, expected map with a single key"},
      {"3", "expected value", "invalid type: integer `3`, expected string or map"},
      {"[\"Round\",1]", "expected value", "invalid type: sequence, expected string or map"},
      {"null", "expected value", "invalid type: null, expected string or map"},
      {"{\"Round\":1", "EOF while parsing an object", "unparsable"},
      {"{\"Round\" 1}", "expected `:`", "unparsable"},
      // a newtype over four records: exactly four, each in either form
      {"{\"Quad\":[[1,\"a\"],{\"a\":2,\"b\":\"b\"},[3,\"c\"],[4,\"d\"]]}", "", "="},
      {"{\"Quad\":[[1,\"a\"],[2,\"b\"],[3,\"c\"]]}", "invalid length 3, expected an array of length 4", "="},
      {"{\"Quad\":[[1,\"a\"],[2,\"b\"],[3,\"c\"],[4,\"d\"],[5,\"e\"]]}", "trailing characters",
       "invalid length 5, expected fewer elements in array"},
      {"{\"Quad\":{\"FrontLeft\":[1,\"a\"]}}", "invalid type: map, expected an array of length 4", "="},
      {"{\"Quad\":[1,2,3,4]}", "invalid type: integer `1`, expected struct Inner", "="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [text_msg, value_msg] = both_messages<Shape>(c.text);
    EXPECT_EQ(text_msg, c.text_msg);
    // Only the prefix is checked, since the parse error's wording depends on the parser.
    if (c.value_msg == "unparsable") {
      EXPECT_EQ(value_msg.rfind("unparsable", 0), 0u);
    } else {
      EXPECT_EQ(value_msg, c.value_msg == "=" ? c.text_msg : c.value_msg);
    }
  }
}

TEST(JsonEnum, WrittenForms) {
  EXPECT_EQ(json::to_text(Shape{Round{1.2}}), "{\"Round\":1.2}");
  // Struct fields are written in declaration order, whatever order they were read in, as the Box
  // read from {"h":2,"w":1} below shows.
  EXPECT_EQ(json::to_text(Shape{Box{1.0, 20.0}}), "{\"Box\":{\"w\":1.0,\"h\":20.0}}");
  EXPECT_EQ(json::to_text(Shape{Quad{}}),
            "{\"Quad\":[{\"a\":0.0,\"b\":\"\"},{\"a\":0.0,\"b\":\"\"},{\"a\":0.0,\"b\":\"\"},"
            "{\"a\":0.0,\"b\":\"\"}]}");
  EXPECT_EQ(json::to_text(Tone::Green), "\"Green\"");
  EXPECT_EQ(json::to_text(static_cast<Tone>(9)), "null");  // no such variant: no out-of-range name
  const Shape box = *shape_from_json_text("{\"Box\":{\"h\":2,\"w\":1}}");
  EXPECT_EQ(box, Shape(Box{1.0, 2.0}));
  EXPECT_EQ(json::to_text(box), "{\"Box\":{\"w\":1.0,\"h\":2.0}}");
  // A NaN inside a variant's fields is found as non-finite.
  EXPECT_FALSE(json::all_finite(Shape{Box{1.0, std::nan("")}}));
  EXPECT_TRUE(json::all_finite(Shape{Round{1.0}}));
}

TEST(JsonEnum, UnitVariantsAndNameLists) {
  EXPECT_EQ(*tone_from_json_text(" \"Blue\" "), Tone::Blue);
  // From a parsed value, a unit variant also reads in the object form with null content.
  EXPECT_EQ(*tone_from_json_value(JsonValue::parse("{\"Green\":null}")), Tone::Green);
  EXPECT_EQ(tone_from_json_text("\"Blue\" x").error().message, "trailing characters");
  // The '1' is the eighth byte, so the error blames column 8.
  EXPECT_EQ(tone_from_json_text("{\"Red\":1}").error().to_string(),
            "invalid type: integer `1`, expected unit at line 1 column 8");
  EXPECT_EQ(tone_from_json_value(JsonValue::parse("[]")).error().message,
            "invalid type: sequence, expected string or map");
  // With one variant the message says "expected `Only`" rather than "one of".
  EXPECT_EQ(json::from_text<Solo>("\"Other\"").error().message, "unknown variant `Other`, expected `Only`");
  EXPECT_EQ(json::from_text<Shape>("\"x\"").error().message,
            "unknown variant `x`, expected one of `Round`, `Box`, `Quad`");
}

}  // namespace
}  // namespace quenra::probe
