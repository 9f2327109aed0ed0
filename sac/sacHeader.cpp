/*
 * Provides one program-wide header and sample slot, and fills sample arrays from little-endian
 * file data. The read takes count as given, so checkSampleBlock belongs before the array is sized.
 */
#include "sac/sacHeader.h"

#include <bit>
#include <cstring>

#include "os/Failure.h"
#include "os/File.h"

SacSlots& sharedSlots() {
    static SacSlots slots;
    return slots;
}

void failSampleBlock(const std::string& path, std::int32_t npts, std::uint64_t size) {
    if (npts < 1)
        throw Failure("cannot read the samples of " + path + ": npts is " + std::to_string(npts) +
                      ", expected at least 1");
    // npts is positive here, so traceBytes cannot wrap a negative count.
    throw Failure("cannot read the samples of " + path + ": npts is " + std::to_string(npts) +
                  ", which needs " + std::to_string(traceBytes(npts)) +
                  " bytes, but the file holds " + std::to_string(size));
}

void readSampleBlock(File& file, std::size_t count, float* out) {
    file.readExactly(sac::kHeaderBytes, out, 4 * count, "the samples");
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t k = 0; k < count; ++k) {
            unsigned char raw[4];
            // Copied out first, since the decoded value overwrites these bytes.
            std::memcpy(raw, &out[k], 4);
            out[k] = decodeFloat(raw);
        }
    }
}
