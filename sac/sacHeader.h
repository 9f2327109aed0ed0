#pragma once
// The shared header slot and sample array that hold each output trace as it is staged, and
// how the samples of a SAC file are checked and read. Sample arrays hold sample k (counted
// from 1) at element k - 1.

#include <cstdint>
#include <string>
#include <vector>

#include "sac/SacHeaderRecord.h"

class File;
class FileSystem;

using SampleArray = std::vector<float>;

struct SacSlots {
    SacHeaderRecord BaseHeader;
    SampleArray BaseSamples;
};

// The one set of slots of the program. A merge run binds it once and hands it down.
SacSlots& sharedSlots();

// The bytes a SAC file of npts samples holds: the header, then 4 bytes a sample.
constexpr std::uint64_t traceBytes(std::int32_t npts) {
    return sac::kHeaderBytes + 4 * std::uint64_t(npts);
}

[[noreturn]] void failSampleBlock(const std::string& path, std::int32_t npts, std::uint64_t size);
// Fails unless npts is at least 1 and a file of `size` bytes is long enough to hold npts
// samples after its header, so that a lying npts never sizes an array. pathOf() names the
// file, and is called only for the failure.
template <typename PathOf>
void checkSampleBlock(std::int32_t npts, std::uint64_t size, const PathOf& pathOf) {
    if (npts < 1 || size < traceBytes(npts)) failSampleBlock(pathOf(), npts, size);
}

// Reads the first `count` samples after the header into out, in the machine's byte order.
void readSampleBlock(File& file, std::size_t count, float* out);
