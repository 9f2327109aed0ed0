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
    throw Failure("cannot read the samples of " + path + ": npts is " + std::to_string(npts) +
                  ", which needs " + std::to_string(traceBytes(npts)) +
                  " bytes, but the file holds " + std::to_string(size));
}

void readSampleBlock(File& file, std::size_t count, float* out) {
    file.readExactly(sac::kHeaderBytes, out, 4 * count, "the samples");
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t k = 0; k < count; ++k) {
            unsigned char raw[4];
            std::memcpy(raw, &out[k], 4);
            out[k] = decodeFloat(raw);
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
