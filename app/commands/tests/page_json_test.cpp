// The page's JSON text of values read from answers, against what the page's script writes for
// them (JSON.stringify, the texts below as a browser gives them).
#include "quenra/commands/page_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quenra/json/parse.h"

namespace quenra {
namespace {

TEST(PageJson, NumbersAreWrittenInTheScriptsOwnForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {123.456, "123.456"},
      {100.0, "100"},
      {1234567.125, "1234567.125"},
      {0.1 + 0.2, "0.30000000000000004"},
      // Positional up to 21 digits before the point and down to six zeros after it.
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {-0.000001, "-0.000001"},
      {0.0000015, "0.0000015"},
      {0.00001234, "0.00001234"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {1.5e-323, "1.5e-323"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      // Integers beyond 2^53 as the double the script reads them as.
      {9007199254740993.0, "9007199254740992"},
      {static_cast<double>(std::numeric_limits<std::uint64_t>::max()), "18446744073709552000"},
      {static_cast<double>(std::numeric_limits<std::int64_t>::min()), "-9223372036854776000"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(page_number_text(value), text) << value;
}

TEST(PageJson, ValuesAreWrittenCompactAndIndentedAsTheScriptWritesThem) {
  const auto value = parse_json_value(
      R"({"a":[],"b":{},"c":[1.0,-0.0,1e-7,12345678901234567890,-3,true,false,null,)"
      R"("q\"\\\b\f\n\r\t\u0001\u001f\u007f é €😀"],"d":{"e":[[],{}],"f":{"g":2.5e21,"h":[{"i":0.1}]}}})");
  ASSERT_TRUE(value) << value.error().to_string();
  const std::string text = "\"q\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é €😀\"";
  const std::string compact = R"({"a":[],"b":{},"c":[1,0,1e-7,12345678901234567000,-3,true,false,null,)" + text +
                              R"(],"d":{"e":[[],{}],"f":{"g":2.5e+21,"h":[{"i":0.1}]}}})";
  const std::string indented =
      "{\n"
      "  \"a\": [],\n"
      "  \"b\": {},\n"
      "  \"c\": [\n"
      "    1,\n"
      "    0,\n"
      "    1e-7,\n"
      "    12345678901234567000,\n"
      "    -3,\n"
      "    true,\n"
      "    false,\n"
      "    null,\n"
      "    " +
      text +
      "\n"
      "  ],\n"
      "  \"d\": {\n"
      "    \"e\": [\n"
      "      [],\n"
      "      {}\n"
      "    ],\n"
      "    \"f\": {\n"
      "      \"g\": 2.5e+21,\n"
      "      \"h\": [\n"
      "        {\n"
      "          \"i\": 0.1\n"
      "        }\n"
      "      ]\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(page_json_text(*value, 0), compact);
  EXPECT_EQ(page_json_text(*value, 2), indented);
  EXPECT_EQ(page_json_length(*value, 0), 164u);  // the script's byte counts of the two texts
  EXPECT_EQ(page_json_length(*value, 2), 321u);
  EXPECT_EQ(page_json_text(parse_json_value("[]").value(), 2), "[]");
  EXPECT_EQ(page_json_text(parse_json_value(R"("x")").value(), 2), R"("x")");
}

}  // namespace
}  // namespace quenra
