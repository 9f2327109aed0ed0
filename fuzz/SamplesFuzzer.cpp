// Fuzz target: the header read and the sample read over the input as a file.
// Properties: a file that ends inside its header fails the header read; an npts below 1 or
// beyond what the file holds fails the sample read before any array is sized, so a lying
// npts allocates nothing; otherwise the array holds exactly the file's npts samples, bit
// for bit, and no handle stays open once the file is dropped.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "os/Failure.h"
#include "os/File.h"
#include "sac/sacHeader.h"
#include "testing/MemoryFileSystem.h"
#include "testing/ReferenceRoutines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFileSystem fs;
    fs.addFolder("/data");
    fs.addFile("/data/input.sac", std::vector<unsigned char>(data, data + size));
    {
        SacHeaderRecord header;
        File file;
        try {
            file = readHeader(fs, "/data/input.sac", header);
        } catch (const Failure&) {
            FUZZ_CHECK(size < sac::kHeaderBytes, "the header read of %zu bytes failed", size);
            FUZZ_CHECK(fs.openHandles() == 0, "a failed header read left the file open");
            return 0;
        }
        FUZZ_CHECK(size >= sac::kHeaderBytes, "a header was read from %zu bytes", size);
        HeaderBytes raw;
        std::memcpy(raw.data(), data, raw.size());
        FUZZ_CHECK(encodeHeader(header) == raw, "the header read is not the file's first bytes");

        const std::int64_t npts = header[sac::npts];
        const bool fits = npts >= 1 && sac::kHeaderBytes + 4 * std::uint64_t(npts) <= size;
        SampleArray samples;
        try {
            readSamples(file, header, samples);
        } catch (const Failure&) {
            FUZZ_CHECK(!fits, "npts %lld fits %zu bytes, yet the sample read failed",
                       static_cast<long long>(npts), size);
            FUZZ_CHECK(samples.capacity() == 0,
                       "a refused sample read sized the array to %zu first", samples.capacity());
            return 0;
        }
        FUZZ_CHECK(fits, "npts %lld was read from a file of %zu bytes",
                   static_cast<long long>(npts), size);
        FUZZ_CHECK(samples.size() == std::size_t(npts), "%zu samples for npts %lld", samples.size(),
                   static_cast<long long>(npts));
        FUZZ_CHECK(4 * samples.capacity() <= size - sac::kHeaderBytes,
                   "an array of %zu samples for a file of %zu bytes", samples.capacity(), size);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            const float expected = decodeFloat(data + sac::kHeaderBytes + 4 * k);
            FUZZ_CHECK(std::memcmp(&samples[k], &expected, 4) == 0, "sample %zu differs", k + 1);
        }
    }
    FUZZ_CHECK(fs.openHandles() == 0, "%zu handles left open", fs.openHandles());
    return 0;
}
