/*
 * Writes a trace as its encoded header followed by little-endian samples, and reads it back to
 * prove that the bytes arrived. On a little-endian host the samples in memory serve directly as
 * the file image; elsewhere they are encoded chunk by chunk into a reused buffer. verifyTrace
 * builds its expected bytes in the same way, so it must be given the same header and samples as
 * writeTrace.
 */
#include "sac/TraceFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "os/Checksum.h"
#include "os/Failure.h"
#include "os/File.h"

namespace {

constexpr std::size_t kChunkSamples = 1 << 18;  // 1 MiB of samples

// The file image of samples [first, first + count) as little-endian bytes.
void encodeSamples(const SampleArray& samples, std::size_t first, std::size_t count,
                   std::vector<unsigned char>& out) {
    out.resize(4 * count);
    for (std::size_t k = 0; k < count; ++k) encodeFloat(samples[first + k], &out[4 * k]);
}

}  // namespace

void writeTrace(File& file, const SacHeaderRecord& header, const SampleArray& samples) {
    writeHeader(file, header);
    writeSamples(file, samples);
}

void writeHeader(File& file, const SacHeaderRecord& header) {
    HeaderBytes head = encodeHeader(header);
    file.writeAll(0, head.data(), head.size(), "the SAC header");
}

void writeSamples(File& file, const SampleArray& samples) {
    if constexpr (std::endian::native == std::endian::little) {
        // The samples in memory are their file image already.
        if (!samples.empty())
            file.writeAll(sac::kHeaderBytes, samples.data(), 4 * samples.size(), "the samples");
        return;
    }
    std::vector<unsigned char> chunk;
    // With 300000 samples the chunks hold 262144 and 37856, and the second starts at byte 632 + 4
    // * 262144 = 1049208.
    for (std::size_t first = 0; first < samples.size(); first += kChunkSamples) {
        std::size_t count = std::min(kChunkSamples, samples.size() - first);
        encodeSamples(samples, first, count, chunk);
        file.writeAll(sac::kHeaderBytes + 4 * first, chunk.data(), chunk.size(), "the samples");
    }
}

std::uint64_t verifyTrace(File& file, const SacHeaderRecord& header, const SampleArray& samples,
                          FileStatus* status) {
    const std::string& path = file.path();
    Checksum checksum;
    // Widened to 64 bits before the multiplication, so that a long trace cannot overflow a 32-bit
    // size.
    const std::uint64_t expected = sac::kHeaderBytes + 4 * std::uint64_t(samples.size());
    const FileStatus found = file.status();
    // Handed over before the size check, so the caller has the status even when that check throws.
    if (status) *status = found;
    const std::uint64_t size = found.size;
    // The reads below stop at the expected end, so only this comparison notices extra bytes after
    // the samples.
    if (size != expected)
        throw Failure("the rewritten " + path + " holds " + std::to_string(size) +
                      " bytes, expected " + std::to_string(expected));
    HeaderBytes head = encodeHeader(header), got;
    file.readExactly(0, got.data(), got.size(), "the SAC header");
    // Encoded bytes are compared, not decoded floats, because a NaN in the header would never
    // equal itself.
    if (got != head)
        throw Failure("the rewritten header of " + path + " differs from what was written");
    // The sum takes the bytes read back, header first and then the samples in file order. A trace
    // with no samples is summed over its header alone.
    checksum.add(got.data(), got.size());
    std::vector<unsigned char> want, read;
    for (std::size_t first = 0; first < samples.size(); first += kChunkSamples) {
        std::size_t count = std::min(kChunkSamples, samples.size() - first);
        const unsigned char* expected;
        if constexpr (std::endian::native == std::endian::little) {
            expected = reinterpret_cast<const unsigned char*>(samples.data() + first);
        } else {
            encodeSamples(samples, first, count, want);
            expected = want.data();
        }
        // Shrinks for the last chunk, so that read.size() is the right length for the read, the
        // comparison and the sum.
        read.resize(4 * count);
        file.readExactly(sac::kHeaderBytes + 4 * first, read.data(), read.size(), "the samples");
        // Compares bit patterns: identical NaN samples match, while 0.0 and -0.0 count as
        // different.
        if (std::memcmp(expected, read.data(), read.size()) != 0)
            throw Failure("the rewritten samples of " + path + " differ from what was written");
        checksum.add(read.data(), read.size());
    }
    return checksum.value();
}
