#include "sac/sacHeader.h"

#include <bit>
#include <cstring>

#include "os/Failure.h"
#include "os/File.h"

SacSlots& sacHeader() {
    static SacSlots slots;
    return slots;
}

File readHeader(FileSystem& fs, const std::string& path, SacHeaderRecord& slot) {
    File file = File::openForReadingAndWriting(fs, path);
    HeaderBytes bytes;
    file.readExactly(0, bytes.data(), bytes.size(), "the SAC header");
    slot = decodeHeader(bytes);
    return file;
}

void checkSampleBlock(File& file, const SacHeaderRecord& header) {
    const std::int32_t n = header[sac::npts];
    if (n < 1)
        throw Failure("cannot read the samples of " + file.path() + ": npts is " +
                      std::to_string(n) + ", expected at least 1");
    const std::uint64_t needed = sac::kHeaderBytes + 4 * std::uint64_t(n);
    const std::uint64_t size = file.status().size;
    if (size < needed)
        throw Failure("cannot read the samples of " + file.path() + ": npts is " +
                      std::to_string(n) + ", which needs " + std::to_string(needed) +
                      " bytes, but the file holds " + std::to_string(size));
}

void readSamples(File& file, const SacHeaderRecord& header, SampleArray& samples,
                 std::size_t capacity) {
    checkSampleBlock(file, header);
    const std::size_t n = static_cast<std::size_t>(header[sac::npts]);
    samples.clear();
    samples.reserve(capacity > n ? capacity : n);
    samples.assign(n, 0.0f);
    file.readExactly(sac::kHeaderBytes, samples.data(), 4 * n, "the samples");
    if constexpr (std::endian::native != std::endian::little) {
        for (float& x : samples) {
            unsigned char raw[4];
            std::memcpy(raw, &x, 4);
            x = decodeFloat(raw);
        }
    }
}

std::vector<unsigned char> encodeTrace(const SacHeaderRecord& header, const SampleArray& samples) {
    std::vector<unsigned char> bytes(sac::kHeaderBytes + 4 * samples.size());
    HeaderBytes head = encodeHeader(header);
    std::memcpy(bytes.data(), head.data(), head.size());
    unsigned char* out = bytes.data() + sac::kHeaderBytes;
    if (samples.empty()) return bytes;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples.data(), 4 * samples.size());
    } else {
        for (float x : samples) encodeFloat(x, out), out += 4;
    }
    return bytes;
}
