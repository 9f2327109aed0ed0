/*
 * Turns the 632 header bytes of a file into a SacHeaderRecord and back. Numbers are taken apart
 * and put together byte by byte with shifts, so the result does not depend on the host's byte
 * order, and floats pass through the integer routines as bare bit patterns. Text bytes are copied
 * untouched both ways.
 */
#include "sac/SacHeaderRecord.h"

#include <cstring>

using namespace sac;

std::string SacHeaderRecord::text(Text field) const {
    // offsetOf counts from the start of the file but texts begins at 0, hence the subtraction:
    // kcmpnm is at 600 - 440 = 160. The explicit length keeps NUL characters.
    return std::string(texts.data() + (offsetOf(field) - kFirstTextOffset), widthOf(field));
}

std::int32_t decodeInt32(const unsigned char* bytes) {
    // Each byte is made unsigned 32-bit before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    std::uint32_t u = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                      std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    std::int32_t value;
    std::memcpy(&value, &u, 4);
    return value;
}

float decodeFloat(const unsigned char* bytes) {
    std::int32_t bits = decodeInt32(bytes);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void encodeInt32(std::int32_t value, unsigned char* bytes) {
    std::uint32_t u;
    std::memcpy(&u, &value, 4);
    bytes[0] = static_cast<unsigned char>(u);
    bytes[1] = static_cast<unsigned char>(u >> 8);
    bytes[2] = static_cast<unsigned char>(u >> 16);
    bytes[3] = static_cast<unsigned char>(u >> 24);
}

void encodeFloat(float value, unsigned char* bytes) {
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    encodeInt32(bits, bytes);
}

SacHeaderRecord decodeHeader(const HeaderBytes& bytes) {
    SacHeaderRecord h;
    for (std::size_t i = 0; i < kFloatCount; ++i) h.floats[i] = decodeFloat(&bytes[4 * i]);
    for (std::size_t i = 0; i < kIntCount; ++i)
        h.ints[i] = decodeInt32(&bytes[kFirstIntOffset + 4 * i]);
    std::memcpy(h.texts.data(), &bytes[kFirstTextOffset], kTextBytes);
    return h;
}

HeaderBytes encodeHeader(const SacHeaderRecord& h) {
    HeaderBytes bytes{};
    for (std::size_t i = 0; i < kFloatCount; ++i) encodeFloat(h.floats[i], &bytes[4 * i]);
    for (std::size_t i = 0; i < kIntCount; ++i)
        encodeInt32(h.ints[i], &bytes[kFirstIntOffset + 4 * i]);
    std::memcpy(&bytes[kFirstTextOffset], h.texts.data(), kTextBytes);
    return bytes;
}
