#include "bench/BenchCases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/SegmentWriter.h"

namespace {

constexpr int kSamples = 6000;  // 60 s at 100 Hz
constexpr int kSecondsEach = kSamples / 100;

int scaled(int count, double scale) {
    return std::max(2, static_cast<int>(std::lround(count * scale)));
}

// A smooth signal, so the statistics of the rewrite have real work; phase runs on across
// the segments of a trace.
void fillSamples(SegmentSpec& spec, long long& phase) {
    spec.samples.resize(kSamples);
    for (float& x : spec.samples) x = static_cast<float>(std::sin(0.05 * double(phase++)) * 1000.0);
}

SegmentSpec traceStart(const std::string& station) {
    SegmentSpec spec;
    spec.station = station;
    spec.year = 2024;
    spec.jday = 100;
    return spec;
}

// Names that sort in time order within a trace, as recorders name their files, so the
// passes after a re-scan (which keep the file list's name order) still find the successor
// of each segment next to it.
std::string segmentPath(const std::string& folder, const std::string& station, int index) {
    char name[96];
    std::snprintf(name, sizeof name, "/%s.BHZ.%05d.sac", station.c_str(), index);
    return folder + name;
}

std::string stationName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "S%04d", index);
    return name;
}

ExpectedResult oneLongTrace(const std::string& folder, double scale) {
    const int segments = scaled(1000, scale);
    SegmentSpec spec = traceStart("LONG");
    long long phase = 0;
    for (int s = 0; s < segments; ++s) {
        fillSamples(spec, phase);
        writeSegment(segmentPath(folder, spec.station, s), spec);
        advanceStart(spec, kSecondsEach);
    }
    return {1, segments * kSamples};
}

constexpr int kSegmentsPerStation = 3;
constexpr int kGapSeconds = 10;  // below the maximum gap: filled with 1000 samples

ExpectedResult manyShortTraces(const std::string& folder, double scale) {
    const int stations = scaled(1000, scale);
    for (int k = 0; k < stations; ++k) {
        SegmentSpec spec = traceStart(stationName(k));
        long long phase = 0;
        for (int s = 0; s < kSegmentsPerStation; ++s) {
            fillSamples(spec, phase);
            writeSegment(segmentPath(folder, spec.station, s), spec);
            advanceStart(spec, kSecondsEach + kGapSeconds);
        }
    }
    const int fill = kGapSeconds * 100;
    return {stations, kSegmentsPerStation * kSamples + (kSegmentsPerStation - 1) * fill};
}

ExpectedResult gapsAboveMaximum(const std::string& folder, double scale) {
    const int segments = scaled(2000, scale);
    SegmentSpec spec = traceStart("GAPS");
    long long phase = 0;
    for (int s = 0; s < segments; ++s) {
        fillSamples(spec, phase);
        writeSegment(segmentPath(folder, spec.station, s), spec);
        advanceStart(spec, 3600);  // an hour apart: gaps of 3540 s against a maximum of 1800
    }
    return {segments, kSamples};
}

}  // namespace

std::vector<BenchCase> benchCases(double scale) {
    const int contiguous = scaled(1000, scale), stations = scaled(1000, scale),
              apart = scaled(2000, scale);
    const int traceSegments = stations * kSegmentsPerStation;
    return {
        {"contiguous", std::to_string(contiguous) + " segments of one trace, end to end", "1800",
         contiguous, oneLongTrace},
        {"many-traces",
         std::to_string(traceSegments) + " segments: " + std::to_string(stations) +
             " traces of 3 segments with 10 s gaps",
         "1800", traceSegments, manyShortTraces},
        {"gaps-above-max", std::to_string(apart) + " segments of one trace, 1 h apart", "1800",
         apart, gapsAboveMaximum},
    };
}
