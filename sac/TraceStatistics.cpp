#include "sac/TraceStatistics.h"

#include <bit>
#include <cstdint>

namespace {

// The float as a double gives it back: the same value, and a NaN with its quiet bit set and
// its payload kept, as the conversion makes a signalling NaN quiet. Set here on the bits,
// as a compiler may take a conversion to double and back for no change at all.
float throughDouble(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const bool nan = (bits & 0x7fffffffu) > 0x7f800000u;  // all exponent bits, a payload
    return nan ? std::bit_cast<float>(bits | 0x00400000u) : x;
}

}  // namespace

void TraceStatistics::add(const float* samples, std::size_t count) {
    if (count == 0) return;
    if (count_ == 0) largest_ = smallest_ = samples[0];
    float largest = largest_, smallest = smallest_;
    double sum = sum_;
    for (std::size_t k = 0; k < count; ++k) {
        const float x = samples[k];
        if (largest < x) largest = x;
        if (smallest > x) smallest = x;
        sum += x;
    }
    largest_ = largest;
    smallest_ = smallest;
    sum_ = sum;
    count_ += count;
}

void TraceStatistics::store(SacHeaderRecord& header) const {
    if (count_ == 0) return;
    // A NaN is the extreme only as the first sample, which no comparison replaces; MaxOfArray
    // and MinOfArray hand it on through a double.
    header[sac::depmax] = throughDouble(largest_);
    header[sac::depmin] = throughDouble(smallest_);
    header[sac::depmen] = static_cast<float>(sum_ / static_cast<double>(count_));
}
