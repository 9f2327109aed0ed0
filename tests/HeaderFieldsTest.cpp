// The fields a run keeps of each header: they come back as read, a field not kept cannot be
// read by mistake, one trace's texts are kept once, and the digest of a header changes with
// any byte of it.

#include <gtest/gtest.h>

#include <stdexcept>

#include "sac/HeaderFields.h"
#include "tools/SegmentWriter.h"

namespace {

SacHeaderRecord sampleHeader() {
    SegmentSpec spec;
    spec.station = "STA01";
    spec.component = "BHZ";
    spec.year = 2021;
    spec.jday = 45;
    spec.hour = 3;
    spec.minute = 4;
    spec.second = 5;
    spec.msec = 678;
    spec.samples.assign(10, 1.5f);
    SacHeaderRecord header = segmentHeader(spec);
    setText(header, sac::knetwk, "XX");
    setText(header, sac::khole, "00");
    header[sac::b] = 2.25f;
    header[sac::depmen] = -3.5f;
    header[sac::cmpaz] = 90;  // not kept
    return header;
}

}  // namespace

// The kept fields, their texts included, come back as read and make the same whole header
// but for the fields not kept, which are zero; asking for one of those throws.
TEST(HeaderFields, KeepTheFieldsPlanningReads) {
    const SacHeaderRecord header = sampleHeader();
    const HeaderFields fields(header);
    for (sac::Float field : {sac::delta, sac::b, sac::depmen})
        EXPECT_EQ(fields[field], header[field]);
    for (sac::Int field :
         {sac::nzyear, sac::nzjday, sac::nzhour, sac::nzmin, sac::nzsec, sac::nzmsec, sac::npts})
        EXPECT_EQ(fields[field], header[field]);
    for (sac::Text field : {sac::kstnm, sac::kcmpnm, sac::knetwk, sac::khole})
        EXPECT_EQ(fields.text(field), header.text(field));
    SacHeaderRecord expected{};
    for (sac::Float field : {sac::delta, sac::b, sac::depmen}) expected[field] = header[field];
    for (sac::Int field :
         {sac::nzyear, sac::nzjday, sac::nzhour, sac::nzmin, sac::nzsec, sac::nzmsec, sac::npts})
        expected[field] = header[field];
    for (sac::Text field : {sac::kstnm, sac::kcmpnm, sac::knetwk, sac::khole})
        setText(expected, field, header.text(field));
    EXPECT_EQ(encodeHeader(fields.record()), encodeHeader(expected));
    EXPECT_THROW(fields[sac::cmpaz], std::logic_error);
    EXPECT_THROW(fields[sac::e], std::logic_error);
    EXPECT_THROW(fields[sac::iftype], std::logic_error);
    EXPECT_THROW(fields.text(sac::kevnm), std::logic_error);
    EXPECT_EQ(HeaderFields().text(sac::kstnm), std::string(8, '\0'));
}

// A pool hands out one copy of each set of texts; headers read through it keep their own.
TEST(HeaderFields, OneTracesTextsAreKeptOnce) {
    TextsPool pool;
    TraceTexts first{}, second{};
    first[0] = 'A';
    second[0] = 'B';
    EXPECT_EQ(pool.shared(first), pool.shared(first));
    EXPECT_NE(pool.shared(first), pool.shared(second));
    EXPECT_EQ(*pool.shared(second), second);
    SacHeaderRecord one = sampleHeader(), other = sampleHeader();
    setText(other, sac::kstnm, "STA02");
    const HeaderFields a(one, &pool), b(one, &pool), c(other, &pool);
    EXPECT_EQ(a.text(sac::kstnm), "STA01   ");
    EXPECT_EQ(b.text(sac::khole), "00      ");
    EXPECT_EQ(c.text(sac::kstnm), "STA02   ");
    EXPECT_EQ(c.text(sac::knetwk), "XX      ");
}

// Any byte changed anywhere in a header changes its digest.
TEST(HeaderFields, DigestChangesWithEveryByte) {
    const HeaderBytes bytes = encodeHeader(sampleHeader());
    const std::uint64_t digest = headerDigest(bytes);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        HeaderBytes changed = bytes;
        changed[at] ^= 0x01;
        EXPECT_NE(headerDigest(changed), digest) << "byte " << at;
    }
}
