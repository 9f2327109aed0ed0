// The statistics of a trace taken a stretch at a time are, bit for bit, those the array
// routines give for the whole trace, however it is cut: NaN (quiet and signalling) and
// infinite samples, signed zeros and one-sample traces included; and what a signalling NaN
// leaves in the header's bytes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "sac/TraceStatistics.h"
#include "testing/ReferenceRoutines.h"

namespace {

std::uint32_t bitsOf(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    return bits;
}

}  // namespace

TEST(TraceStatistics, StretchesGiveTheStatisticsOfTheWholeTrace) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(3);
    std::vector<float> smooth(100000);
    for (std::size_t k = 0; k < smooth.size(); ++k)
        smooth[k] = static_cast<float>(std::sin(0.05 * double(k)) * 1000.0 + 0.1 * double(k));
    const std::vector<std::pair<const char*, std::vector<float>>> traces{
        {"smooth", smooth},
        {"one sample", {-3.5f}},
        {"NaN first", {nan, 1, -2, 3}},
        {"NaN inside", {1, nan, -2, 3}},
        {"signalling NaN first", {std::bit_cast<float>(0xffa00000u), 1, -2, 3}},
        {"infinities", {1, inf, -inf, 2}},
        {"signed zeros", {0.0f, -0.0f, 0.0f, -0.0f}},
        {"negative zero first", {-0.0f, 0.0f}},
    };
    for (const auto& [what, samples] : traces) {
        SCOPED_TRACE(what);
        const auto n = static_cast<std::int32_t>(samples.size());
        float mean = 0, variance = 0;
        MeanValueAndVarians(samples, n, mean, variance);
        const float largest = static_cast<float>(MaxOfArray(samples, 1, n));
        const float smallest = static_cast<float>(MinOfArray(samples, 1, n));
        for (int cut = 0; cut < 20; ++cut) {
            // The trace whole, then in stretches of random lengths, empty ones among them.
            TraceStatistics statistics;
            for (std::size_t at = 0; at < samples.size();) {
                const std::size_t length =
                    cut == 0 ? samples.size()
                             : std::min<std::size_t>(samples.size() - at, random() % 3000);
                statistics.add(samples.data() + at, length);
                at += length;
            }
            SacHeaderRecord header;
            statistics.store(header);
            EXPECT_EQ(bitsOf(header[sac::depmax]), bitsOf(largest));
            EXPECT_EQ(bitsOf(header[sac::depmin]), bitsOf(smallest));
            EXPECT_EQ(bitsOf(header[sac::depmen]), bitsOf(mean));
        }
    }
}

// A signalling NaN lands in the header's bytes as the array routines hand it on through a
// double: made quiet, its sign and payload kept, in depmin and depmax where it is the first
// sample, and in depmen wherever it is.
TEST(TraceStatistics, SignallingNanLandsQuietInTheHeader) {
    const auto sample = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::uint32_t depmin, depmax, depmen;
    };
    const Case cases[] = {
        {"only sample", {sample(0xffa00000)}, 0xffe00000, 0xffe00000, 0xffe00000},
        {"first sample", {sample(0x7f800001), 1, -2}, 0x7fc00001, 0x7fc00001, 0x7fc00001},
        {"last sample", {1, -2, sample(0xffa00000)}, 0xc0000000, 0x3f800000, 0xffe00000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceStatistics statistics;
        statistics.add(c.samples.data(), c.samples.size());
        SacHeaderRecord header;
        statistics.store(header);
        const HeaderBytes bytes = encodeHeader(header);
        const auto word = [&](sac::Float field) {
            return static_cast<std::uint32_t>(decodeInt32(&bytes[sac::offsetOf(field)]));
        };
        EXPECT_EQ(word(sac::depmin), c.depmin);
        EXPECT_EQ(word(sac::depmax), c.depmax);
        EXPECT_EQ(word(sac::depmen), c.depmen);
    }
}

// A trace of no samples leaves the header as it was.
TEST(TraceStatistics, NoSampleChangesNothing) {
    SacHeaderRecord header;
    header[sac::depmax] = 7;
    TraceStatistics().store(header);
    EXPECT_EQ(header[sac::depmax], 7);
}
