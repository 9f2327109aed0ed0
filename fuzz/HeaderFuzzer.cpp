// Fuzz target: the 632-byte header record and the start time built from it.
// The input's first 632 bytes are the header (a shorter input is padded with zero bytes).
// Properties: encoding a decoded header gives back every byte; the start time either fails
// with a Failure or names exactly the date and time the header's fields give, and reading
// it changes no field but a two-digit nzyear.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "os/Failure.h"
#include "sac/SacHeaderRecord.h"
#include "sac/SegmentStartTime.h"

namespace {

// Day of the year of (month, day) under the header calendar: every fourth year is a leap year.
int dayOfYear(int year, int month, int day) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int total = day;
    for (int m = 1; m < month; ++m) total += lengths[m - 1] + (m == 2 && year % 4 == 0);
    return total;
}

void checkStartTime(const SacHeaderRecord& decoded) {
    SacHeaderRecord slot = decoded;
    DateTime start = 0;
    try {
        start = SegmentStartTime(slot, "/fuzz/header.sac");
    } catch (const Failure&) {
        return;  // a start that names no date-time is refused, which is allowed
    }
    // Only nzyear may change, and only by the two-digit rule.
    std::int32_t year = decoded[sac::nzyear];
    if (year < 1900) year += 1900;
    if (year < 1970) year += 100;
    FUZZ_CHECK(slot[sac::nzyear] == year, "nzyear %d became %d", decoded[sac::nzyear],
               slot[sac::nzyear]);
    SacHeaderRecord restored = slot;
    restored[sac::nzyear] = decoded[sac::nzyear];
    FUZZ_CHECK(encodeHeader(restored) == encodeHeader(decoded),
               "the start time changed a field other than nzyear");

    // The key text spells the header's own fields.
    const std::string key = formatKeyTime(start);
    FUZZ_CHECK(key.size() == 14, "key \"%s\" is not 14 digits", key.c_str());
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    FUZZ_CHECK(std::sscanf(key.c_str(), "%4d%2d%2d%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) == 6,
               "key \"%s\" does not read back", key.c_str());
    FUZZ_CHECK(y == year && h == decoded[sac::nzhour] && mi == decoded[sac::nzmin] &&
                   s == decoded[sac::nzsec] && dayOfYear(y, mo, d) == decoded[sac::nzjday],
               "key %s for nzyear %d nzjday %d %02d:%02d:%02d", key.c_str(), decoded[sac::nzyear],
               decoded[sac::nzjday], decoded[sac::nzhour], decoded[sac::nzmin],
               decoded[sac::nzsec]);

    // The milliseconds play no part.
    SacHeaderRecord other = decoded;
    other[sac::nzmsec] = decoded[sac::nzmsec] ^ 0x5a5a;
    FUZZ_CHECK(SegmentStartTime(other, "/fuzz/header.sac") == start, "nzmsec moved the start");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HeaderBytes bytes{};
    if (size > 0) std::memcpy(bytes.data(), data, size < bytes.size() ? size : bytes.size());
    const SacHeaderRecord decoded = decodeHeader(bytes);
    FUZZ_CHECK(encodeHeader(decoded) == bytes, "a decoded header did not encode to its bytes");
    for (int t = 0; t < sac::kTextEnd; ++t) {
        const auto field = static_cast<sac::Text>(t);
        FUZZ_CHECK(decoded.text(field) ==
                       std::string(reinterpret_cast<const char*>(&bytes[sac::offsetOf(field)]),
                                   sac::widthOf(field)),
                   "text field %d is not the bytes at its offset", t);
    }
    FUZZ_CHECK(decoded[sac::npts] == decodeInt32(&bytes[sac::offsetOf(sac::npts)]),
               "npts is not the integer at its offset");
    checkStartTime(decoded);
    return 0;
}
