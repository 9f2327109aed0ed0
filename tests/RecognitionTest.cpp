// Telling SAC files from other files by the plausibility of the reference date and time.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "log/WriteErrorLog.h"
#include "os/FileSystem.h"
#include "os/Folder.h"
#include "os/Paths.h"
#include "sac/sacHeader.h"
#include "sac/zTestSACorNOT.h"
#include "testing/FaultyFileSystem.h"

namespace {

class Recognition : public ::testing::Test {
  protected:
    ScratchFolder scratch, programFolder;
    FaultyFileSystem fs{systemFileSystem()};
    FixedClock clock{{2026, 6, 15, 12, 0, 0}};
    PatternRegionalSettings regional{"yyyy.MM.dd", "HH:mm:ss"};
    ErrorLog log{programFolder.path(), &systemFileSystem(), &clock, &regional};

    // A complete SAC file whose reference time holds the given four fields.
    std::string sacFile(const std::string& name, int nzyear, int nzjday, int nzhour, int nzmin) {
        SegmentSpec spec;
        spec.samples = {1.0f, 2.0f, 3.0f};
        SacHeaderRecord header = segmentHeader(spec);
        header[sac::nzyear] = nzyear;
        header[sac::nzjday] = nzjday;
        header[sac::nzhour] = nzhour;
        header[sac::nzmin] = nzmin;
        const std::string path = scratch / name;
        writeSegment(path, header, spec.samples);
        return path;
    }
    // The answer for the file at path, asked through the handle of its folder as a run asks.
    bool recognised(const std::string& path) {
        Folder folder;
        if (!Folder::open(fs, folderOfPath(path), folder).ok()) {
            ADD_FAILURE() << "cannot open the folder of " << path;
            return false;
        }
        return zTestSACorNOT(folder, nameOfPath(path), clock, log);
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        const std::string text = readText(errorLogPath(log));
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    // Every handle the test opened on path was closed again.
    void expectClosed(const std::string& path) const {
        int opens = 0, closes = 0;
        for (const Call& call : fs.calls) {
            if (call.path != path) continue;
            opens += call.op == Op::Open;
            closes += call.op == Op::Close;
        }
        EXPECT_GE(opens, 1);
        EXPECT_EQ(opens, closes) << path;
    }
};

}  // namespace

// Each bound of the four fields, with the current year taken from the injected clock.
TEST_F(Recognition, BoundsOfTheReferenceTime) {
    struct Case {
        int nzyear, nzjday, nzhour, nzmin;
        bool sac;
    };
    const Case cases[] = {
        {2020, 100, 12, 30, true},  {1970, 100, 12, 30, false}, {1971, 100, 12, 30, true},
        {2026, 100, 12, 30, true},  {2027, 100, 12, 30, false}, {-2020, 100, 12, 30, false},
        {2021, 0, 12, 30, false},   {2021, 1, 12, 30, true},    {2021, 366, 12, 30, true},
        {2021, 367, 12, 30, false}, {2021, -1, 12, 30, false},  {2020, 100, -1, 30, false},
        {2020, 100, 0, 30, true},   {2020, 100, 24, 30, true},  {2020, 100, 25, 30, false},
        {2020, 100, 12, -1, false}, {2020, 100, 12, 0, true},   {2020, 100, 12, 59, true},
        {2020, 100, 12, 60, false},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string path =
            sacFile("f" + std::to_string(k++), c.nzyear, c.nzjday, c.nzhour, c.nzmin);
        EXPECT_EQ(recognised(path), c.sac)
            << c.nzyear << "-" << c.nzjday << " " << c.nzhour << ":" << c.nzmin;
        expectClosed(path);
    }
    EXPECT_EQ(readText(errorLogPath(log)), "");
}

// The upper bound on nzyear is the year of the clock at the moment of the test.
TEST_F(Recognition, YearBoundMovesWithTheClock) {
    const std::string path = sacFile("next-year.sac", 2027, 1, 0, 0);
    EXPECT_FALSE(recognised(path));
    clock.set({2027, 1, 1, 0, 0, 1});
    EXPECT_TRUE(recognised(path));
    clock.set({2025, 12, 31, 23, 59, 59});
    EXPECT_FALSE(recognised(sacFile("this-year.sac", 2026, 1, 0, 0)));
}

// Only the four reference fields decide: wild values everywhere else do not matter.
TEST_F(Recognition, OtherFieldsAreNotLookedAt) {
    SegmentSpec spec;
    SacHeaderRecord header = segmentHeader(spec);
    header[sac::nzyear] = 2010;
    header[sac::nzjday] = 58;
    header[sac::nzhour] = 6;
    header[sac::nzmin] = 44;
    header[sac::nzsec] = 99;
    header[sac::nzmsec] = -7;
    header[sac::npts] = -5;
    header[sac::nvhdr] = 99;
    header[sac::delta] = 0.0f;
    const std::string path = scratch / "odd.sac";
    writeSegment(path, header, {0.5f});
    EXPECT_TRUE(recognised(path));
}

// A file that ends before the last of the four fields is not SAC; one that holds all four is
// judged by them, however short.
TEST_F(Recognition, FilesShorterThanTheFields) {
    const std::string full = sacFile("full.sac", 2020, 100, 12, 30);
    const std::string bytes = readText(full);
    for (std::size_t length : {0, 1, 100, 280, 283, 284, 287, 288, 292, 295, 296}) {
        const std::string path = scratch / ("cut" + std::to_string(length));
        std::ofstream(path, std::ios::binary) << bytes.substr(0, length);
        EXPECT_EQ(recognised(path), length >= 296) << length << " bytes";
        expectClosed(path);
    }
}

// A file that cannot be opened or read is not SAC and leaves one log line beginning
// "ztestSACorNot " with the system's reason.
TEST_F(Recognition, UnreadableFileIsLoggedOnceAndNotSac) {
    struct Case {
        const char* label;
        bool exists;
        std::optional<Op> failing;  // the call made to fail, if any
        std::errc error;
    };
    const Case cases[] = {
        {"missing", false, std::nullopt, std::errc::no_such_file_or_directory},
        {"open refused", true, Op::Open, std::errc::permission_denied},
        {"read error", true, Op::Read, std::errc::io_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::remove(errorLogPath(log).c_str());
        const std::string path = c.exists
                                     ? sacFile(std::string(c.label) + ".sac", 2020, 100, 12, 30)
                                     : scratch / "no-such-file.sac";
        fs.rule = [&](const Call& call) -> std::optional<Fault> {
            if (call.op == c.failing && call.path == path) return Fault{c.error};
            return std::nullopt;
        };
        EXPECT_FALSE(recognised(path));
        fs.rule = nullptr;
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("ztestSACorNot ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(describe(c.error)), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(" -> 2026.06.15 -> 12:00:00"), std::string::npos) << lines[0];
        if (c.failing == Op::Read) expectClosed(path);
    }
}

// A read-only SAC file is recognised: the test opens for reading only.
TEST_F(Recognition, ReadOnlyFileIsRecognised) {
    const std::string path = sacFile("read-only.sac", 2020, 100, 12, 30);
    setPermissionsOf(path, 0444);
    // Root may write anyway, so refuse every open of the file that asks for writing, as the
    // system would for anyone else.
    fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (call.op == Op::Open && call.path == path && call.mode != OpenMode::Read)
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };
    EXPECT_TRUE(recognised(path));
    for (const Call& call : fs.calls) {
        if (call.op == Op::Open && call.path == path) {
            EXPECT_EQ(call.mode, OpenMode::Read);
        }
    }
    expectClosed(path);
    EXPECT_EQ(readText(errorLogPath(log)), "");
}

// Every little-endian real file is recognised and every big-endian one is not.
TEST_F(Recognition, RealFilesByByteOrder) {
    REQUIRE_REAL_SAC();
    const std::set<std::string> bigEndian = {"test.sac.swap", "II.TLY.BHZ.SAC",
                                             "IU.HRV.__.BHE.SAC"};
    std::set<std::string> bigSeen;
    int littleSeen = 0;
    for (const auto& name : fileNames(realSacFolder())) {
        if (name == "PROVENANCE.md") continue;
        const bool big = bigEndian.count(name) > 0;
        EXPECT_EQ(recognised(realSacFolder() + "/" + name), !big) << name;
        if (big)
            bigSeen.insert(name);
        else
            ++littleSeen;
    }
    EXPECT_EQ(bigSeen, bigEndian);
    EXPECT_GE(littleSeen, 19);
    EXPECT_EQ(readText(errorLogPath(log)), "");
}
