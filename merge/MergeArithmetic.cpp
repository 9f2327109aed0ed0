/*
 * Decides from headers alone whether two segments belong together and how far apart they lie.
 * successorGap first applies a coarse test in whole seconds against the maximum gap, then compares
 * starts in milliseconds, and only then counts the gap in samples. Which trace a segment belongs
 * to is a separate question, answered either field by field or through a key, and both treat b by
 * the same rule.
 */
#include "merge/MergeArithmetic.h"

#include <cmath>
#include <cstring>

#include "merge/Numbers.h"
#include "os/Failure.h"

std::int64_t startMilliseconds(const SacHeaderRecord& header, DateTime start) {
    return start * 1000 + header[sac::nzmsec];
}

std::int32_t baseDuration(const SacHeaderRecord& base, const std::string& basePath) {
    return roundToInt32(static_cast<double>(base[sac::delta]) * base[sac::npts],
                        "the duration of " + basePath);
}

// Whole seconds only, nzmsec left out: a base starting at 1000 and lasting 10 s, with the next at
// 1015, gives 5.
std::int32_t gapSeconds(const SacHeaderRecord& base, DateTime baseStart, DateTime nextStart,
                        const std::string& basePath) {
    const std::int32_t duration = baseDuration(base, basePath);
    return checkedInt32(nextStart - (baseStart + duration), "the gap after " + basePath);
}

std::int32_t gapSamples(const SacHeaderRecord& base, DateTime baseStart,
                        const SacHeaderRecord& next, DateTime nextStart,
                        const std::string& basePath) {
    // A delta of 0.01 is stored as a float slightly below it. Used as stored, it would put the
    // count out by about two samples in 100 million.
    const double delta = shortestDecimal(base[sac::delta]);
    const double difference = static_cast<double>(startMilliseconds(next, nextStart) -
                                                  startMilliseconds(base, baseStart));
    // Starts 10200 ms apart at delta 0.01 are 1020 samples apart; less an npts of 1000, the gap is
    // 20. At 9800 ms it is -20, an overlap.
    return roundToInt32(
        difference / (1000.0 * delta) - base[sac::npts],
        "the gap samples after " + basePath + " (delta " + std::to_string(base[sac::delta]) + ")");
}

std::optional<std::int32_t> successorGap(float maxGap, SacHeaderRecord& base,
                                         const std::string& basePath, SacHeaderRecord& next,
                                         const std::string& nextPath) {
    const DateTime baseStart = SegmentStartTime(base, basePath);
    const DateTime nextStart = SegmentStartTime(next, nextPath);
    const std::int32_t seconds = gapSeconds(base, baseStart, nextStart, basePath);
    // Strict, so a gap equal to the maximum is refused; written as a negation, it also refuses
    // when maxGap is not a number. Overlaps are negative and pass on to the tests below.
    if (!(seconds < static_cast<double>(maxGap))) return std::nullopt;
    // A candidate that starts at or before the base, or lies inside it, would only cut the
    // base back: it is no successor.
    if (startMilliseconds(next, nextStart) <= startMilliseconds(base, baseStart))
        return std::nullopt;
    const std::int32_t samples = gapSamples(base, baseStart, next, nextStart, basePath);
    // An overlap of 600 with a next segment of 500 would leave the trace 100 samples shorter and
    // is refused; an overlap of 500 leaves its length as it was and passes.
    if (static_cast<std::int64_t>(samples) + next[sac::npts] < 0) return std::nullopt;
    return samples;
}

std::string stationComponentKey(const SacHeaderRecord& header) {
    std::string key;
    key.reserve(16);
    for (sac::Text field : {sac::kstnm, sac::kcmpnm}) {
        const char* text = header.texts.data() + (sac::offsetOf(field) - sac::kFirstTextOffset);
        // Blanks inside a name go too, so "AB C" and "ABC" give the same key.
        for (std::size_t k = 0; k < sac::widthOf(field); ++k)
            if (text[k] != '\0' && text[k] != ' ') key += text[k];
    }
    return key;
}

namespace {

// Compares padding as well: the same name padded with blanks in one header and NULs in the other
// counts as different.
bool sameBytes(const SacHeaderRecord& a, const SacHeaderRecord& b, sac::Text field) {
    const std::size_t at = sac::offsetOf(field) - sac::kFirstTextOffset;
    return std::memcmp(a.texts.data() + at, b.texts.data() + at, sac::widthOf(field)) == 0;
}

// The float's bits, with -0 taken as 0 so that equal floats give equal bits.
std::string floatKey(float value) {
    if (value == 0) value = 0;
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    // The length is passed because the bytes may include zeros, as those of 1.0 do, and a plain C
    // string would end there.
    return std::string(bytes, sizeof bytes);
}

// b as the trace rules count it: unset and zero are one.
float countedB(float b) {
    return b == -12345.0f || b == 0 ? 0.0f : b;
}

}  // namespace

float countedOffsetB(const SacHeaderRecord& header) {
    return countedB(header[sac::b]);
}

std::vector<TraceField> traceFieldsApart(const SacHeaderRecord& a, const SacHeaderRecord& b) {
    std::vector<TraceField> apart;
    if (!sameBytes(a, b, sac::knetwk)) apart.push_back(TraceField::Network);
    if (!sameBytes(a, b, sac::khole)) apart.push_back(TraceField::Location);
    // Negated equality rather than !=, to the same effect: a delta that is not a number is apart
    // from every other, itself included.
    if (!(a[sac::delta] == b[sac::delta])) apart.push_back(TraceField::SamplingInterval);
    if (!(countedOffsetB(a) == countedOffsetB(b))) apart.push_back(TraceField::OffsetB);
    return apart;
}

std::string traceIdentity(const HeaderFields& header) {
    const float delta = header[sac::delta], b = countedB(header[sac::b]);
    // Tested here because equal NaN bits would otherwise give equal keys, against the
    // field-by-field comparison.
    if (std::isnan(delta) || std::isnan(b)) return "";
    std::string key;
    for (sac::Text field : {sac::kstnm, sac::kcmpnm, sac::knetwk, sac::khole})
        key += header.text(field);
    return key + floatKey(delta) + floatKey(b);
}

float finiteFloat(double value, const std::string& what) {
    const float narrowed = static_cast<float>(value);
    // Checked after narrowing: 1e39 is finite as a double but beyond the range of a float.
    if (!std::isfinite(narrowed))
        throw Failure("cannot compute " + what + ": the result is not a finite number");
    return narrowed;
}
