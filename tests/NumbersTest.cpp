// Numbers typed into the text boxes, rounding to whole numbers, the decimal a float stands
// for, and the one name order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "merge/NameOrder.h"
#include "merge/Numbers.h"
#include "os/Failure.h"

// The leading number of a text: blanks skipped, "." as decimal point, an optional exponent,
// 0 when there is no number, nothing when the number has no float.
TEST(ReadLeadingNumber, TableOfTexts) {
    struct Case {
        std::string text;
        std::optional<float> value;
    };
    const std::optional<float> outOfRange;
    const Case cases[] = {
        {"1800", 1800.0f},
        {"", 0.0f},
        {"abc", 0.0f},
        {"0", 0.0f},
        {"-5", -5.0f},
        {"90 s", 90.0f},
        {"1,5", 1.0f},
        {"  \t2.5", 2.5f},
        {"1e3", 1000.0f},
        {"1E3", 1000.0f},
        {"1e+3", 1000.0f},
        {"25e-1", 2.5f},
        {"1e", 1.0f},
        {"1e-", 1.0f},
        {"1.5ex", 1.5f},
        {"+3", 3.0f},
        {".5", 0.5f},
        {"-.5", -0.5f},
        {"5.", 5.0f},
        {"1.2.3", 1.2f},
        {".", 0.0f},
        {"-", 0.0f},
        {"+-3", 0.0f},
        {"- 3", 0.0f},
        {"  ", 0.0f},
        {"\n5", 0.0f},
        {"0x10", 0.0f},
        {"inf", 0.0f},
        {"nan", 0.0f},
        {"007", 7.0f},
        {"300.0", 300.0f},
        {"-0.25 m", -0.25f},
        {"0.1", 0.1f},
        {"1e999", outOfRange},
        {"-1e999", outOfRange},
        {"1e-999", 0.0f},
        {"1e-50", 0.0f},
        {"3.4e38", 3.4e38f},
        {"1e39", outOfRange},
        {"0." + std::string(400, '0') + "1", 0.0f},  // below the smallest double
        {"1" + std::string(400, '0'), outOfRange},
    };
    for (const auto& c : cases) {
        const std::optional<float> got = readLeadingNumber(c.text);
        EXPECT_EQ(got, c.value) << '"' << c.text.substr(0, 40) << '"';
    }
}

// A text reads as the float nearest to its decimal value: also a value a little above the
// largest float (as that float is usually printed), and one just past the midpoint between
// two floats, which a detour through a double would round to the wrong one.
TEST(ReadLeadingNumber, ReadsAsTheNearestFloat) {
    const float largest = std::numeric_limits<float>::max();
    EXPECT_EQ(readLeadingNumber("3.4028235e38"), largest);
    EXPECT_EQ(readLeadingNumber("-3.4028235e38"), -largest);
    EXPECT_EQ(readLeadingNumber("340282356000000000000000000000000000000"), largest);
    EXPECT_EQ(readLeadingNumber("3.4028236e38"), std::nullopt);  // past half a step above it
    // 1 + 2^-24 is the midpoint between 1 and the next float; a hair above it is nearer the
    // next float.
    EXPECT_EQ(readLeadingNumber("1.0000000596046447753906250001"), 1.0f + 0x1p-23f);
    EXPECT_EQ(readLeadingNumber("1.0000000596046447753906249999"), 1.0f);
}

// Nearest integer with ties to even; results outside 32 bits and non-numbers fail naming
// what was computed.
TEST(RoundToInt32, NearestTiesToEvenAndRangeChecked) {
    struct Case {
        double value;
        std::int32_t rounded;
    };
    const Case cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.5, 0},
        {1.5, 2},
        {-0.5, 0},
        {2.4999999, 2},
        {2.5000001, 3},
        {-7.0, -7},
        {19.0, 19},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {-2147483648.0, std::numeric_limits<std::int32_t>::min()},
        {-2147483648.5, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(roundToInt32(c.value, "x"), c.rounded) << c.value;

    for (double bad :
         {2147483647.5, 2147483648.0, -2147483649.0, 1e300,
          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        try {
            roundToInt32(bad, "the gap samples of /d/a.sac");
            ADD_FAILURE() << bad << " was rounded";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find("the gap samples of /d/a.sac"),
                      std::string::npos)
                << failure.what();
        }
    }
}

// A 64-bit count passes when it fits 32 bits and fails naming what it counts otherwise.
TEST(CheckedInt32, FitsOrFails) {
    EXPECT_EQ(checkedInt32(2147483647LL, "n"), 2147483647);
    EXPECT_EQ(checkedInt32(-2147483648LL, "n"), std::numeric_limits<std::int32_t>::min());
    EXPECT_THROW(checkedInt32(2147483648LL, "n"), Failure);
    EXPECT_THROW(checkedInt32(-2147483649LL, "n"), Failure);
}

// A float reads as the shortest decimal that gives it back: 0.01f is 0.01, not 0.0099999998.
TEST(ShortestDecimal, IsTheDecimalTheFloatWasWrittenAs) {
    EXPECT_EQ(shortestDecimal(0.01f), 0.01);
    EXPECT_EQ(shortestDecimal(0.02f), 0.02);
    EXPECT_EQ(shortestDecimal(0.05f), 0.05);
    EXPECT_EQ(shortestDecimal(0.025f), 0.025);
    EXPECT_EQ(shortestDecimal(0.1f), 0.1);
    EXPECT_EQ(shortestDecimal(1.0f), 1.0);
    EXPECT_EQ(shortestDecimal(-0.005f), -0.005);
    // Whatever the value, the decimal reads back as the same float.
    for (float x : {0.00998463947f, 0.0500001609f, 1.0f / 3.0f, 3.0e-7f, 1.0e-45f, 123456.789f,
                    std::numeric_limits<float>::max(), -std::numeric_limits<float>::min()})
        EXPECT_EQ(static_cast<float>(shortestDecimal(x)), x) << x;
}

// Names compare with ASCII letters folded to lower case, then by plain bytes on a tie.
TEST(CompareNames, CaseFoldedThenByteOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"a", "B", -1},        {"B", "a", 1},
        {"abc", "abc", 0},     {"ABC", "abc", -1},
        {"Abc", "aBc", -1},    {"ab", "abc", -1},
        {"AB", "abc", -1},     {"", "a", -1},
        {"_", "a", -1},        {"_", "A", -1},
        {"[", "a", -1},        {"Z", "a", 1},
        {"z", "\xc3\xa9", -1}, {"STA.BHZ", "sta.bhn", 1},
        {"9", "A", -1},
    };
    for (const auto& c : cases) {
        const int forward = compareNames(c.a, c.b), backward = compareNames(c.b, c.a);
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.b << " vs " << c.a;
    }
    std::vector<std::string> names = {"b", "A", "a", "B", "_x", "a1", "A1"};
    std::sort(names.begin(), names.end(), nameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "A", "a", "A1", "a1", "B", "b"}));
}
