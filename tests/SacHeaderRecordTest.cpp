// The SAC header record, its little-endian file image, and the reads of headers and samples
// into the shared slots.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "sac/SacHeaderRecord.h"
#include "sac/TraceFile.h"
#include "sac/sacHeader.h"
#include "testing/FaultyFileSystem.h"
#include "testing/ReferenceRoutines.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian reads written out here, so the checks do not lean on the codec under test.
std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened before it is shifted: an unsigned char would otherwise promote to int,
    // and a top byte of 0x80 or more shifted by 24 would run into the sign bit. Bytes 04 03 02 01
    // give 0x01020304. The caller must see to it that four bytes are there.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::int32_t intAt(const unsigned char* bytes, std::size_t offset) {
    // The cast reads the same 32 bits as two's complement: bytes C7 CF FF FF become 0xFFFFCFC7,
    // which is -12345.
    return static_cast<std::int32_t>(le32(bytes + offset));
}
float floatAt(const unsigned char* bytes, std::size_t offset) {
    std::uint32_t bits = le32(bytes + offset);
    float value;
    // Copies the bit pattern instead of converting the number: bytes 00 00 20 C0 give 0xC0200000,
    // which is -2.5f. A plain assignment would yield the integer's value, and a pointer cast would
    // break the aliasing rules.
    std::memcpy(&value, &bits, 4);
    return value;
}
std::string textAt(const unsigned char* bytes, std::size_t offset, std::size_t width) {
    // The width is passed on, so NUL characters inside a field stay in the string instead of
    // ending it.
    return std::string(reinterpret_cast<const char*>(bytes) + offset, width);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    // Binary mode keeps a 0x0A byte from becoming two bytes on Windows, and truncation lets an
    // empty vector leave an empty file. The stream closes on return, so callers can open the path
    // straight away.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

HeaderBytes headerOf(const Bytes& file) {
    HeaderBytes head;
    // Copies a full header without looking at the length, so the callers first assert that the
    // file holds at least 632 bytes.
    std::memcpy(head.data(), file.data(), head.size());
    return head;
}

SegmentSpec sampleSpec(int n) {
    SegmentSpec spec;
    // The values go up in quarters from -1: for n = 6 they are -1, -0.75, -0.5, -0.25, 0 and 0.25.
    // Quarters are exact in binary, so tests can compare them with ==. With n = 0 the trace has no
    // samples.
    for (int k = 0; k < n; ++k) spec.samples.push_back(0.25f * k - 1.0f);
    return spec;
}

std::vector<std::string> realFiles() {
    std::vector<std::string> paths;
    // PROVENANCE.md lies among the traces but is not one, and callers treat each returned path as
    // a SAC file.
    for (const auto& name : fileNames(realSacFolder()))
        if (name != "PROVENANCE.md") paths.push_back(realSacFolder() + "/" + name);
    return paths;
}

}  // namespace

// Every field the program interprets, and a few it only carries, lands at its published offset.
TEST(SacHeaderRecord, FieldsLandAtTheirOffsetsOnDisk) {
    SacHeaderRecord h;
    struct FloatCase {
        sac::Float field;
        std::size_t offset;
        float value;
    };
    // The values differ from one another, so two fields swapped in the codec would show up. Each
    // offset is four times the field's position: depmen at 224 is the 57th number.
    const FloatCase floats[] = {{sac::delta, 0, 0.01f},     {sac::depmin, 4, -3.5f},
                                {sac::depmax, 8, 7.25f},    {sac::b, 20, 1.5f},
                                {sac::e, 24, 99.75f},       {sac::stla, 124, 45.5f},
                                {sac::depmen, 224, 0.125f}, {sac::cmpinc, 232, 90.0f}};
    struct IntCase {
        sac::Int field;
        std::size_t offset;
        std::int32_t value;
    };
    // The integers start at 280, right after 70 four-byte floats, so npts at 316 is the tenth of
    // them. Its value has four different bytes, which makes a wrong byte order visible.
    const IntCase ints[] = {{sac::nzyear, 280, 2021}, {sac::nzjday, 284, 123},
                            {sac::nzhour, 288, 14},   {sac::nzmin, 292, 35},
                            {sac::nzsec, 296, 59},    {sac::nzmsec, 300, 999},
                            {sac::nvhdr, 304, 6},     {sac::npts, 316, 0x01020304},
                            {sac::iftype, 340, 1},    {sac::leven, 420, 1}};
    struct TextCase {
        sac::Text field;
        std::size_t offset, width;
        std::string value;
    };
    // Each text fills its field exactly, so neither padding nor cutting plays a part here. kevnm
    // is the wide one: it starts at 448 and ends where khole begins, at 464.
    const TextCase texts[] = {
        {sac::kstnm, 440, 8, "STATION1"},  {sac::kevnm, 448, 16, "EVENT-NAME-16-CH"},
        {sac::khole, 464, 8, "HOLE0000"},  {sac::kcmpnm, 600, 8, "BHZ-COMP"},
        {sac::knetwk, 608, 8, "NETWORK1"}, {sac::kinst, 624, 8, "INSTRUMT"}};
    for (const auto& c : floats) h[c.field] = c.value;
    for (const auto& c : ints) h[c.field] = c.value;
    for (const auto& c : texts) setText(h, c.field, c.value);

    const HeaderBytes bytes = encodeHeader(h);
    // The bytes are checked with the file's own readers before anything is decoded. An encoder and
    // a decoder that agreed on the same wrong offset would pass the round trip below but fail
    // here.
    for (const auto& c : floats) EXPECT_EQ(floatAt(bytes.data(), c.offset), c.value) << c.offset;
    for (const auto& c : ints) EXPECT_EQ(intAt(bytes.data(), c.offset), c.value) << c.offset;
    for (const auto& c : texts)
        EXPECT_EQ(textAt(bytes.data(), c.offset, c.width), c.value) << c.offset;

    const SacHeaderRecord back = decodeHeader(bytes);
    for (const auto& c : floats) EXPECT_EQ(back[c.field], c.value) << c.offset;
    for (const auto& c : ints) EXPECT_EQ(back[c.field], c.value) << c.offset;
    for (const auto& c : texts) EXPECT_EQ(back.text(c.field), c.value) << c.offset;
}

// Numbers go to disk least significant byte first, whatever the host's byte order.
TEST(SacHeaderRecord, NumbersAreLittleEndianOnTheBytes) {
    struct Case {
        std::int32_t value;
        unsigned char bytes[4];
    };
    // The expected bytes stand in file order, lowest address first. -2 is 0xFFFFFFFE, so FE comes
    // first; the smallest integer has only its sign bit set, which lands in the last byte.
    const Case ints[] = {{0x01020304, {0x04, 0x03, 0x02, 0x01}},
                         {-2, {0xFE, 0xFF, 0xFF, 0xFF}},
                         {-12345, {0xC7, 0xCF, 0xFF, 0xFF}},
                         {std::numeric_limits<std::int32_t>::min(), {0, 0, 0, 0x80}}};
    for (const auto& c : ints) {
        unsigned char out[4];
        encodeInt32(c.value, out);
        EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.value;
        EXPECT_EQ(decodeInt32(c.bytes), c.value);
    }
    struct FloatCase {
        float value;
        unsigned char bytes[4];
    };
    // As bit patterns these are 0x3F800000, 0xC640E400 and 0xC0200000. The conversion only moves
    // bits, so the decoded value is compared exactly.
    const FloatCase floats[] = {{1.0f, {0x00, 0x00, 0x80, 0x3F}},
                                {-12345.0f, {0x00, 0xE4, 0x40, 0xC6}},
                                {-2.5f, {0x00, 0x00, 0x20, 0xC0}}};
    for (const auto& c : floats) {
        unsigned char out[4];
        encodeFloat(c.value, out);
        EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.value;
        EXPECT_EQ(decodeFloat(c.bytes), c.value);
    }

    // The same order must hold inside a whole header, not just in the single-number functions:
    // npts is looked up at 316 and depmen at 224.
    SacHeaderRecord h;
    h[sac::npts] = 0x0A0B0C0D;
    h[sac::depmen] = 1.0f;
    const HeaderBytes bytes = encodeHeader(h);
    const unsigned char npts[4] = {0x0D, 0x0C, 0x0B, 0x0A}, one[4] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(0, std::memcmp(&bytes[316], npts, 4));
    EXPECT_EQ(0, std::memcmp(&bytes[224], one, 4));
}

// Any 632 bytes, NaN payloads and junk in text fields included, decode and encode to themselves.
TEST(SacHeaderRecord, AnyHeaderBytesSurviveDecodeAndEncode) {
    // The seed is fixed and this generator's output is laid down by the standard, so a round that
    // fails will fail again with the same bytes.
    std::mt19937 random(20260101);
    for (int round = 0; round < 50; ++round) {
        HeaderBytes bytes;
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        // Random bytes seldom form a NaN, so the first round plants two. 0x7F800001 is a signaling
        // NaN, which some processors turn into a quiet one when it is loaded as a float;
        // 0xFFC01234 carries a sign and a payload that have to survive.
        if (round == 0) {
            const unsigned char signalingNan[4] = {0x01, 0x00, 0x80, 0x7F};
            const unsigned char quietNanPayload[4] = {0x34, 0x12, 0xC0, 0xFF};
            std::memcpy(&bytes[4], signalingNan, 4);
            std::memcpy(&bytes[224], quietNanPayload, 4);
        }
        // The comparison is made on bytes because a NaN is unequal even to itself: comparing
        // decoded floats would fail on a perfect copy.
        EXPECT_EQ(encodeHeader(decodeHeader(bytes)), bytes) << "round " << round;
    }
}

// A generated header whose fields are all -12345 keeps that value in every number and text.
TEST(SacHeaderRecord, UndefinedValuesAreCarriedLikeAnyOther) {
    SegmentSpec spec;  // no samples: statistics and e stay undefined as well
    const HeaderBytes bytes = encodeHeader(segmentHeader(spec));
    // Among these are depmin, depmax, e and depmen, and 276 is the last float before the integers.
    // The marker has different bytes as a float (00 E4 40 C6) and as an integer (C7 CF FF FF), so
    // each block needs its own reader.
    for (std::size_t offset : {4, 8, 12, 24, 224, 276})
        EXPECT_EQ(floatAt(bytes.data(), offset), -12345.0f) << offset;
    for (std::size_t offset : {308, 312, 320, 436}) EXPECT_EQ(intAt(bytes.data(), offset), -12345);
    // The marker's six characters are filled up with blanks to the field's width: ten in the
    // 16-wide kevnm, two in an 8-wide field.
    EXPECT_EQ(textAt(bytes.data(), 448, 16), "-12345          ");
    EXPECT_EQ(textAt(bytes.data(), 624, 8), "-12345  ");
    EXPECT_EQ(encodeHeader(decodeHeader(bytes)), bytes);
}

// Text fields keep their whole width, trailing blanks and NUL characters included, and a
// value longer than its field never spills into the next one.
TEST(SacHeaderRecord, TextFieldsKeepTheirFullWidth) {
    SacHeaderRecord h;
    setText(h, sac::kstnm, "AB");
    EXPECT_EQ(h.text(sac::kstnm), "AB      ");
    setText(h, sac::khole, "00");
    // This value has 19 characters for a field of 16. khole, which follows directly on disk, is
    // set first on purpose: if the last three, "-20", spilled over, they would overwrite its "00"
    // and the check below would see it.
    setText(h, sac::kevnm, "AN-EVENT-NAME-OF-20");
    EXPECT_EQ(h.text(sac::kevnm), "AN-EVENT-NAME-OF");
    EXPECT_EQ(h.text(sac::khole), "00      ");
    EXPECT_EQ(h.text(sac::kstnm), "AB      ");

    HeaderBytes bytes = encodeHeader(h);
    // NULs stand both in the middle and at the end. The length has to be given when the expected
    // string is built from this array, since a plain conversion would stop after "LYE".
    const char nulPadded[8] = {'L', 'Y', 'E', '\0', '4', '5', '\0', '\0'};
    std::memcpy(&bytes[600], nulPadded, 8);
    const SacHeaderRecord back = decodeHeader(bytes);
    EXPECT_EQ(back.text(sac::kcmpnm), std::string(nulPadded, 8));
    EXPECT_EQ(back.text(sac::kevnm).size(), 16u);
}

// Every real file's header, read through the file layer and encoded again, gives back its
// first 632 bytes.
TEST(SacHeaderRecord, RealHeadersReadAndWrittenBackKeepTheirBytes) {
    REQUIRE_REAL_SAC();
    ScratchFolder scratch;
    int checked = 0;
    for (const auto& path : realFiles()) {
        SCOPED_TRACE(path);
        const Bytes original = fileBytes(path);
        // headerOf copies 632 bytes whatever the file's size, so a shorter file has to stop the
        // test here.
        ASSERT_GE(original.size(), sac::kHeaderBytes);
        const std::string copy = scratch / "copy.sac";
        copyFile(path, copy);  // the shared files are read-only; the header read opens for writing
        SacHeaderRecord slot;
        File file = readHeader(systemFileSystem(), copy, slot);
        EXPECT_EQ(encodeHeader(slot), headerOf(original));
        ++checked;
    }
    // A loop over an empty folder would pass without checking anything; the count rules that out.
    EXPECT_GE(checked, 20);
}

// Real headers decode to the values their producers wrote, NUL-padded texts included.
TEST(SacHeaderRecord, RealHeadersDecodeToTheirKnownValues) {
    REQUIRE_REAL_SAC();
    struct Case {
        const char* name;
        int nzyear, nzjday, nzhour, nzmin, nzsec, nzmsec, nvhdr, npts;
        float delta, b;
        std::string kstnm, kcmpnm, knetwk, khole, kevnm;
    };
    // Built by count, because a literal of NULs converted to a string would end at its first
    // character and come out empty.
    const std::string nul8(8, '\0');
    // Some literals are split after \0 because an octal escape takes up to three digits: "\05"
    // would be the single character 5, and "\0345" would be character 034 followed by '5'. The
    // explicit lengths 8 and 16 keep the NULs. no_b.sac expects -12345 for b: the undefined marker
    // comes through decoding as an ordinary number.
    const Case cases[] = {
        {"test.sac", 1978, 199, 8, 0, 0, 0, 6, 100, 1.0f, 10.0f, "STA     ", "Q       ", "-12345  ",
         "-12345  ", "FUNCGEN: SINE   "},
        {"CRLZ.HHZ.10.NZ.SAC", 2009, 247, 0, 0, 0, 7, 6, 32768, 0.01f, 54400.0f, "CRLZ    ",
         "HHZ     ", "NZ      ", "10      ", "-12345          "},
        {"null_terminated.sac", 2012, 122, 12, 0, 0, 0, 6, 10, 1.0f, 0.0f,
         std::string("PIN1\0"
                     "5  ",
                     8),
         std::string("LYE\0"
                     "45  ",
                     8),
         std::string("GD\0"
                     "345  ",
                     8),
         "-12345  ", "-12345          "},
        {"no_b.sac", 2011, 258, 19, 31, 4, 80, 6, 4001, 0.025f, -12345.0f,
         std::string("113A\0\0\0\0", 8), std::string("BHZ\0\0\0\0\0", 8),
         std::string("AR\0\0\0\0\0\0", 8), nul8, std::string("-12345\0\0\0\0\0\0\0\0\0\0", 16)},
        {"funcgen7.sac", 1981, 88, 10, 38, 14, 0, 7, 1000, 0.01f, 9.46f, "CDV     ", "-12345  ",
         "-12345  ", "-12345  ", "K8108838        "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are read directly and not through readHeader, which wants write access, so no
        // scratch copy is needed here.
        const Bytes file = fileBytes(realSacFolder() + "/" + c.name);
        ASSERT_GE(file.size(), sac::kHeaderBytes);
        const SacHeaderRecord h = decodeHeader(headerOf(file));
        EXPECT_EQ(h[sac::nzyear], c.nzyear);
        EXPECT_EQ(h[sac::nzjday], c.nzjday);
        EXPECT_EQ(h[sac::nzhour], c.nzhour);
        EXPECT_EQ(h[sac::nzmin], c.nzmin);
        EXPECT_EQ(h[sac::nzsec], c.nzsec);
        EXPECT_EQ(h[sac::nzmsec], c.nzmsec);
        EXPECT_EQ(h[sac::nvhdr], c.nvhdr);
        EXPECT_EQ(h[sac::npts], c.npts);
        EXPECT_EQ(h[sac::delta], c.delta);
        // This comparison allows a few units in the last place, so a stored b that is a rounding
        // step away from the decimal literal still passes; delta above must match exactly.
        EXPECT_FLOAT_EQ(h[sac::b], c.b);
        EXPECT_EQ(h.text(sac::kstnm), c.kstnm);
        EXPECT_EQ(h.text(sac::kcmpnm), c.kcmpnm);
        EXPECT_EQ(h.text(sac::knetwk), c.knetwk);
        EXPECT_EQ(h.text(sac::khole), c.khole);
        EXPECT_EQ(h.text(sac::kevnm), c.kevnm);
    }
}

// A file that ends inside its 632-byte header fails the header read with a message naming
// it; exactly 632 bytes are enough.
TEST(HeaderRead, FileEndingInsideTheHeaderFails) {
    ScratchFolder scratch;
    const HeaderBytes head = encodeHeader(segmentHeader(sampleSpec(0)));
    const Bytes full(head.begin(), head.end());
    // The lengths are an empty file, a cut inside nzyear (bytes 280 to 283, the last one missing)
    // and a header lacking a single byte.
    for (std::size_t length : {std::size_t(0), std::size_t(283), std::size_t(631)}) {
        const std::string path = scratch / ("short" + std::to_string(length));
        writeBytes(path, Bytes(full.begin(), full.begin() + long(length)));
        SacHeaderRecord slot;
        // Caught by hand instead of with EXPECT_THROW because the message is examined too.
        // ADD_FAILURE is reached only when nothing was thrown.
        try {
            readHeader(systemFileSystem(), path, slot);
            ADD_FAILURE() << "a " << length << "-byte file was read as a header";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
        }
    }
    const std::string exact = scratch / "exact";
    writeBytes(exact, full);
    SacHeaderRecord slot;
    EXPECT_NO_THROW(readHeader(systemFileSystem(), exact, slot));
    EXPECT_EQ(slot.text(sac::kstnm), "STA     ");
}

// The header read opens for reading and writing, so a file that refuses writing fails it.
TEST(HeaderRead, RefusedReadWriteOpenFailsNamingTheFile) {
    ScratchFolder scratch;
    const std::string path = scratch / "a.sac";
    writeSegment(path, sampleSpec(4));
    FaultyFileSystem fs(systemFileSystem());
    fs.rule = [](const Call& call) -> std::optional<Fault> {
        // Only opens that ask for writing are refused. If readHeader fell back to a read-only
        // open, that would succeed and the test would reach ADD_FAILURE.
        if (call.op == Op::Open && call.mode != OpenMode::Read)
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };
    SacHeaderRecord slot;
    try {
        readHeader(fs, path, slot);
        ADD_FAILURE() << "the header was read without a read-write open";
    } catch (const Failure& failure) {
        // The whole message is compared. errc::permission_denied has the value EACCES, so strerror
        // gives the matching reason.
        EXPECT_EQ(std::string(failure.what()),
                  "cannot open " + path + " for reading and writing: " + std::strerror(EACCES));
    }
}

// The samples come from offset 632 as little-endian floats, exactly npts of them, also when
// the file goes on after them.
TEST(SampleRead, ReadsNptsSamplesFromOffset632) {
    ScratchFolder scratch;
    const std::string path = scratch / "a.sac";
    SegmentSpec spec = sampleSpec(6);
    Bytes bytes = encodeTrace(segmentHeader(spec), spec.samples);
    // Eight extra bytes after 632 + 24 = 656 would make two more floats. A reader that took its
    // count from the file's size would return 8 samples instead of 6.
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04});
    writeBytes(path, bytes);

    SacHeaderRecord slot;
    // The array starts with a stale value: samples that were appended instead of replacing it
    // would give a size of 7.
    SampleArray samples{42.0f};
    File file = readHeader(systemFileSystem(), path, slot);
    // The count comes from the header in slot, so the header has to be read before the samples.
    readSamples(file, slot, samples);
    ASSERT_EQ(samples.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(samples[k], floatAt(bytes.data(), 632 + 4 * k)) << k;
    EXPECT_EQ(samples, spec.samples);
}

// An npts below 1, or one the file is too short for, fails naming the file before the array
// is sized, so even an npts near 2^31 leaves the array as it was.
TEST(SampleRead, BadNptsFailsBeforeTheArrayIsSized) {
    ScratchFolder scratch;
    struct Case {
        std::int32_t npts;
        std::size_t samplesOnDisk;
    };
    // {4, 3} is the nearest miss: 16 bytes wanted, 12 present. The largest npts stands for about
    // 8.6 billion bytes, a product that no longer fits in 32 bits.
    const Case cases[] = {
        {0, 3}, {-1, 3}, {-12345, 1}, {4, 3}, {std::numeric_limits<std::int32_t>::max(), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.npts);
        const std::string path = scratch / "bad.sac";
        SegmentSpec spec = sampleSpec(int(c.samplesOnDisk));
        SacHeaderRecord header = segmentHeader(spec);
        // Set after the header is built, so that the count in the file disagrees with the samples
        // written behind it.
        header[sac::npts] = c.npts;
        writeSegment(path, header, spec.samples);

        SacHeaderRecord slot;
        // This stands outside the try block because a bad npts is no fault of the header read,
        // which must still succeed; the failure belongs to readSamples.
        File file = readHeader(systemFileSystem(), path, slot);
        SampleArray samples{1.0f, 2.0f};
        try {
            readSamples(file, slot, samples);
            ADD_FAILURE() << "samples were read";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
        }
        EXPECT_EQ(samples, (SampleArray{1.0f, 2.0f}));
        // Equal contents alone would not show that memory had been reserved before the failure. A
        // small capacity does, since growing the array for the huge npts would have left it far
        // above 1000.
        EXPECT_LT(samples.capacity(), 1000u);
    }
}

// The real file cut 8 bytes short of its samples fails the sample read; its complete twin reads.
TEST(SampleRead, RealTruncatedFileFailsAndItsTwinReads) {
    REQUIRE_REAL_SAC();
    ScratchFolder scratch;
    for (const char* name : {"seism-shorter.sac", "seism.sac"}) {
        SCOPED_TRACE(name);
        const std::string copy = scratch / name;
        copyFile(realSacFolder() + "/" + name, copy);
        SacHeaderRecord slot;
        SampleArray samples;
        File file = readHeader(systemFileSystem(), copy, slot);
        if (std::string(name) == "seism-shorter.sac") {
            EXPECT_THROW(readSamples(file, slot, samples), Failure);
        } else {
            readSamples(file, slot, samples);
            const Bytes bytes = fileBytes(copy);
            ASSERT_EQ(samples.size(), 1000u);
            EXPECT_EQ(samples.front(), floatAt(bytes.data(), 632));
            // The last of 1000 samples starts at 632 + 3996 = 4628, so a complete trace takes 4632
            // bytes. The shorter twin lacks the final two samples.
            EXPECT_EQ(samples.back(), floatAt(bytes.data(), 632 + 4 * 999));
        }
    }
}

namespace {

// What writeTrace leaves in a file.
Bytes writtenTrace(const std::string& path, const SacHeaderRecord& header,
                   const SampleArray& samples) {
    // Starting from an empty file means that the bytes returned came from writeTrace and not from
    // an earlier content.
    writeBytes(path, {});
    File file = File::openForReadingAndWriting(systemFileSystem(), path);
    writeTrace(file, header, samples);
    // Closed before the file is read back through its path.
    file.close();
    return fileBytes(path);
}

}  // namespace

// A trace written to a file is the encoded header followed by the samples, little-endian,
// and nothing else.
TEST(TraceImage, IsHeaderThenLittleEndianSamples) {
    ScratchFolder scratch;
    SegmentSpec spec;
    spec.samples = {1.0f, -2.5f, 3.0e-7f};
    const SacHeaderRecord header = segmentHeader(spec);
    const Bytes bytes = writtenTrace(scratch / "t.sac", header, spec.samples);
    ASSERT_EQ(bytes.size(), 632u + 12u);
    EXPECT_EQ(headerOf(bytes), encodeHeader(header));
    const unsigned char minusTwoAndAHalf[4] = {0x00, 0x00, 0x20, 0xC0};
    // The second sample starts four bytes after the header, at 636, and the third at 640.
    EXPECT_EQ(0, std::memcmp(&bytes[636], minusTwoAndAHalf, 4));
    EXPECT_EQ(floatAt(bytes.data(), 640), 3.0e-7f);
}

// A trace without samples is written as the header alone.
TEST(TraceImage, EmptyTraceIsTheHeaderAlone) {
    ScratchFolder scratch;
    const SacHeaderRecord header = segmentHeader(SegmentSpec{});
    // The smallest trace: zero bytes of samples must neither fail the write nor add anything after
    // the header.
    const Bytes bytes = writtenTrace(scratch / "t.sac", header, SampleArray{});
    ASSERT_EQ(bytes.size(), 632u);
    EXPECT_EQ(headerOf(bytes), encodeHeader(header));
}

// Failed opens, reads that find the end early and failed writes are reported with the
// operation, the file and the system's reason.
TEST(FileAccess, FailuresNameTheOperationAndTheFile) {
    ScratchFolder scratch;
    const std::string missing = scratch / "missing.sac";
    try {
        File::openForReading(systemFileSystem(), missing);
        ADD_FAILURE() << "a missing file was opened";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "cannot open " + missing + " for reading: " + std::strerror(ENOENT));
    }

    const std::string path = scratch / "ten";
    // Round brackets matter: this is ten bytes of value 7, whereas braces would make a vector of
    // the two bytes 10 and 7.
    writeBytes(path, Bytes(10, 7));
    File file = File::openForReading(systemFileSystem(), path);
    unsigned char buffer[16];
    // From offset 4 a ten-byte file has 6 bytes left. readSome treats the early end as a normal
    // result and returns that count.
    EXPECT_EQ(file.readSome(4, buffer, 16), 6u);
    try {
        // The same request through readExactly has to fail, and the label passed in must turn up
        // in the message to say what was being read.
        file.readExactly(4, buffer, 16, "the block");
        ADD_FAILURE() << "a short read passed";
    } catch (const Failure& failure) {
        const std::string what = failure.what();
        EXPECT_NE(what.find("the block"), std::string::npos) << what;
        EXPECT_NE(what.find(path), std::string::npos) << what;
    }

    FaultyFileSystem fs(systemFileSystem());
    fs.rule = [](const Call& call) -> std::optional<Fault> {
        // Only writes are hit, so the open below goes through and the failure comes from writeAll.
        if (call.op == Op::Write) return Fault{{}, true};  // stops half-way: the disk is full
        return std::nullopt;
    };
    File out = File::openForReadingAndWriting(fs, path);
    const Bytes data(8, 1);
    try {
        out.writeAll(0, data.data(), data.size(), "the samples");
        ADD_FAILURE() << "a failed write passed";
    } catch (const Failure& failure) {
        const std::string what = failure.what();
        EXPECT_NE(what.find(path), std::string::npos) << what;
        // The rule supplies no error code of its own, yet the message must still give the text for
        // a full disk.
        EXPECT_NE(what.find(std::strerror(ENOSPC)), std::string::npos) << what;
    }
}
