#pragma once
// The arithmetic that decides whether a segment follows another and how many samples lie
// between them, on headers alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sac/HeaderFields.h"
#include "sac/SacHeaderRecord.h"
#include "sac/SegmentStartTime.h"

// The start in milliseconds: the whole-second start time and nzmsec.
std::int64_t startMilliseconds(const SacHeaderRecord& header, DateTime start);

// The base's duration, delta × npts rounded to whole seconds, ties to even.
std::int32_t baseDuration(const SacHeaderRecord& base, const std::string& basePath);

// Whole seconds from the base's end to the next segment's start; negative on overlap.
std::int32_t gapSeconds(const SacHeaderRecord& base, DateTime baseStart, DateTime nextStart,
                        const std::string& basePath);

// Samples between the base's last sample and the next segment's first, from the exact
// start difference and the shortest decimal of the base's delta; negative on overlap.
std::int32_t gapSamples(const SacHeaderRecord& base, DateTime baseStart,
                        const SacHeaderRecord& next, DateTime nextStart,
                        const std::string& basePath);

// The gap samples when next is the base's successor: it starts less than the maximum gap
// after the base ends, after the base starts, and joining it leaves the trace no shorter.
// Start times are normalised in the headers passed in.
std::optional<std::int32_t> successorGap(float maxGap, SacHeaderRecord& base,
                                         const std::string& basePath, SacHeaderRecord& next,
                                         const std::string& nextPath);

// kstnm and kcmpnm with every NUL and blank removed: the first piece of the sort key.
std::string stationComponentKey(const SacHeaderRecord& header);

// One trace is one sensor at one rate: beside station and component, a segment belongs to
// another's trace only when these are equal too.
enum class TraceField {
    Network,           // knetwk, all 8 bytes as stored
    Location,          // khole, all 8 bytes as stored
    SamplingInterval,  // delta, as 4-byte floats
    OffsetB,           // b, as 4-byte floats, an undefined b counting as 0
};

// b as the trace test counts it: an undefined b (-12345) is 0, and so is -0.
float countedOffsetB(const SacHeaderRecord& header);

// The fields of TraceField on which the two headers differ, in the order of TraceField.
std::vector<TraceField> traceFieldsApart(const SacHeaderRecord& a, const SacHeaderRecord& b);

// The trace of a header as a key, the test a candidate must pass to join a base: two keys
// are equal exactly when the headers have the same station and component, compared over
// all 8 bytes of each as stored, and no field of TraceField apart. Empty for a header that
// is of no trace with any other, as a delta or b that is not a number equals nothing.
std::string traceIdentity(const HeaderFields& header);

// The value narrowed to a float, or a Failure naming what was computed when it is not
// finite.
float finiteFloat(double value, const std::string& what);
