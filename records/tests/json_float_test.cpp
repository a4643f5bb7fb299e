// The float text: exact layouts, null for non-finite values, and exact round trips.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "json_probe.h"

namespace quenra {
namespace {

// The table fixes where the layout switches. Values through 1e15 are plain decimals with at least
// one fractional digit, and 1e16 takes exponent form. Small values stay plain down to 0.00001, and
// 1e-6 and below use exponents. Positive exponents carry "+", negative ones "-". 3 * 0.0254 keeps
// all the digits its double needs rather than printing 0.0762. NaN and both infinities write null.
TEST(JsonFloat, Layouts) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.4, "0.4"},
      {250.0, "250.0"},
      {82.7, "82.7"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {0.0635, "0.0635"},
      {0.0001524, "0.0001524"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {2e-6, "2e-6"},
      {3.2e-6, "3.2e-6"},
      {3 * 0.0254, "0.07619999999999999"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-82.7, "-82.7"},
      {-1e-7, "-1e-7"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  // The same expected text is checked through three writers: format_double directly, an optional
  // holding the value, and the single element of a vector.
  for (const auto& c : cases) {
    EXPECT_EQ(json::format_double(c.value), c.text) << c.text;
    EXPECT_EQ(json::to_text(std::optional<double>(c.value)), c.text);
    EXPECT_EQ(json::to_text(std::vector<double>{c.value}), std::string("[") + c.text + "]");
  }
}

// A NaN field writes null, so the output cannot be read back: a required f64 refuses null. The
// error's column 9 is the last character of the null literal.
TEST(JsonFloat, NonFiniteFieldWritesNullThatDoesNotReadBack) {
  probe::Inner inner{std::nan(""), "n"};
  const std::string text = probe::inner_to_json_text(inner);
  EXPECT_EQ(text, "{\"a\":null,\"b\":\"n\"}");
  EXPECT_FALSE(json::all_finite(inner));
  EXPECT_EQ(probe::inner_from_json_text(text).error().to_string(),
            "invalid type: null, expected f64 at line 1 column 9");
}

// Random bit patterns: the text reads back to the same bits, through the text reader and
// through a parsed value.
TEST(JsonFloat, SeededRandomRoundTrip) {
  // A fixed seed makes any failure repeat. Raw 64-bit patterns are taken as doubles. NaN and
  // infinities are skipped, since they write null. Only finite values count, so exactly 20000 are
  // checked.
  std::mt19937_64 rng(20261215);
  int checked = 0;
  while (checked < 20000) {
    const double x = std::bit_cast<double>(rng());
    if (!std::isfinite(x)) continue;
    ++checked;
    const std::string text = json::format_double(x);
    const auto read = json::from_text<double>(text);
    ASSERT_TRUE(read.ok()) << text;
    // Comparing bits, not values, catches a lost sign of zero and any change in the last bit.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(x)) << text;
    const auto parsed = parse_json_value(text);
    ASSERT_TRUE(parsed.ok()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed->get<double>()), std::bit_cast<std::uint64_t>(x));
  }
  // Values of ordinary size and decimal-looking values keep their short form.
  std::uniform_real_distribution<double> plain(-1e6, 1e6);
  for (int i = 0; i < 5000; ++i) {
    // Rounding to three decimals gives decimal-looking values. Their text must read back equal and
    // stay within 16 characters, so the formatter cannot fall back to full precision for them.
    const double x = std::round(plain(rng) * 1000) / 1000;
    const std::string text = json::format_double(x);
    ASSERT_EQ(*json::from_text<double>(text), x) << text;
    ASSERT_LE(text.size(), 16u) << text;
  }
}

// Each literal must read to the nearest double, compared bit for bit. "-0" keeps its sign.
// "2.4703282292062328e-324" rounds up to the smallest subnormal, while "2e-324" rounds down to
// zero.
TEST(JsonFloat, LiteralsReadToTheNearestDouble) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"5", 5.0},
      {"-0", -0.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.1e1", 1.0},
      {"2.4703282292062328e-324", 5e-324},
      {"2e-324", 0.0},
      {"1E+2", 100.0},
  };
  for (const auto& c : cases) {
    const auto read = json::from_text<double>(c.text);
    ASSERT_TRUE(read.ok()) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  // Overflow past the double range is an error, not infinity. Column 5 is the last digit of
  // "1e309". An exponent too long for any integer fails with the same message.
  EXPECT_EQ(json::from_text<double>("1e309").error().to_string(), "number out of range at line 1 column 5");
  EXPECT_EQ(json::from_text<double>("-1.5e99999999999999999999").error().message, "number out of range");
}

}  // namespace
}  // namespace quenra
