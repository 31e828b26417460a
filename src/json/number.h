// Number text as JavaScript's String(x) writes it, for the JSON vorn writes itself.
#pragma once

#include <string>
#include <string_view>

namespace vorn::json {

/// Appends the shortest text that reads back as `value`, laid out like ECMAScript's
/// Number::toString: plain digits from 1e-6 up to 1e21, exponent form ("1e+21", "1e-7")
/// outside, "0" for both zeros. NaN and the infinities, which JSON cannot hold, give "null".
void AppendNumber(std::string& out, double value);

/// Reads the number token of valid JSON text (grammar already checked) as a double, rounded
/// to nearest; a value too small for a double reads as zero of the same sign.
double ParseNumber(std::string_view token);

}  // namespace vorn::json
