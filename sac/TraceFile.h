#pragma once
// Writing a whole trace to a file and reading it back for comparison, in chunks, so that
// no second copy of a long trace is ever held in memory.

#include <cstdint>

#include "os/FileTypes.h"
#include "sac/sacHeader.h"

// Writes the header at offset 0 and the samples right after it.
void writeTrace(File& file, const SacHeaderRecord& header, const SampleArray& samples);
// The two parts of writeTrace, in either order.
void writeHeader(File& file, const SacHeaderRecord& header);
void writeSamples(File& file, const SampleArray& samples);

// Throws a Failure unless the file holds exactly this header and these samples, byte for
// byte, and nothing after them. Returns the checksum (os/Checksum.h) of the bytes read
// back; status, where given, gets the file's status as the check found it.
std::uint64_t verifyTrace(File& file, const SacHeaderRecord& header, const SampleArray& samples,
                          FileStatus* status = nullptr);
