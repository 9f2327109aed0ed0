#pragma once
// Number conversions of the merge engine: texts typed into the window, rounding to whole
// numbers, and the decimal that a 4-byte float stands for.

#include <cstdint>
#include <optional>
#include <string>

// The leading number of a text box's text: blanks and tabs skipped, then an optional sign,
// digits with at most one "." as decimal point, and an optional exponent. A text without a
// leading number reads as 0. Empty when the number lies beyond the range of a float.
std::optional<float> readLeadingNumber(const std::string& text);

// Nearest 32-bit integer, ties to even. A result outside the range, or a value that is not
// a number, is a Failure naming what was computed.
std::int32_t roundToInt32(double value, const std::string& what);

// Checks that a 64-bit count fits 32 bits, or fails naming what it counts.
std::int32_t checkedInt32(std::int64_t value, const std::string& what);

// The shortest decimal that reads back as the same float (0.01f gives 0.01, not
// 0.0099999998), as a double.
double shortestDecimal(float value);
