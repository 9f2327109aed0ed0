#pragma once
// One SAC header in memory and the only place that knows where each field lies on disk.
// The fields are listed in file order, so a name's position is its word: floats are words
// 0 to 69, integers words 70 to 109, text fields bytes 440 to 631. On disk every number is
// little-endian, whatever the host.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sac {

constexpr std::size_t kHeaderBytes = 632;
constexpr std::size_t kFloatCount = 70;
constexpr std::size_t kIntCount = 40;
constexpr std::size_t kTextBytes = 192;
constexpr std::size_t kFirstIntOffset = 4 * kFloatCount;                   // 280
constexpr std::size_t kFirstTextOffset = kFirstIntOffset + 4 * kIntCount;  // 440

enum Float : int {
    delta,
    depmin,
    depmax,
    scale,
    odelta,
    b,
    e,
    o,
    a,
    internal1,
    t0,
    t1,
    t2,
    t3,
    t4,
    t5,
    t6,
    t7,
    t8,
    t9,
    f,
    resp0,
    resp1,
    resp2,
    resp3,
    resp4,
    resp5,
    resp6,
    resp7,
    resp8,
    resp9,
    stla,
    stlo,
    stel,
    stdp,
    evla,
    evlo,
    evel,
    evdp,
    mag,
    user0,
    user1,
    user2,
    user3,
    user4,
    user5,
    user6,
    user7,
    user8,
    user9,
    dist,
    az,
    baz,
    gcarc,
    internal2,
    internal3,
    depmen,
    cmpaz,
    cmpinc,
    xminimum,
    xmaximum,
    yminimum,
    ymaximum,
    unused1,
    unused2,
    unused3,
    unused4,
    unused5,
    unused6,
    unused7,
    kFloatEnd
};
static_assert(kFloatEnd == kFloatCount);

enum Int : int {
    nzyear,
    nzjday,
    nzhour,
    nzmin,
    nzsec,
    nzmsec,
    nvhdr,
    norid,
    nevid,
    npts,
    internal4,
    nwfid,
    nxsize,
    nysize,
    unused8,
    iftype,
    idep,
    iztype,
    unused9,
    iinst,
    istreg,
    ievreg,
    ievtyp,
    iqual,
    isynth,
    imagtyp,
    imagsrc,
    unused10,
    unused11,
    unused12,
    unused13,
    unused14,
    unused15,
    unused16,
    unused17,
    leven,
    lpspol,
    lovrok,
    lcalda,
    unused18,
    kIntEnd
};
static_assert(kIntEnd == kIntCount);

enum Text : int {
    kstnm,
    kevnm,
    khole,
    ko,
    ka,
    kt0,
    kt1,
    kt2,
    kt3,
    kt4,
    kt5,
    kt6,
    kt7,
    kt8,
    kt9,
    kf,
    kuser0,
    kuser1,
    kuser2,
    kcmpnm,
    knetwk,
    kdatrd,
    kinst,
    kTextEnd
};
static_assert(kTextEnd == 23);

// Byte offset in the file of a float or integer field.
constexpr std::size_t offsetOf(Float field) {
    return 4 * static_cast<std::size_t>(field);
}
constexpr std::size_t offsetOf(Int field) {
    return kFirstIntOffset + 4 * static_cast<std::size_t>(field);
}
// Byte offset and width of a text field: kevnm is 16 bytes, every other one 8.
constexpr std::size_t widthOf(Text field) {
    return field == kevnm ? 16 : 8;
}
constexpr std::size_t offsetOf(Text field) {
    return kFirstTextOffset + 8 * static_cast<std::size_t>(field) + (field > kevnm ? 8 : 0);
}
static_assert(offsetOf(depmen) == 224 && offsetOf(e) == 24);
static_assert(offsetOf(nzmsec) == 300 && offsetOf(npts) == 316);
static_assert(offsetOf(kcmpnm) == 600 && offsetOf(kinst) + widthOf(kinst) == kHeaderBytes);

}  // namespace sac

// Text fields are kept as the raw bytes read, padding included, so a header read and
// written back keeps every byte.
struct SacHeaderRecord {
    std::array<float, sac::kFloatCount> floats{};
    std::array<std::int32_t, sac::kIntCount> ints{};
    std::array<char, sac::kTextBytes> texts{};

    float& operator[](sac::Float field) { return floats[field]; }
    float operator[](sac::Float field) const { return floats[field]; }
    std::int32_t& operator[](sac::Int field) { return ints[field]; }
    std::int32_t operator[](sac::Int field) const { return ints[field]; }
    // The field's full width, trailing blanks and NUL characters included.
    std::string text(sac::Text field) const;
};

using HeaderBytes = std::array<unsigned char, sac::kHeaderBytes>;

SacHeaderRecord decodeHeader(const HeaderBytes& bytes);
HeaderBytes encodeHeader(const SacHeaderRecord& header);

std::int32_t decodeInt32(const unsigned char* bytes);
float decodeFloat(const unsigned char* bytes);
void encodeInt32(std::int32_t value, unsigned char* bytes);
void encodeFloat(float value, unsigned char* bytes);
