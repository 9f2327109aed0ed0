#pragma once
// The shared header slots and sample arrays of the base segment and of the candidate
// segment, and the ways the program reads a SAC file into them. Every read overwrites its
// slot. Sample arrays hold sample k (counted from 1) at element k - 1.

#include <string>
#include <vector>

#include "sac/SacHeaderRecord.h"

class File;
class FileSystem;

using SampleArray = std::vector<float>;

struct SacSlots {
    SacHeaderRecord BaseHeader;
    SacHeaderRecord NextHeader;
    SampleArray BaseSamples;
    SampleArray NextSamples;
};

// The one set of slots of the program. A merge run binds it once and hands it down.
SacSlots& sacHeader();

// Opens the file for reading and writing without truncating it and reads its 632-byte
// header into the slot. The file stays open for the sample read. A file that ends inside
// its header is a failure.
File readHeader(FileSystem& fs, const std::string& path, SacHeaderRecord& slot);

// Fails unless npts is at least 1 and the file is long enough to hold npts samples after its
// header, so that a lying npts never sizes an array.
void checkSampleBlock(File& file, const SacHeaderRecord& header);

// Reads the header's npts samples from offset 632 into the array, after checkSampleBlock.
// The array is given room for `capacity` samples first when that is more, so that a trace
// about to grow is not copied.
void readSamples(File& file, const SacHeaderRecord& header, SampleArray& samples,
                 std::size_t capacity = 0);

// The bytes of a whole SAC file: the header followed by the samples.
std::vector<unsigned char> encodeTrace(const SacHeaderRecord& header, const SampleArray& samples);
