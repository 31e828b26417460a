/*
 * Checks that doubles turn into JSON number text and back as expected. One test formats values
 * through a small helper and compares the text, the other parses tokens and compares doubles. Both
 * run over tables and print the row that failed.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/number.h"

namespace vorn::json {
namespace {

std::string numberText(double value) {
  std::string text;
  AppendNumber(text, value);
  return text;
}

TEST(JsonNumberTest, WritesJavaScriptNumberText) {
  struct Case {
    double value;
    const char* text;
  };
  // The text switches to an exponent at 1e21 and at 1e-7, so rows sit on both sides: 1e20 and 1e-6
  // still come out in plain digits.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {123.456, "123.456"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.2345e21, "1.2345e+21"},
      {1e100, "1e+100"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-8, "-2.5e-8"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {18446744073709551616.0, "18446744073709552000"},  // 2^64
      {9007199254740993.0, "9007199254740992"},
      {12345678901234567890.0, "12345678901234567000"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberText(c.value), c.text) << c.text;
  }
}

TEST(JsonNumberTest, ParsesTokensRoundedToNearest) {
  struct Case {
    const char* token;
    double value;
  };
  // 2.4703282292062328e-324 lies just above half the smallest double, so it rounds up to 5e-324,
  // while 1e-400 falls to zero.
  const Case cases[] = {
      {"0", 0.0},
      {"-12.5", -12.5},
      {"1E5", 1e5},
      {"9007199254740993", 9007199254740992.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"2.4703282292062328e-324", 5e-324},
      {"1e-400", 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseNumber(c.token), c.value) << c.token;
  }
  // -0.0 compares equal to 0.0, so only signbit shows that the sign was kept.
  double negativeUnderflow = ParseNumber("-1e-400");
  EXPECT_EQ(negativeUnderflow, 0.0);
  EXPECT_TRUE(std::signbit(negativeUnderflow));
}

}  // namespace
}  // namespace vorn::json
