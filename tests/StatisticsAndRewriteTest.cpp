// The statistics of a trace and the rewrite of the base file with the merged trace.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "log/WriteErrorLog.h"
#include "os/Checksum.h"
#include "os/Failure.h"
#include "os/File.h"
#include "os/FileSystem.h"
#include "sac/StagedTrace.h"
#include "sac/TraceFile.h"
#include "sac/sacHeader.h"
#include "testing/FaultyFileSystem.h"
#include "testing/ReferenceRoutines.h"

SacHeaderRecord& BaseHeader = sharedSlots().BaseHeader;
SampleArray& BaseSamples = sharedSlots().BaseSamples;

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian writes of our own, so the expected file image does not come from the code
// under test.
void put32(Bytes& bytes, std::size_t offset, std::uint32_t u) {
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<unsigned char>(u >> (8 * k));
}
void putFloat(Bytes& bytes, std::size_t offset, float value) {
    std::uint32_t u;
    std::memcpy(&u, &value, 4);
    put32(bytes, offset, u);
}
float floatAt(const Bytes& bytes, std::size_t offset) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= std::uint32_t(bytes[offset + k]) << (8 * k);
    float value;
    std::memcpy(&value, &u, 4);
    return value;
}

void appendBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// What the rewrite must leave on disk: the old header bytes with the new npts and e and the
// given statistics, then the samples.
Bytes expectedImage(const Bytes& oldFile, std::int32_t npts, float e, float depmin, float depmax,
                    float depmen, const std::vector<float>& samples) {
    Bytes image(oldFile.begin(), oldFile.begin() + 632);
    put32(image, 316, static_cast<std::uint32_t>(npts));
    putFloat(image, 24, e);
    putFloat(image, 4, depmin);
    putFloat(image, 8, depmax);
    putFloat(image, 224, depmen);
    image.resize(632 + 4 * samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) putFloat(image, 632 + 4 * k, samples[k]);
    return image;
}

class Rewrite : public ::testing::Test {
  protected:
    ScratchFolder data, programFolder;
    FaultyFileSystem fs{systemFileSystem()};
    FixedClock clock{{2026, 12, 22, 10, 30, 15}};
    PatternRegionalSettings regional{"yyyy.MM.dd", "HH:mm:ss"};
    ErrorLog log{programFolder.path(), &systemFileSystem(), &clock, &regional};
    std::string base = data / "base.sac";

    // A five-sample base segment, followed by bytes that are no part of it, with the given
    // permissions.
    void writeBase(unsigned mode) {
        SegmentSpec spec;
        spec.station = "BASE";
        spec.samples = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
        writeSegment(base, spec);
        appendBytes(base, Bytes(20, 0xAB));
        setPermissionsOf(base, mode);
    }
    // Reads the base into the slots and extends it in memory as a merge would.
    File prepareMerge(const std::vector<float>& appended, float e) {
        File file = readHeader(fs, base, BaseHeader);
        readSamples(file, BaseHeader, BaseSamples);
        BaseSamples.insert(BaseSamples.end(), appended.begin(), appended.end());
        BaseHeader[sac::npts] = static_cast<std::int32_t>(BaseSamples.size());
        BaseHeader[sac::e] = e;
        return file;
    }
    std::string logText() const { return readText(errorLogPath(log)); }
};

}  // namespace

// Largest and smallest sample of a range, ties and one-sample ranges included; a range that
// reaches outside the array gives 0.
TEST(ArrayStatistics, MaxAndMinOfARange) {
    struct Case {
        std::vector<float> x;
        int N1, n2;
        double max, min;
    };
    const Case cases[] = {
        {{3.5f}, 1, 1, 3.5, 3.5},
        {{2.0f, 2.0f, 2.0f}, 1, 3, 2.0, 2.0},
        {{1.0f, 5.0f, -2.0f, 5.0f, -2.0f}, 1, 5, 5.0, -2.0},
        {{9.0f, 1.0f, 2.0f, -9.0f}, 2, 3, 2.0, 1.0},
        {{-3.0f, -1.0f, -2.0f}, 1, 3, -1.0, -3.0},
        {{0.1f, 0.3f}, 1, 2, double(0.3f), double(0.1f)},
        {{5.0f, 6.0f, 7.0f}, 0, 3, 0.0, 0.0},
        {{5.0f, 6.0f, 7.0f}, 1, 4, 0.0, 0.0},
        {{5.0f, 6.0f, 7.0f}, 4, 4, 0.0, 0.0},
        {{5.0f, 6.0f, 7.0f}, -2, 2, 0.0, 0.0},
        {{}, 1, 1, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaxOfArray(c.x, c.N1, c.n2), c.max) << c.N1 << ".." << c.n2;
        EXPECT_EQ(MinOfArray(c.x, c.N1, c.n2), c.min) << c.N1 << ".." << c.n2;
    }
}

// The mean and the sample variance, whatever the accumulator held before.
TEST(ArrayStatistics, MeanAndVariance) {
    struct Case {
        std::vector<float> x;
        float mean, variance;
    };
    const Case cases[] = {
        {{2.0f, 2.0f, 2.0f, 2.0f}, 2.0f, 0.0f},
        {{1.0f, 2.0f, 3.0f, 4.0f}, 2.5f, 5.0f / 3.0f},
        {{-1.0f, 1.0f}, 0.0f, 2.0f},
        {{1.0e6f, 1.0e6f + 1.0f, 1.0e6f + 2.0f}, 1.0e6f + 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        float ave = 1.0e30f, varians = -1.0f;
        MeanValueAndVarians(c.x, static_cast<std::int32_t>(c.x.size()), ave, varians);
        EXPECT_FLOAT_EQ(ave, c.mean);
        EXPECT_FLOAT_EQ(varians, c.variance);
    }
    float ave = 0, varians = 0;
    MeanValueAndVarians({-4.25f}, 1, ave, varians);
    EXPECT_EQ(ave, -4.25f);  // one sample: the mean is the sample, the variance undefined
}

// Ten million samples of 0.1 have a mean of 0.1, not the drift of a 4-byte running sum.
TEST(ArrayStatistics, MeanOfALongTraceIsTheTrueMean) {
    const SampleArray x(10'000'000, 0.1f);
    float ave = 0, varians = 0;
    MeanValueAndVarians(x, static_cast<std::int32_t>(x.size()), ave, varians);
    EXPECT_EQ(ave, 0.1f);
    EXPECT_NEAR(varians, 0.0f, 1e-12f);
}

// The hidden temporary file sits beside the base and is named after it.
TEST(RewriteTemporaryPath, IsAHiddenSibling) {
    EXPECT_EQ(rewriteTemporaryPath("/data/day1/II.TLY.BHZ.SAC"),
              "/data/day1/.II.TLY.BHZ.SAC.merging");
    EXPECT_EQ(rewriteTemporaryPath("x.sac"), ".x.sac.merging");
    EXPECT_EQ(rewriteTemporaryPath("/x"), "/.x.merging");
    EXPECT_EQ(rewriteTemporaryPath("/data//a b.sac"), "/data//.a b.sac.merging");
}

// After the rewrite the base file is exactly the header with the new npts, e and fresh
// statistics, followed by the merged samples, and nothing after them; its permissions stay,
// no temporary file is left and nothing is logged.
TEST_F(Rewrite, FileHoldsExactlyTheMergedTrace) {
    writeBase(0604);
    const Bytes before = fileBytes(base);
    File file = prepareMerge({0.0f, 0.0f, -7.5f, 9.25f, 2.0f}, 9.0f);
    zUpdateHeader(fs, log, file, BaseHeader, BaseSamples);

    const std::vector<float> merged = {1, 2, 3, 4, 5, 0, 0, -7.5f, 9.25f, 2};
    const float mean = static_cast<float>(18.75 / 10);
    EXPECT_EQ(fileBytes(base), expectedImage(before, 10, 9.0f, -7.5f, 9.25f, mean, merged));
    EXPECT_EQ(BaseHeader[sac::depmin], -7.5f);
    EXPECT_EQ(BaseHeader[sac::depmax], 9.25f);
    EXPECT_EQ(BaseHeader[sac::depmen], mean);
    EXPECT_EQ(permissionsOf(base), keptPermissions(0604));
    EXPECT_EQ(fileNames(data.path()), std::vector<std::string>{"base.sac"});
    // Closed before it was replaced, which Windows requires.
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(logText(), "");
}

// A trace longer than one write chunk lands whole and in order, and a trace shortened below
// the old file's length leaves no old bytes behind.
TEST_F(Rewrite, LongAndShortenedTraces) {
    writeBase(0644);
    const Bytes before = fileBytes(base);
    std::vector<float> tail(600'001);
    for (std::size_t k = 0; k < tail.size(); ++k) tail[k] = float(k % 1000) - 500.0f;
    File file = prepareMerge(tail, 1.0f);
    zUpdateHeader(fs, log, file, BaseHeader, BaseSamples);
    std::vector<float> merged = {1, 2, 3, 4, 5};
    merged.insert(merged.end(), tail.begin(), tail.end());
    double sum = 0;
    for (float x : merged) sum += x;
    EXPECT_EQ(fileBytes(base), expectedImage(before, std::int32_t(merged.size()), 1.0f, -500.0f,
                                             499.0f, float(sum / merged.size()), merged));
    file.close();

    // The same file cut back to two samples, as a long overlap would.
    const Bytes longer = fileBytes(base);
    File again = readHeader(fs, base, BaseHeader);
    BaseSamples = {7.0f, -1.0f};
    BaseHeader[sac::npts] = 2;
    zUpdateHeader(fs, log, again, BaseHeader, BaseSamples);
    EXPECT_EQ(fileBytes(base), expectedImage(longer, 2, 1.0f, -1.0f, 7.0f, 3.0f, {7.0f, -1.0f}));
    EXPECT_EQ(logText(), "");
}

// A base whose name is as long as the file system allows is rewritten like any other.
TEST_F(Rewrite, BaseWithTheLongestNameIsRewritten) {
    const std::size_t nameMax = longestFileName(data.path());
    ASSERT_GT(nameMax, 20u);
    base = data / (std::string(nameMax - 4, 'L') + ".sac");
    writeBase(0644);
    const Bytes before = fileBytes(base);
    File file = prepareMerge({6.0f}, 5.0f);
    ASSERT_NO_THROW(zUpdateHeader(fs, log, file, BaseHeader, BaseSamples));
    EXPECT_EQ(fileBytes(base), expectedImage(before, 6, 5.0f, 1.0f, 6.0f, 3.5f,
                                             {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(logText(), "");
}

// A failure at any step before the new trace replaces the base leaves the base byte for byte
// as it was, logs one line beginning "zUpdateHeader", throws, and leaves no temporary file.
TEST_F(Rewrite, FailureAtAnyStepLeavesTheBaseAsItWas) {
    // The staged trace's name is new each time: any name staged for the base.
    auto isTemporary = [&](const std::string& path) {
        const std::string prefix = data / "";
        return path.rfind(prefix, 0) == 0 && isStagedNameOf(path.substr(prefix.size()), "base.sac");
    };
    struct Case {
        const char* label;
        Op op;
        bool onTemporary;  // the call is on the temporary file, else on the base
        int nth;           // which such call fails, from 1
        Fault fault;
    };
    const Case cases[] = {
        {"query of the base's permissions", Op::Stat, false, 1, {std::errc::io_error}},
        {"query of the temporary file's owner", Op::Stat, true, 1, {std::errc::io_error}},
        {"create of the temporary file", Op::Open, true, 1, {std::errc::permission_denied}},
        {"write of the header", Op::Write, true, 1, {std::errc::io_error}},
        {"write of the samples", Op::Write, true, 2, {std::errc::io_error}},
        {"disk full in the header", Op::Write, true, 1, {{}, true}},
        {"disk full in the samples", Op::Write, true, 2, {{}, true}},
        {"setting the permissions",
         Op::SetPermissions,
         true,
         1,
         {std::errc::operation_not_permitted}},
        {"flush", Op::Flush, true, 1, {std::errc::io_error}},
        {"close", Op::Close, true, 1, {std::errc::io_error}},
        {"rename over the base", Op::Replace, false, 1, {std::errc::cross_device_link}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::remove(errorLogPath(log).c_str());
        writeBase(0640);
        const Bytes before = fileBytes(base);
        File file = prepareMerge({6.0f, -6.0f}, 6.0f);
        int seen = 0;
        fs.rule = [&](const Call& call) -> std::optional<Fault> {
            if (call.op == c.op && (c.onTemporary ? isTemporary(call.path) : call.path == base) &&
                ++seen == c.nth)
                return c.fault;
            return std::nullopt;
        };
        EXPECT_THROW(zUpdateHeader(fs, log, file, BaseHeader, BaseSamples), Failure);
        fs.rule = nullptr;
        EXPECT_EQ(seen, c.nth) << "the failing call was never made";
        EXPECT_EQ(fileBytes(base), before);
        EXPECT_EQ(permissionsOf(base), keptPermissions(0640));
        EXPECT_EQ(fileNames(data.path()), std::vector<std::string>{"base.sac"});
        const auto logged = lines(logText());
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("zUpdateHeader", 0), 0u) << logged[0];
        EXPECT_NE(logged[0].find(data.path()), std::string::npos) << logged[0];
        // The base is closed only just before it is replaced.
        EXPECT_EQ(file.isOpen(), c.op != Op::Replace);
    }
}

// When only the flush of the folder fails after the rename, the base holds the whole merged
// trace (never a mix), the failure is logged and thrown, and no temporary file is left.
TEST_F(Rewrite, FailedFolderFlushLeavesACompleteTrace) {
    writeBase(0644);
    const Bytes before = fileBytes(base);
    File file = prepareMerge({6.0f, -6.0f}, 6.0f);
    fs.rule = [&](const Call& call) -> std::optional<Fault> {
        // Through the folder's handle, whose calls name the folder's path.
        const bool flush = call.op == Op::FlushFolder || call.op == Op::Flush;
        if (flush && call.path == data.path()) return Fault{std::errc::io_error};
        return std::nullopt;
    };
    EXPECT_THROW(zUpdateHeader(fs, log, file, BaseHeader, BaseSamples), Failure);
    const std::vector<float> merged = {1, 2, 3, 4, 5, 6, -6};
    const Bytes after = fileBytes(base);
    EXPECT_TRUE(after == before ||
                after == expectedImage(before, 7, 6.0f, -6.0f, 6.0f, float(15.0 / 7), merged));
    EXPECT_EQ(fileNames(data.path()), std::vector<std::string>{"base.sac"});
    const auto logged = lines(logText());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("zUpdateHeader", 0), 0u) << logged[0];
}

// Rewriting a real trace unchanged keeps every header byte except the three statistics, keeps
// the samples bit for bit, stores their true minimum, maximum and mean, and cuts whatever
// followed the samples.
TEST_F(Rewrite, RealTracesKeepEverythingButTheStatistics) {
    REQUIRE_REAL_SAC();
    int rewritten = 0;
    for (const auto& name : fileNames(realSacFolder())) {
        if (name == "PROVENANCE.md") continue;
        SCOPED_TRACE(name);
        copyFile(realSacFolder() + "/" + name, base);
        const Bytes before = fileBytes(base);
        File file = readHeader(fs, base, BaseHeader);
        try {
            readSamples(file, BaseHeader, BaseSamples);
        } catch (const Failure&) {
            continue;  // big-endian or cut short: not a trace this program rewrites
        }
        zUpdateHeader(fs, log, file, BaseHeader, BaseSamples);
        ++rewritten;

        const std::size_t n = BaseSamples.size();
        const Bytes after = fileBytes(base);
        ASSERT_EQ(after.size(), 632 + 4 * n);
        float lo = floatAt(before, 632), hi = lo;
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const float x = floatAt(before, 632 + 4 * k);
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
            sum += x;
        }
        EXPECT_EQ(floatAt(after, 4), lo);
        EXPECT_EQ(floatAt(after, 8), hi);
        EXPECT_EQ(floatAt(after, 224), float(sum / double(n)));
        Bytes expected(before.begin(), before.begin() + long(632 + 4 * n));
        std::copy(after.begin() + 4, after.begin() + 12, expected.begin() + 4);
        std::copy(after.begin() + 224, after.begin() + 228, expected.begin() + 224);
        EXPECT_EQ(after, expected);
    }
    EXPECT_GE(rewritten, 18);
    EXPECT_EQ(logText(), "");
}

// The check after a rewrite passes for the exact image, giving the checksum of its bytes,
// and catches a changed sample, a changed header byte, a byte too many and a sample too few.
TEST(VerifyTrace, DetectsAnyMismatch) {
    ScratchFolder scratch;
    SegmentSpec spec;
    spec.samples = {1.0f, 2.0f, 3.0f, 4.0f};
    const SacHeaderRecord header = segmentHeader(spec);
    const std::string path = scratch / "t.sac";
    const auto image = encodeTrace(header, spec.samples);
    auto writeImage = [&](std::vector<unsigned char> bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const auto verify = [&] {
        File file = File::openForReading(systemFileSystem(), path);
        return verifyTrace(file, header, spec.samples);
    };
    writeImage(image);
    Checksum checksum;
    checksum.add(image.data(), image.size());
    EXPECT_EQ(verify(), checksum.value()) << "the checksum of the bytes read back";

    const std::vector<std::function<void(std::vector<unsigned char>&)>> damage = {
        [](auto& b) { b[632 + 4 * 3] ^= 1; },            // last sample
        [](auto& b) { b[8] ^= 0x80; },                   // depmax
        [](auto& b) { b[600] = 'X'; },                   // kcmpnm
        [](auto& b) { b.push_back(0); },                 // one byte too many
        [](auto& b) { b.erase(b.end() - 4, b.end()); },  // one sample too few
    };
    for (std::size_t k = 0; k < damage.size(); ++k) {
        auto bytes = image;
        damage[k](bytes);
        writeImage(bytes);
        try {
            verify();
            ADD_FAILURE() << "damage " << k << " went unnoticed";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
        }
    }
}
