// The merging passes: which later segment is joined to which base, which segments are of
// one trace, and how the passes repeat until one merges nothing; segments of different
// owners, or whose readers differ so that a join would show a segment to someone who may
// not read it, are never joined.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <functional>
#include <map>

#include "TestSupport.h"
#include "merge/MergingPass.h"

namespace {

struct MergingPassTest : ::testing::Test {
    MergeHarness h;
    ScratchFolder dir;
    std::vector<std::string> captions;
    MergingPassTest() {
        h.form.Label1.onCaption = [this](const std::string& c) { captions.push_back(c); };
    }
    std::string write(const std::string& name, const SegmentSpec& spec) {
        writeSegment(dir / name, spec);
        return dir / name;
    }
    bool run() { return h.run({dir.path()}); }
    int doneCount() const { return int(std::count(captions.begin(), captions.end(), "done")); }
};

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Five contiguous segments listed in time order: passes merge 2 into 1 and 4 into 3, then
// 3 into 1, then 5 into 1; each of the three passes ends with "done" and one file remains
// holding every sample in order.
TEST_F(MergingPassTest, FiveSegmentsTakeThreePasses) {
    std::vector<SegmentSpec> parts;
    for (int k = 0; k < 5; ++k) {
        parts.push_back(rampSegment("STA", 10, 10.0f * k, 10 * k));
        write("seg" + std::to_string(k + 1) + ".sac", parts.back());
    }
    ASSERT_TRUE(run()) << h.form.Label1.caption();
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"seg1.sac"}));
    EXPECT_EQ(doneCount(), 3);
    auto merged = readSegment(dir / "seg1.sac");
    EXPECT_EQ(merged.samples, concat({parts[0].samples, parts[1].samples, parts[2].samples,
                                      parts[3].samples, parts[4].samples}));
    EXPECT_EQ(merged.fileBytes, 632u + 4 * 50);
}

// Segments A, B, C with a gap at the maximum between A and B and a short one between B and
// C: C joins B, A stays alone.
TEST_F(MergingPassTest, GapAtTheMaximumIsNotBridged) {
    h.form.TxtMaxGapSize.setText("1800");
    auto a = rampSegment("STA", 10, 0, 0);
    auto b = rampSegment("STA", 10, 100, 10 + 1800);
    auto c = rampSegment("STA", 10, 200, 10 + 1800 + 10 + 1799);
    write("a.sac", a), write("b.sac", b), write("c.sac", c);
    ASSERT_TRUE(run());
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "b.sac"}));
    EXPECT_EQ(readSegment(dir / "a.sac").samples, a.samples);
    auto merged = readSegment(dir / "b.sac");
    EXPECT_EQ(merged.header[sac::npts], 10 + 1799 + 10);
    EXPECT_EQ(doneCount(), 1);
}

// Segments of other traces between a base and its successor do not stop the search, and
// traces never mix.
TEST_F(MergingPassTest, OtherTracesInBetweenDoNotStopTheSearch) {
    write("1.sac", rampSegment("AAA", 5, 0, 0));
    write("2.sac", rampSegment("BBB", 5, 50, 0));
    write("3.sac", rampSegment("AAA", 5, 5, 5));
    write("4.sac", rampSegment("BBB", 5, 55, 5));
    auto odd = rampSegment("AAA", 5, 0, 10);
    odd.component = "BHN";
    write("5.sac", odd);
    ASSERT_TRUE(run());
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"1.sac", "2.sac", "5.sac"}));
    EXPECT_EQ(readSegment(dir / "1.sac").samples,
              (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(readSegment(dir / "2.sac").samples.size(), 10u);
}

// Station names that differ only in trailing blanks versus NUL characters are different
// traces: one pass without a merge, Label1 left empty by it.
TEST_F(MergingPassTest, BlankAndNulPaddingAreDifferentStations) {
    auto blank = rampSegment("ST", 5, 0, 0);
    auto nul = rampSegment("ST", 5, 5, 5);
    write("a.sac", blank);
    SacHeaderRecord header = segmentHeader(nul);
    std::string padded = std::string("ST") + std::string(6, '\0');
    std::copy(padded.begin(), padded.end(), header.texts.begin());
    writeSegment(dir / "b.sac", header, nul.samples);
    ASSERT_TRUE(run());
    EXPECT_EQ(fileNames(dir.path()).size(), 2u);
    EXPECT_EQ(doneCount(), 0);
    ASSERT_GE(captions.size(), 2u);
    EXPECT_EQ(captions[captions.size() - 2], "");  // the pass's empty caption
}

// A later entry that starts at or before its base (same second, earlier millisecond) is no
// successor, and one lying inside the base is none either: the files stay as they were.
TEST_F(MergingPassTest, CandidatesThatWouldOnlyCutTheBaseAreNotTaken) {
    write("a.sac", rampSegment("EQ", 10, 0, 0, 500));
    write("b.sac", rampSegment("EQ", 10, 0, 0, 0));
    write("c.sac", rampSegment("IN", 100, 0, 0));
    write("d.sac", rampSegment("IN", 5, 0, 10));
    auto before =
        std::vector<std::vector<unsigned char>>{fileBytes(dir / "a.sac"), fileBytes(dir / "b.sac"),
                                                fileBytes(dir / "c.sac"), fileBytes(dir / "d.sac")};
    ASSERT_TRUE(run()) << h.form.Label1.caption();
    EXPECT_EQ(fileBytes(dir / "a.sac"), before[0]);
    EXPECT_EQ(fileBytes(dir / "b.sac"), before[1]);
    EXPECT_EQ(fileBytes(dir / "c.sac"), before[2]);
    EXPECT_EQ(fileBytes(dir / "d.sac"), before[3]);
}

// A base of 360000 samples at 0.01 s starting at 00:00:00.900 and a segment at 01:00:00.000
// have a whole-second gap of 0 and are joined, with the overlap of 90 samples cut from the
// base.
TEST_F(MergingPassTest, MillisecondsMoveTheJoin) {
    auto base = rampSegment("MS", 360000, 0, 0, 900, 0.01f);
    auto next = rampSegment("MS", 100, -1, 3600, 0, 0.01f);
    write("a.sac", base), write("b.sac", next);
    ASSERT_TRUE(run()) << h.form.Label1.caption();
    auto merged = readSegment(dir / "a.sac");
    ASSERT_EQ(merged.header[sac::npts], 360000 - 90 + 100);
    EXPECT_EQ(merged.samples[360000 - 91], 360000 - 91);
    EXPECT_EQ(merged.samples[360000 - 90], -1);
}

// A trace is one network, station, location code and component at one delta and one b:
// segments of one station and component that differ in any of the others never join,
// whatever lies between them, and those that agree join as before. Each case lists its
// segments (station TRC, component BHZ, 10 samples unless told) and what the folder holds
// afterwards: each file with the segments whose samples it holds, in order.
TEST_F(MergingPassTest, OneTraceIsOneSensorAtOneRate) {
    const char* undefined = "-12345";
    struct Segment {
        const char* name;
        long long second;
        const char* network;
        const char* location;
        float delta = 1.0f, b = 0;
        int n = 10;
    };
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        std::vector<std::vector<std::string>> after;  // file first, then what joined it
    } cases[] = {
        {"location codes 00 and 10 interleaved and overlapping",
         {{"00a.sac", 0, undefined, "00"},
          {"10a.sac", 1, undefined, "10"},
          {"00b.sac", 10, undefined, "00"},
          {"10b.sac", 11, undefined, "10"}},
         {{"00a.sac", "00b.sac"}, {"10a.sac", "10b.sac"}}},
        {"networks XX and YY interleaved and overlapping",
         {{"xa.sac", 0, "XX", undefined},
          {"ya.sac", 1, "YY", undefined},
          {"xb.sac", 10, "XX", undefined},
          {"yb.sac", 11, "YY", undefined}},
         {{"xa.sac", "xb.sac"}, {"ya.sac", "yb.sac"}}},
        {"undefined location codes on both sides",
         {{"a.sac", 0, undefined, undefined}, {"b.sac", 10, undefined, undefined}},
         {{"a.sac", "b.sac"}}},
        {"a blank location code after an undefined one",
         {{"a.sac", 0, undefined, undefined}, {"b.sac", 10, undefined, ""}},
         {{"a.sac"}, {"b.sac"}}},
        {"another delta",
         {{"a.sac", 0, undefined, undefined}, {"b.sac", 10, undefined, undefined, 0.5f, 0, 20}},
         {{"a.sac"}, {"b.sac"}}},
        {"b 0, 300 and 600 with one reference time",
         {{"a.sac", 0, undefined, undefined, 1.0f, 0, 300},
          {"b.sac", 0, undefined, undefined, 1.0f, 300, 300},
          {"c.sac", 0, undefined, undefined, 1.0f, 600, 300}},
         {{"a.sac"}, {"b.sac"}, {"c.sac"}}},
        {"b 0.5 after b 0",
         {{"a.sac", 0, undefined, undefined}, {"b.sac", 10, undefined, undefined, 1.0f, 0.5f}},
         {{"a.sac"}, {"b.sac"}}},
        {"b 2.5 on both sides",
         {{"a.sac", 0, undefined, undefined, 1.0f, 2.5f},
          {"b.sac", 10, undefined, undefined, 1.0f, 2.5f}},
         {{"a.sac", "b.sac"}}},
        {"an undefined b after b 0",
         {{"a.sac", 0, undefined, undefined}, {"b.sac", 10, undefined, undefined, 1.0f, -12345}},
         {{"a.sac", "b.sac"}}},
        {"b -0 after an undefined b",
         {{"a.sac", 0, undefined, undefined, 1.0f, -12345},
          {"b.sac", 10, undefined, undefined, 1.0f, -0.0f}},
         {{"a.sac", "b.sac"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        std::map<std::string, std::vector<float>> samples;
        std::map<std::string, std::vector<unsigned char>> bytes;
        float first = 0;
        for (const Segment& segment : c.segments) {
            SegmentSpec spec =
                rampSegment("TRC", segment.n, first, segment.second, 0, segment.delta);
            spec.b = segment.b;
            first += 1000;
            SacHeaderRecord header = segmentHeader(spec);
            setText(header, sac::knetwk, segment.network);
            setText(header, sac::khole, segment.location);
            writeSegment(folder / segment.name, header, spec.samples);
            samples[segment.name] = spec.samples;
            bytes[segment.name] = fileBytes(folder / segment.name);
        }
        ASSERT_TRUE(h.run({folder.path()})) << h.form.Label1.caption();
        std::vector<std::string> names;
        for (const auto& held : c.after) names.push_back(held[0]);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(fileNames(folder.path()), names);
        for (const auto& held : c.after) {
            if (!pathExists(folder / held[0])) continue;  // told above
            if (held.size() == 1) {
                EXPECT_EQ(fileBytes(folder / held[0]), bytes[held[0]]) << held[0] << " changed";
                continue;
            }
            std::vector<float> joined;
            for (const std::string& name : held)
                joined.insert(joined.end(), samples[name].begin(), samples[name].end());
            EXPECT_EQ(readSegment(folder / held[0]).samples, joined) << held[0];
        }
    }
}

// A folder whose files cannot pair runs one pass and no re-scan; a folder with one SAC file
// runs none and leaves the count message.
TEST_F(MergingPassTest, FoldersWithNothingToJoin) {
    write("a.sac", rampSegment("ONE", 5, 0, 0));
    ASSERT_TRUE(run());
    EXPECT_EQ(captions, (std::vector<std::string>{"Total  1 SAC files detected.", "All Done."}));
}

// No data moves between owners: a candidate joins a base only where both have the same owner
// and group, and the base may be read by no one who may not read the candidate. Otherwise
// both stay as they are. On Windows who may read a file is its access list, and the two
// must have the same one.
TEST_F(MergingPassTest, OwnersAndReadersKeepSegmentsApart) {
    constexpr std::uint32_t kOther = 12345;
    struct Case {
        const char* label;
        unsigned baseMode, candidateMode;
        bool otherOwner, otherGroup;  // the candidate's, where root may give them
        bool joined;
    };
#ifdef _WIN32
    // Others' access alone: setOthersAccess gives Everyone that.
    const Case cases[] = {
        {"the same access list", 0644, 0644, false, false, true},
        {"a candidate that more may read", 0600, 0644, false, false, false},
        {"a candidate that fewer may read", 0644, 0600, false, false, false},
        {"a candidate that others may write", 0644, 0666, false, false, false},
    };
#else
    const Case cases[] = {
        {"the same owner, group and readers", 0644, 0644, false, false, true},
        {"a candidate that more may read", 0600, 0644, false, false, true},
        {"a candidate that fewer may read", 0644, 0600, false, false, false},
        {"a candidate its group may not read", 0640, 0604, false, false, false},
        {"another owner", 0644, 0644, true, false, false},
        {"another group", 0644, 0644, false, true, false},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder;
        writeSegment(folder / "a.sac", rampSegment("OWN", 5, 0, 0));
        writeSegment(folder / "b.sac", rampSegment("OWN", 5, 5, 5));
#ifdef _WIN32
        setOthersAccess(folder / "a.sac", c.baseMode & 077);
        setOthersAccess(folder / "b.sac", c.candidateMode & 077);
#else
        if ((c.otherOwner || c.otherGroup) && ::geteuid() != 0) continue;  // needs root
        setPermissionsOf(folder / "a.sac", c.baseMode);
        setPermissionsOf(folder / "b.sac", c.candidateMode);
        if (c.otherOwner || c.otherGroup) {
            ASSERT_EQ(::chown((folder / "b.sac").c_str(), c.otherOwner ? kOther : ::getuid(),
                              c.otherGroup ? kOther : ::getgid()),
                      0);
        }
#endif
        const auto candidate = fileBytes(folder / "b.sac");
        ASSERT_TRUE(h.run({folder.path()})) << h.form.Label1.caption();
        if (c.joined) {
            EXPECT_EQ(fileNames(folder.path()), std::vector<std::string>{"a.sac"});
            EXPECT_EQ(readSegment(folder / "a.sac").samples.size(), 10u);
        } else {
            EXPECT_EQ(fileNames(folder.path()), (std::vector<std::string>{"a.sac", "b.sac"}));
            EXPECT_EQ(readSegment(folder / "a.sac").samples.size(), 5u);
            EXPECT_EQ(fileBytes(folder / "b.sac"), candidate);
        }
    }

    // The reasons the preview gives, from the statuses alone.
    FileStatus owned;
    owned.hasOwner = true;
    owned.permissions = 0644;
    owned.accessList = 3;
    struct Reason {
        const char* label;
        std::function<void(FileStatus&)> candidate;
        std::string says;
    };
    const Reason reasons[] = {
        {"the same owner, group, bits and list", [](FileStatus&) {}, ""},
        {"another owner", [&](FileStatus& s) { s.owner = kOther; }, "it has another owner"},
        {"another group", [&](FileStatus& s) { s.group = kOther; }, "it has another group"},
        {"fewer readers", [](FileStatus& s) { s.permissions = 0600; },
         "the file before it may be read by users who may not read it"},
        {"more readers", [](FileStatus& s) { s.permissions = 0666; }, ""},
        {"another access list", [](FileStatus& s) { s.accessList = 4; },
         "it has another access list than the file before it"},
        {"no known owner", [](FileStatus& s) { s.hasOwner = false; },
         "the owner of only one of it and the file before it is known"},
    };
    for (const Reason& r : reasons) {
        SCOPED_TRACE(r.label);
        FileStatus candidate = owned;
        r.candidate(candidate);
        EXPECT_EQ(ownersKeepApart(owned, candidate), r.says);
    }
    FileStatus unowned = owned, alsoUnowned = owned;
    unowned.hasOwner = alsoUnowned.hasOwner = false;
    alsoUnowned.owner = kOther;
    alsoUnowned.accessList = 4;
    EXPECT_EQ(ownersKeepApart(unowned, alsoUnowned), "") << "where files have no owners at all";
    EXPECT_EQ(ownersKeepApart(unowned, owned),
              "the owner of only one of it and the file before it is known");
}

}  // namespace
