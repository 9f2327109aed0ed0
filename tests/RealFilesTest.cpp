// Merge runs over real recordings: a real trace cut into segments comes back bit for bit,
// the real pair with a gap is joined with its fill, and nothing else in a folder of real
// files of many kinds is touched.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "TestSupport.h"

namespace {

std::string real(const std::string& name) {
    return realSacFolder() + "/" + name;
}

// Sets a header's start to its own start plus the given milliseconds.
void shiftStart(SacHeaderRecord& h, long long milliseconds) {
    long long ms = h[sac::nzmsec] + milliseconds;
    SegmentSpec spec;
    spec.year = h[sac::nzyear], spec.jday = h[sac::nzjday], spec.hour = h[sac::nzhour];
    spec.minute = h[sac::nzmin], spec.second = h[sac::nzsec];
    advanceStart(spec, ms / 1000);
    h[sac::nzyear] = spec.year, h[sac::nzjday] = spec.jday, h[sac::nzhour] = spec.hour;
    h[sac::nzmin] = spec.minute, h[sac::nzsec] = spec.second;
    h[sac::nzmsec] = static_cast<std::int32_t>(ms % 1000);
}

// Cuts a real trace into segments whose lengths are no whole number of seconds, merges them
// and gets the original samples back bit for bit, with the original header but for e and
// the statistics.
TEST(RealFilesTest, CutTraceMergesBackBitForBit) {
    REQUIRE_REAL_SAC();
    for (const char* name :
         {"iu_anmo_00_bhz.sac", "testfile_iztype_is_IB.sac", "CALE.e.1992187065409.sac"}) {
        SCOPED_TRACE(name);
        MergeHarness h;
        ScratchFolder dir;
        SegmentOnDisk original = readSegment(real(name));
        const std::size_t n = original.samples.size();
        const std::size_t length = n / 7 + 13;  // never a whole number of seconds here
        const double deltaMs = std::stod(std::to_string(original.header[sac::delta])) * 1000;
        int part = 0;
        for (std::size_t first = 0; first < n; first += length, ++part) {
            std::size_t count = std::min(length, n - first);
            SacHeaderRecord header = original.header;
            header[sac::npts] = static_cast<std::int32_t>(count);
            shiftStart(header, std::llround(first * deltaMs));
            std::vector<float> samples(original.samples.begin() + first,
                                       original.samples.begin() + first + count);
            writeSegment(dir / ("part" + std::to_string(part) + ".sac"), header, samples);
        }
        ASSERT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
        ASSERT_EQ(fileNames(dir.path()), (std::vector<std::string>{"part0.sac"}));
        auto merged = fileBytes(dir / "part0.sac");
        auto source = fileBytes(real(name));
        ASSERT_EQ(merged.size(), 632 + 4 * n);
        EXPECT_TRUE(std::equal(merged.begin() + 632, merged.end(), source.begin() + 632))
            << "samples differ";
        SegmentOnDisk back = readSegment(dir / "part0.sac");
        EXPECT_EQ(back.header[sac::npts], original.header[sac::npts]);
        EXPECT_EQ(back.header[sac::depmin],
                  *std::min_element(original.samples.begin(), original.samples.end()));
        EXPECT_EQ(back.header[sac::depmax],
                  *std::max_element(original.samples.begin(), original.samples.end()));
        EXPECT_EQ(back.header.texts, original.header.texts);
        for (int f : {sac::delta, sac::b, sac::stla, sac::evdp})
            EXPECT_EQ(back.header.floats[f], original.header.floats[f]);
    }
}

// The two real segments 57 s apart are joined with 2850 fill samples.
TEST(RealFilesTest, RealGapIsFilled) {
    REQUIRE_REAL_SAC();
    MergeHarness h;
    ScratchFolder dir;
    const std::string first = "2017.025.02.15.00.000.CC.TIMB..EHZ.R.SAC";
    const std::string second = "2017.025.02.21.00.000.CC.TIMB..EHZ.R.SAC";
    copyFile(real(first), dir / first);
    copyFile(real(second), dir / second);
    ASSERT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
    ASSERT_EQ(fileNames(dir.path()), (std::vector<std::string>{first}));
    auto a = readSegment(real(first)).samples, b = readSegment(real(second)).samples;
    auto merged = readSegment(dir / first);
    ASSERT_EQ(merged.samples.size(), a.size() + 2850 + b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), merged.samples.begin()));
    EXPECT_TRUE(std::all_of(merged.samples.begin() + a.size(),
                            merged.samples.begin() + a.size() + 2850,
                            [](float x) { return x == 0; }));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), merged.samples.begin() + a.size() + 2850));
    EXPECT_FLOAT_EQ(merged.header[sac::e], 0 + (merged.samples.size() - 1) * 0.02f);
}

// In a folder holding every real file, only the gap pair is joined: big-endian files are not
// recognised, segments that start together are no successors, a short file and a version-7
// file that never pair stay as they are.
TEST(RealFilesTest, FolderOfRealFilesTouchesOnlyThePair) {
    REQUIRE_REAL_SAC();
    MergeHarness h;
    ScratchFolder dir;
    std::map<std::string, std::vector<unsigned char>> before;
    for (const auto& entry : std::filesystem::directory_iterator(realSacFolder())) {
        std::string name = entry.path().filename().string();
        if (name == "PROVENANCE.md") continue;
        copyFile(entry.path().string(), dir / name);
        before[name] = fileBytes(dir / name);
    }
    ASSERT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
    before.erase("2017.025.02.21.00.000.CC.TIMB..EHZ.R.SAC");
    before.erase("2017.025.02.15.00.000.CC.TIMB..EHZ.R.SAC");
    for (const auto& [name, bytes] : before) EXPECT_EQ(fileBytes(dir / name), bytes) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "2017.025.02.21.00.000.CC.TIMB..EHZ.R.SAC"));
    EXPECT_EQ(h.errorLog(), "");
}

}  // namespace
