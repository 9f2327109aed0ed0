#include "sac/TraceStatistics.h"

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
    header[sac::depmax] = largest_;
    header[sac::depmin] = smallest_;
    header[sac::depmen] = static_cast<float>(sum_ / static_cast<double>(count_));
}
