// Joining a pair: fill samples, overlaps, the rewritten header, and what a failure leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "testing/FaultyFileSystem.h"
#include "testing/ReferenceRoutines.h"

namespace {

struct JoinTest : ::testing::Test {
    MergeHarness h;
    ScratchFolder dir;
    SegmentSpec base, next;
    std::string basePath = dir / "a.sac", nextPath = dir / "b.sac";

    bool join() {
        writeSegment(basePath, base);
        writeSegment(nextPath, next);
        return h.run({dir.path()});
    }
    std::vector<float> merged() { return readSegment(basePath).samples; }
};

// Fill samples between base and candidate, as many as the exact start difference asks:
// milliseconds on either side and ties rounded to even.
TEST_F(JoinTest, GapSamplesFollowTheExactStartDifference) {
    struct Case {
        int baseMsec, baseSamples, nextSecond, nextMsec;
        float delta;
        int fill;
    } cases[] = {
        {500, 20, 20, 0, 0.5f, 19},    // 10 s gap, base 0.5 s later
        {0, 20, 20, 500, 0.5f, 21},    // 10 s gap, candidate 0.5 s later
        {0, 2, 2, 250, 0.5f, 2},       // 2.5 samples: tie to even
        {0, 2, 2, 750, 0.5f, 4},       // 3.5 samples: tie to even
        {0, 107, 10, 700, 0.1f, 0},    // 10.7 s segment, contiguous
        {0, 1037, 103, 700, 0.1f, 0},  // 103.7 s segment, contiguous
        {0, 100, 110, 0, 1.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "base msec " << c.baseMsec << ", fill " << c.fill);
        base = rampSegment("GAP", c.baseSamples, 1, 0, c.baseMsec, c.delta);
        next = rampSegment("GAP", 3, 1000, c.nextSecond, c.nextMsec, c.delta);
        h.form.TxtGapFill.setText("-7.5");
        ASSERT_TRUE(join()) << h.form.Label1.caption();
        auto samples = merged();
        ASSERT_EQ(samples.size(), std::size_t(c.baseSamples + c.fill + 3));
        std::vector<float> expected = base.samples;
        expected.insert(expected.end(), c.fill, -7.5f);
        expected.insert(expected.end(), next.samples.begin(), next.samples.end());
        EXPECT_EQ(samples, expected);
        EXPECT_FALSE(std::filesystem::exists(nextPath));
    }
}

// With "Use mean value" the fill is the mean of the two headers' depmen, and it stays the
// run's fill value for the later joins.
TEST_F(JoinTest, MeanValueFillUsesBothDepmen) {
    base = rampSegment("MEAN", 3, 1, 0);  // 1 2 3: depmen 2
    next = rampSegment("MEAN", 3, 3, 5);  // 3 4 5: depmen 4
    h.form.ChkFillVal.setValue(1);
    ASSERT_TRUE(join());
    EXPECT_EQ(merged(), (std::vector<float>{1, 2, 3, 3, 3, 3, 4, 5}));
}

// An overlap drops the base's last samples; the candidate's samples win.
TEST_F(JoinTest, OverlapCutsTheBaseBack) {
    base = rampSegment("OVL", 100, 0, 0);
    next = rampSegment("OVL", 10, 500, 95);
    ASSERT_TRUE(join());
    auto samples = merged();
    ASSERT_EQ(samples.size(), 105u);
    EXPECT_EQ(samples[94], 94);
    EXPECT_EQ(samples[95], 500);
}

// The joined header differs from the base's only in npts, e, depmin, depmax and depmen;
// e is b + (npts - 1) * delta; the file holds exactly header and samples.
TEST_F(JoinTest, HeaderChangesOnlyInCountEndAndStatistics) {
    base = rampSegment("HDR", 7200, 0, 0, 250, 0.5f);
    base.b = 12.25f;
    next = rampSegment("HDR", 100, -50, 3600, 250, 0.5f);
    next.b = 12.25f;
    writeSegment(basePath, base);
    auto before = fileBytes(basePath);
    writeSegment(nextPath, next);
    ASSERT_TRUE(h.run({dir.path()}));
    auto after = fileBytes(basePath);
    ASSERT_EQ(after.size(), 632u + 4 * 7300);
    const std::size_t changed[] = {sac::offsetOf(sac::npts), sac::offsetOf(sac::e),
                                   sac::offsetOf(sac::depmin), sac::offsetOf(sac::depmax),
                                   sac::offsetOf(sac::depmen)};
    for (std::size_t i = 0; i < 632; ++i) {
        bool mayChange = false;
        for (std::size_t off : changed) mayChange |= i >= off && i < off + 4;
        if (!mayChange) {
            EXPECT_EQ(after[i], before[i]) << "header byte " << i;
        }
    }
    auto seg = readSegment(basePath);
    EXPECT_EQ(seg.header[sac::npts], 7300);
    EXPECT_EQ(seg.header[sac::e], 12.25f + 7299 * 0.5f);
    EXPECT_EQ(seg.header[sac::depmin], -50);
    EXPECT_EQ(seg.header[sac::depmax], 7199);
    double sum = 0;
    for (float x : seg.samples) sum += x;
    EXPECT_EQ(seg.header[sac::depmen], static_cast<float>(sum / 7300));
}

// The statistics of a trace long enough to be taken apart from its reading are those of
// its samples, as the array routines take them; a segment that changes while the long
// trace is assembled stops the run all the same, and the next long trace is joined.
TEST_F(JoinTest, LongTraceStatistics) {
    base = rampSegment("LNG", 700000, 0, 0, 0, 0.01f);
    next = rampSegment("LNG", 600000, 0, 7000, 0, 0.01f);
    for (std::size_t k = 0; k < next.samples.size(); ++k)
        next.samples[k] = static_cast<float>(std::sin(0.001 * double(k)) * 3000.0 - 1.25);
    ASSERT_TRUE(join()) << h.form.Label1.caption();
    const auto joined = readSegment(basePath);
    ASSERT_EQ(joined.samples.size(), 1300000u);
    const SampleArray samples(joined.samples.begin(), joined.samples.end());
    const auto n = static_cast<std::int32_t>(samples.size());
    float mean = 0, variance = 0;
    MeanValueAndVarians(samples, n, mean, variance);
    EXPECT_EQ(joined.header[sac::depmax], static_cast<float>(MaxOfArray(samples, 1, n)));
    EXPECT_EQ(joined.header[sac::depmin], static_cast<float>(MinOfArray(samples, 1, n)));
    EXPECT_EQ(joined.header[sac::depmen], mean);

    // Two more long traces; the second segment of the first changes once planned.
    const std::string a1 = dir / "c1.sac", a2 = dir / "c2.sac", b1 = dir / "d1.sac",
                      b2 = dir / "d2.sac";
    writeSegment(a1, rampSegment("CHG", 700000, 0, 0, 0, 0.01f));
    writeSegment(a2, rampSegment("CHG", 700000, 1, 7000, 0, 0.01f));
    writeSegment(b1, rampSegment("OK", 700000, 0, 0, 0, 0.01f));
    writeSegment(b2, rampSegment("OK", 700000, 2, 7000, 0, 0.01f));
    bool changed = false;
    h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
        if (!changed && call.op == Op::Open && call.mode == OpenMode::Read && call.path == a2) {
            std::fstream file(a2, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(160);
            file.put('X');
            changed = true;
        }
        return std::nullopt;
    };
    EXPECT_FALSE(h.run({dir.path()}));
    EXPECT_EQ(h.form.Label1.caption(),
              "cannot merge " + a2 + ": the file changed while the merge was being planned");
    h.fs.rule = nullptr;
    EXPECT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
    EXPECT_EQ(readSegment(b1).samples.size(), 1400000u);
    EXPECT_EQ(readSegment(a1).samples.size(), 1400000u);
}

// Bad pairs end the run through the failure path with the file named, before anything is
// written: a candidate shorter than its npts, an npts of 0, a delta of 0.
TEST_F(JoinTest, BadPairsFailBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(SacHeaderRecord&, std::vector<float>&)> spoil;
        const char* message;
    } cases[] = {
        {"short", [](SacHeaderRecord& hd, std::vector<float>&) { hd[sac::npts] = 1000000000; },
         "the file holds"},
        {"empty", [](SacHeaderRecord& hd, std::vector<float>& s) { hd[sac::npts] = 0, s.clear(); },
         "npts is 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base = rampSegment("BAD", 10, 0, 0);
        next = rampSegment("BAD", 10, 0, 10);
        writeSegment(basePath, base);
        SacHeaderRecord header = segmentHeader(next);
        c.spoil(header, next.samples);
        writeSegment(nextPath, header, next.samples);
        auto baseBefore = fileBytes(basePath), nextBefore = fileBytes(nextPath);
        EXPECT_FALSE(h.run({dir.path()}));
        EXPECT_NE(h.form.Label1.caption().find(nextPath), std::string::npos)
            << h.form.Label1.caption();
        EXPECT_NE(h.form.Label1.caption().find(c.message), std::string::npos)
            << h.form.Label1.caption();
        EXPECT_EQ(fileBytes(basePath), baseBefore);
        EXPECT_EQ(fileBytes(nextPath), nextBefore);
    }
    base = rampSegment("BAD", 10, 0, 0, 0, 0.0f);
    next = rampSegment("BAD", 10, 0, 10, 0, 0.0f);
    EXPECT_FALSE(join());
    EXPECT_NE(h.form.Label1.caption().find("gap samples"), std::string::npos)
        << h.form.Label1.caption();
    EXPECT_TRUE(std::filesystem::exists(nextPath));
}

// A rewrite that fails part-way loses nothing: the base keeps its old trace, the candidate
// is not deleted, no temporary file stays, and the log holds the rewrite's line and the run's.
TEST_F(JoinTest, FailedRewriteLosesNothing) {
    base = rampSegment("FUL", 300000, 0, 0, 0, 0.01f);
    next = rampSegment("FUL", 10, 0, 3000, 0, 0.01f);
    writeSegment(basePath, base);
    writeSegment(nextPath, next);
    setPermissionsOf(basePath, 0640);
    auto baseBefore = fileBytes(basePath), nextBefore = fileBytes(nextPath);
    h.fs.rule = [](const Call& c) -> std::optional<Fault> {
        if (c.op == Op::Write && c.path.find(".merging") != std::string::npos)
            return Fault{std::errc::no_space_on_device, true};
        return std::nullopt;
    };
    EXPECT_FALSE(h.run({dir.path()}));
    EXPECT_EQ(fileBytes(basePath), baseBefore);
    EXPECT_EQ(fileBytes(nextPath), nextBefore);
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "b.sac"}));
    const std::string log = h.errorLog();
    EXPECT_EQ(log.rfind("zUpdateHeadercannot write the SAC header to ", 0), 0u) << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nJundalcannot write"), std::string::npos) << log;

    // Once the disk has room again the same run joins them, keeping the base's permissions.
    h.fs.rule = nullptr;
    EXPECT_TRUE(h.run({dir.path()}));
    EXPECT_EQ(readSegment(basePath).samples.size(), 300010u);
    EXPECT_EQ(permissionsOf(basePath), keptPermissions(0640));
}

// A segment that changes between the plan and its join stops the run before anything is
// written, whichever segment changes and however: a header field the plan does not read,
// one it does, or the length.
TEST_F(JoinTest, SegmentChangedAfterThePlanStopsTheRun) {
    struct Case {
        const char* what;
        bool inBase;
        std::size_t offset;  // of the byte changed; past the end: the file grows
    } cases[] = {
        {"kevnm of the candidate", false, 448},
        {"user0 of the base", true, 160},
        {"npts of the candidate", false, 316},
        {"the candidate's length", false, 632 + 4 * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base = rampSegment("CHG", 10, 0, 0);
        next = rampSegment("CHG", 10, 10, 10);
        writeSegment(basePath, base);
        writeSegment(nextPath, next);
        const std::string changed = c.inBase ? basePath : nextPath;
        bool done = false;
        // Discovery opens the segments for reading and writing, the join for reading only.
        h.fs.rule = [&](const Call& call) -> std::optional<Fault> {
            if (!done && call.op == Op::Open && call.mode == OpenMode::Read &&
                call.path == changed) {
                std::fstream file(changed, std::ios::in | std::ios::out | std::ios::binary);
                file.seekg(0, std::ios::end);
                const std::size_t size = std::size_t(file.tellg());
                file.seekp(std::streamoff(std::min(c.offset, size)));
                file.put(c.offset < size ? 'X' : 0);
                done = true;
            }
            return std::nullopt;
        };
        const auto baseBefore = fileBytes(basePath), nextBefore = fileBytes(nextPath);
        EXPECT_FALSE(h.run({dir.path()}));
        EXPECT_EQ(
            h.form.Label1.caption(),
            "cannot merge " + changed + ": the file changed while the merge was being planned");
        EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "b.sac"}));
        EXPECT_EQ(fileBytes(c.inBase ? nextPath : basePath), c.inBase ? nextBefore : baseBefore);
        h.fs.rule = nullptr;
    }
}

// A candidate that cannot be deleted ends the run; its samples are already in the base.
TEST_F(JoinTest, FailedDeleteEndsTheRunAfterTheJoin) {
    base = rampSegment("DEL", 10, 0, 0);
    next = rampSegment("DEL", 10, 10, 10);
    h.fs.rule = [this](const Call& c) -> std::optional<Fault> {
        if (c.op == Op::Remove && c.path == nextPath)
            return Fault{std::errc::device_or_resource_busy};
        return std::nullopt;
    };
    EXPECT_FALSE(join());
    EXPECT_EQ(h.form.Label1.caption(), "cannot delete " + nextPath + ": Device or resource busy");
    EXPECT_EQ(merged().size(), 20u);
    EXPECT_TRUE(std::filesystem::exists(nextPath));
}

}  // namespace
