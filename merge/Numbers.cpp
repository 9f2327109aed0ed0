/*
 * Converts typed text, computed doubles and 64-bit counts to the narrower types the merge works
 * in. Typed text beyond a float's range gives an empty result, while a computed value that does
 * not fit throws a Failure built from the caller's wording. The functions share no state.
 */
#include "merge/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "os/Failure.h"

// The number's extent is found by hand and only that slice is parsed, so text after it is ignored:
// "12.5 s" reads as 12.5.
std::optional<float> readLeadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    auto isDigit = [&](std::size_t k) {
        return k < text.size() && text[k] >= '0' && text[k] <= '9';
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (isDigit(i)) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        // Without a digit after it the "e" is trailing text: "5e+" reads as 5.
        if (isDigit(k)) {
            while (isDigit(k)) ++k;
            end = k;
        }
    }
    std::string number = text.substr(start, end - start);
    // from_chars accepts a leading minus but no plus.
    if (number[0] == '+') number.erase(0, 1);
    float value = 0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports too large and too small alike and leaves value unset, so the text
    // decides: "1e-60" gives 0, "1e60" gives empty.
    if (result.ec == std::errc::result_out_of_range) {
        // Too close to zero for a double reads as zero; too large has no float.
        const std::size_t exponent = number.find_first_of("eE");
        const bool negativeExponent =
            exponent != std::string::npos && number.find('-', exponent) != std::string::npos;
        const std::string integerPart = number.substr(0, number.find_first_of(".eE"));
        const bool belowOne = integerPart.find_first_of("123456789") == std::string::npos;
        if (negativeExponent || (exponent == std::string::npos && belowOne)) return 0.0f;
        return std::nullopt;
    }
    return value;
}

std::int32_t roundToInt32(double value, const std::string& what) {
    if (!std::isfinite(value))
        throw Failure("cannot compute " + what + ": the result is not a finite number");
    const double rounded = std::nearbyint(value);  // the default mode rounds ties to even
    // Tested after rounding, so 2147483647.4 passes as 2147483647, and before the cast, which is
    // undefined for a double out of range.
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        throw Failure("cannot compute " + what + ": " + std::to_string(rounded) +
                      " is outside the 32-bit range");
    return static_cast<std::int32_t>(rounded);
}

std::int32_t checkedInt32(std::int64_t value, const std::string& what) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw Failure("cannot compute " + what + ": " + std::to_string(value) +
                      " is outside the 32-bit range");
    return static_cast<std::int32_t>(value);
}

double shortestDecimal(float value) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that identify the float; widening it
    // directly would keep its binary error.
    auto out = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = value;
    std::from_chars(buffer, out.ptr, result);
    return result;
}
