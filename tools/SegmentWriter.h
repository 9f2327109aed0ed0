#pragma once
// Writes SAC segments with given fields and samples: the fixtures of the tests, the example
// folders of the README and the benchmark's folders.

#include <string>
#include <vector>

#include "sac/SacHeaderRecord.h"

struct SegmentSpec {
    std::string station = "STA";
    std::string component = "BHZ";
    int year = 2020, jday = 1, hour = 0, minute = 0, second = 0, msec = 0;
    float delta = 0.01f;
    float b = 0;
    std::vector<float> samples;
};

// A version-6 header: every field undefined (-12345) except the ones the SegmentSpec sets, with
// depmin, depmax, depmen and e taken from the samples.
SacHeaderRecord segmentHeader(const SegmentSpec& spec);

// Sets a text field to value, cut to the field's width or padded to it with blanks.
void setText(SacHeaderRecord& header, sac::Text field, const std::string& value);

// The bytes of a whole SAC file: the header followed by the samples.
std::vector<unsigned char> encodeTrace(const SacHeaderRecord& header,
                                       const std::vector<float>& samples);

void writeSegment(const std::string& path, const SacHeaderRecord& header,
                  const std::vector<float>& samples);
void writeSegment(const std::string& path, const SegmentSpec& spec);

// Reads a whole SAC file back: header and as many samples as its npts says (and the file
// holds).
struct SegmentOnDisk {
    SacHeaderRecord header;
    std::vector<float> samples;
    std::size_t fileBytes = 0;
};
SegmentOnDisk readSegment(const std::string& path);

// Adds seconds to a (year, day of year, hour, minute, second) start.
void advanceStart(SegmentSpec& spec, long long seconds);
