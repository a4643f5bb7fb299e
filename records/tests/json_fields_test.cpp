// Field rules of records, run through the text reader and the value reader alike.
#include <gtest/gtest.h>

#include "json_probe.h"

namespace quenra::probe {
namespace {

// The declaration-ordered probe object, with one key's value replaced (or the key left out).
constexpr std::string_view kAbsent = "<absent>";
// Builds the object text from the nine base pairs in declaration order, putting `literal` in place
// of the value whose key equals `key`. Passing kAbsent as the literal leaves that pair out. An
// empty key matches no pair, so probe_text("", "") gives the unchanged base object. For example,
// probe_text("small", "256") gives {"id":"p","x":1.5,"small":256,...}.
std::string probe_text(std::string_view key, std::string_view literal) {
  const std::pair<std::string_view, std::string_view> base[] = {{"id", "\"p\""}, {"x", "1.5"},        {"small", "3"},
                                                                {"count", "4"},  {"flag", "true"},    {"year", "2024"},
                                                                {"items", "[]"}, {"tone", "\"Red\""}, {"tail", "1.0"}};
  std::string out = "{";
  for (const auto& [k, v] : base) {
    const std::string_view value = k == key ? literal : v;
    // The skip comes before the comma check, so the separators stay right even when the first pair
    // ("id") is the one dropped.
    if (value == kAbsent) continue;
    // `out` starts as "{", so a size above 1 means a pair is already written and needs a comma
    // before the next.
    if (out.size() > 1) out += ',';
    out += "\"" + std::string(k) + "\":" + std::string(value);
  }
  return out + "}";
}

// One table row: the key to replace, the literal that replaces it, and the message each reader is
// expected to give.
struct FieldCase {
  std::string_view key;
  std::string_view literal;
  std::string_view text_msg;   // "" = reads
  std::string_view value_msg;  // "=" = same as text_msg
};

// Each row changes one key only, so every other field stays valid and any error must come from
// that key. Most rows expect the same message from both readers. They differ where the text reader
// stops on syntax, but the already-parsed value reaches a type or length check. In "[[1,\"b\",2]]"
// the text reader sees a third element as "trailing characters", while the value reader reports
// length 3. An integer one above the `count` maximum is read as a float, so it fails as "floating
// point", not "integer".
const FieldCase kFieldCases[] = {
    // floats: any number, integers converted; nothing else
    {"x", "5", "", "="},
    {"x", "-12", "", "="},
    {"x", "1e-400", "", "="},  // underflow reads as 0
    {"x", "null", "invalid type: null, expected f64", "="},
    {"x", "\"1\"", "invalid type: string \"1\", expected f64", "="},
    {"x", "true", "invalid type: boolean `true`, expected f64", "="},
    {"x", "[]", "invalid type: sequence, expected f64", "="},
    {"x", "{}", "invalid type: map, expected f64", "="},
    // integers: integer literals in range only
    {"small", "255", "", "="},
    {"small", "256", "invalid value: integer `256`, expected u8", "="},
    {"small", "-1", "invalid value: integer `-1`, expected u8", "="},
    {"small", "5.0", "invalid type: floating point `5.0`, expected u8", "="},
    {"small", "1e2", "invalid type: floating point `100.0`, expected u8", "="},
    {"small", "\"5\"", "invalid type: string \"5\", expected u8", "="},
    {"count", "18446744073709551615", "", "="},
    {"count", "18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected usize", "="},
    {"count", "-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected usize", "="},
    {"count", "1.5", "invalid type: floating point `1.5`, expected usize", "="},
    // booleans
    {"flag", "false", "", "="},
    {"flag", "1", "invalid type: integer `1`, expected a boolean", "="},
    {"flag", "null", "invalid type: null, expected a boolean", "="},
    // strings, escapes decoded
    {"id", "\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"", "", "="},
    {"id", "5", "invalid type: integer `5`, expected a string", "="},
    {"id", "\"\"", "", "="},
    {"id", kAbsent, "missing field `id`", "="},
    // optional: null or absent is none
    {"year", "null", "", "="},
    {"year", kAbsent, "", "="},
    {"year", "4294967295", "", "="},
    {"year", "4294967296", "invalid value: integer `4294967296`, expected u32", "="},
    {"year", "2024.5", "invalid type: floating point `2024.5`, expected u32", "="},
    {"year", "\"x\"", "invalid type: string \"x\", expected u32", "="},
    // lists of records, each element in either form
    {"items", "[{\"b\":\"q\",\"a\":2},[3,\"r\"]]", "", "="},
    {"items", "{}", "invalid type: map, expected a sequence", "="},
    {"items", "null", "invalid type: null, expected a sequence", "="},
    {"items", "[1]", "invalid type: integer `1`, expected struct Inner", "="},
    {"items", "[[1]]", "invalid length 1, expected struct Inner with 2 elements", "="},
    {"items", "[[1,\"b\",2]]", "trailing characters", "invalid length 3, expected fewer elements in array"},
    {"items", "[{\"a\":1}]", "missing field `b`", "="},
    {"items", kAbsent, "missing field `items`", "="},
    // unit enums
    {"tone", "\"Blue\"", "", "="},
    {"tone", "{\"Green\":null}", "", "="},
    {"tone", "3", "expected value", "invalid type: integer `3`, expected string or map"},
    {"tone", "\"red\"", "unknown variant `red`, expected one of `Red`, `Green`, `Blue`", "="},
    {"tone", "{\"Red\":1}", "invalid type: integer `1`, expected unit", "="},
    {"tone", "{}", "expected value", "invalid value: map, expected map with a single key"},
    {"tone", "{\"Red\":null,\"Blue\":null}", "expected value", "invalid value: map, expected map with a single key"},
    // defaulted: absent takes the default, null is refused
    {"tail", kAbsent, "", "="},
    {"tail", "null", "invalid type: null, expected f64", "="},
};

// Sends each generated text to both readers through both_messages. SCOPED_TRACE attaches the full
// object text to any failure, because a row shows only the one replaced value.
TEST(JsonFields, EachRuleInTextAndValueReaders) {
  for (const auto& c : kFieldCases) {
    const std::string text = probe_text(c.key, c.literal);
    SCOPED_TRACE(text);
    const auto [text_msg, value_msg] = both_messages<Probe>(text);
    EXPECT_EQ(text_msg, c.text_msg);
    // A value_msg of "=" makes the value reader's expected message the row's text_msg, so rows
    // where both readers agree are written once.
    EXPECT_EQ(value_msg, c.value_msg == "=" ? c.text_msg : c.value_msg);
  }
}

// Checks the stored values, not just success. The integer literal 5 becomes 5.0, and `year` keeps
// the base 2024. A missing `tail` takes default_tail's 7.5 rather than the member initializer 0.0.
TEST(JsonFields, ReadValuesAndDefaults) {
  const auto p = probe_from_json_text(probe_text("x", "5"));
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_EQ(p->x, 5.0);
  EXPECT_EQ(p->year, 2024u);
  const auto absent = probe_from_json_text(probe_text("tail", kAbsent));
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->tail, 7.5);
  // -1e-400 underflows. EXPECT_EQ alone cannot tell -0.0 from 0.0, so signbit checks that the sign
  // of the literal survives.
  const auto tiny = probe_from_json_text(probe_text("x", "-1e-400"));
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(tiny->x, 0.0);
  EXPECT_TRUE(std::signbit(tiny->x));
  const auto escaped = probe_from_json_text(probe_text("id", "\"a\\n\\u00e9\\ud83d\\ude00\""));
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(escaped->id, "a\n\xc3\xa9\xf0\x9f\x98\x80");
}

// Writing always follows the declaration order in Record<Probe>, whatever order the input had. The
// shuffled text also repeats the unknown key "zz" with nested content. Both readers accept it, so
// repeats of unknown keys are skipped, not refused. Reading it and writing again must give exactly
// the canonical text.
TEST(JsonFields, ObjectFormKeyOrderUnknownKeysAndCase) {
  const Probe p = *probe_from_json_text(probe_text("", ""));
  const std::string written = probe_to_json_text(p);
  EXPECT_EQ(written,
            "{\"id\":\"p\",\"x\":1.5,\"small\":3,\"count\":4,\"flag\":true,\"year\":2024,"
            "\"items\":[],\"tone\":\"Red\",\"tail\":1.0}");
  const std::string shuffled =
      "{\"tail\":1.0,\"zz\":{\"deep\":[1,{\"q\":null}]},\"tone\":\"Red\",\"items\":[],"
      "\"year\":2024,\"flag\":true,\"zz\":3,\"count\":4,\"small\":3,\"x\":1.5,\"id\":\"p\"}";
  const auto [text_msg, value_msg] = both_messages<Probe>(shuffled);
  EXPECT_EQ(text_msg, "");
  EXPECT_EQ(value_msg, "");
  EXPECT_EQ(probe_to_json_text(*probe_from_json_text(shuffled)), written);

  // Keys differing only in case are unknown: the first declared key is missing.
  EXPECT_EQ(both_messages<Probe>("{\"ID\":\"p\",\"X\":1}").first, "missing field `id`");
}

TEST(JsonFields, DuplicateKeysAndErrorOrder) {
  // Text: a known key twice is refused; a parsed value keeps the last one.
  const std::string dup = probe_text("", "").insert(1, "\"x\":2,");
  // The insert puts "\"x\":2," right after the opening brace, so `x` appears twice: 2 first, then
  // the base 1.5. The expected pair pins down both results at once.
  EXPECT_EQ(both_messages<Probe>(dup), std::make_pair(std::string("duplicate field `x`"), std::string("")));
  // Two wrong values: text reports the first in the text, a value the first in key order.
  std::string two_wrong = probe_text("x", "\"no\"");
  // The 9 characters replaced are exactly "\"count\":4". Now both `x` and `count` hold wrong
  // values. In the text and in the declaration `x` comes first, but the value reader reports
  // `count` because "count" sorts before "x".
  two_wrong.replace(two_wrong.find("\"count\":4"), 9, "\"count\":-1");
  const auto [text_msg, value_msg] = both_messages<Probe>(two_wrong);
  EXPECT_EQ(text_msg, "invalid type: string \"no\", expected f64");
  EXPECT_EQ(value_msg, "invalid value: integer `-1`, expected usize");
  // A wrong value is reported before a missing key.
  EXPECT_EQ(both_messages<Probe>("{\"x\":null}").first, "invalid type: null, expected f64");
}

// Whole-document rows. value_msg may be "=" or the marker "unparsable", which is matched as a
// prefix.
struct FormCase {
  std::string_view text;
  std::string_view text_msg;
  std::string_view value_msg;  // "=" = same
};

// In array form a Probe is the positional list of its nine fields. The eight-element row shows a
// missing trailing defaulted `tail` is allowed, while seven elements lack the required `tone` and
// fail. In "[\"p\",\"x\"]" the type of the second element fails before the length is checked. With
// a trailing comma, parse_json_value itself fails, so the value reader never runs.
TEST(JsonFields, ArrayFormAndWrongKinds) {
  const FormCase cases[] = {
      {"[\"p\",1.5,3,4,true,null,[],\"Red\",1.0]", "", "="},
      {"[\"p\",1.5,3,4,true,2024,[],\"Red\"]", "", "="},  // trailing defaulted field left off
      {"[\"p\",1.5,3,4,true,2024,[]]", "invalid length 7, expected struct Probe with 9 elements", "="},
      {"[\"p\",1.5,3,4,true]", "invalid length 5, expected struct Probe with 9 elements", "="},
      {"[]", "invalid length 0, expected struct Probe with 9 elements", "="},
      {"[\"p\",1.5,3,4,true,null,[],\"Red\",1.0,0]", "trailing characters",
       "invalid length 10, expected fewer elements in array"},
      {"[\"p\",1.5,3,4,true,null,[],\"Red\",1.0,]", "trailing comma", "unparsable"},
      {"[\"p\",\"x\"]", "invalid type: string \"x\", expected f64", "="},  // element before length
      {"3", "invalid type: integer `3`, expected struct Probe", "="},
      {"\"p\"", "invalid type: string \"p\", expected struct Probe", "="},
      {"null", "invalid type: null, expected struct Probe", "="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [text_msg, value_msg] = both_messages<Probe>(c.text);
    EXPECT_EQ(text_msg, c.text_msg);
    // rfind(prefix, 0) == 0 is a starts-with test. both_messages appends the parser's positioned
    // error after "unparsable: ", and the row does not fix that part.
    if (c.value_msg == "unparsable") {
      EXPECT_EQ(value_msg.rfind("unparsable", 0), 0u);
    } else {
      EXPECT_EQ(value_msg, c.value_msg == "=" ? c.text_msg : c.value_msg);
    }
  }
  // Single has one field, so the length message uses the singular "element".
  EXPECT_EQ(both_messages<Single>("[]").first, "invalid length 0, expected struct Single with 1 element");
  // The list operations take arrays only.
  EXPECT_EQ(inner_list_from_json_text("{}").error().message, "invalid type: map, expected a sequence");
  // Given an object JsonValue where an array is needed, the list reader gives the same message as
  // the text form.
  EXPECT_EQ(inner_list_from_json_array(JsonValue::object()).error().message, "invalid type: map, expected a sequence");
  // inner_from_json_object refuses an array value, although both readers accept the array form of
  // Inner in the field rows.
  EXPECT_EQ(inner_from_json_object(JsonValue::array()).error().message,
            "invalid type: sequence, expected struct Inner");
  // Whitespace around tokens is allowed, and one list may mix array-form and object-form elements.
  // {"a":2,"b":"c"} reads as Inner{2.0, "c"}.
  const auto list = inner_list_from_json_text(" [ [1, \"a\"] , {\"a\":2,\"b\":\"c\"} ] ");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, (std::vector<Inner>{{1.0, "a"}, {2.0, "c"}}));
}

}  // namespace
}  // namespace quenra::probe
