// The merge run as a whole: its progress lines, its parameters, its end, and its one
// failure path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "TestSupport.h"
#include "testing/FaultyFileSystem.h"

namespace {

struct MergeRunTest : ::testing::Test {
    MergeHarness h;
    ScratchFolder dir;
};

// An empty folder list clears the log and ends at once with "All Done.".
TEST_F(MergeRunTest, EmptyFolderListEndsAtOnce) {
    h.form.List1.addItem("old line");
    EXPECT_TRUE(h.run({}));
    EXPECT_TRUE(h.log().empty());
    EXPECT_EQ(h.form.Label1.caption(), "All Done.");
}

// Two folders give "Processing: " and "DONE..." for each, in order; the run ends with
// "All Done.", the arrow pointer and an empty folder list; other files are left alone.
TEST_F(MergeRunTest, EachFolderIsLoggedAndTheRunEnds) {
    std::string first = dir.mkdir("one"), second = dir.mkdir("two");
    writeSegment(first + "/a.sac", rampSegment("ST", 5, 0, 0));
    writeSegment(first + "/b.sac", rampSegment("ST", 5, 5, 5));
    std::FILE* text = std::fopen((second + "/notes.txt").c_str(), "w");
    std::fputs("not a seismogram\n", text);
    std::fclose(text);
    std::vector<std::string> captionsAtFolderStart;
    h.form.Form1.onEvents = [&] { captionsAtFolderStart.push_back(h.form.Label1.caption()); };

    EXPECT_TRUE(h.run({first, second}));
    EXPECT_EQ(h.log(), (std::vector<std::string>{"Processing: " + first, "DONE...",
                                                 "Processing: " + second, "DONE..."}));
    EXPECT_EQ(h.form.Label1.caption(), "All Done.");
    EXPECT_EQ(h.form.List3.count(), 0);
    EXPECT_EQ(h.form.Form1.mousePointer(), MousePointer::Arrow);
    EXPECT_EQ(fileNames(first), (std::vector<std::string>{"a.sac"}));
    EXPECT_EQ(fileNames(second), (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(h.errorLog(), "");
    // The second folder starts with the first one's last status: the count of the re-scan
    // after its joining pass.
    ASSERT_FALSE(captionsAtFolderStart.empty());
    EXPECT_EQ(captionsAtFolderStart.back(), "Total  1 SAC files detected.");
}

// The maximum gap is read leniently from its text box; zero, negative and unreadable texts
// give 300 seconds.
TEST_F(MergeRunTest, MaximumGapTextIsReadLeniently) {
    struct Case {
        const char* text;
        int gap;
        bool joined;
    } cases[] = {
        {"1800", 1799, true}, {"1800", 1800, false}, {"", 299, true},     {"", 300, false},
        {"0", 299, true},     {"-5", 300, false},    {"x9", 299, true},   {"90 s", 89, true},
        {"90 s", 90, false},  {"10.5", 10, true},    {"10.5", 11, false}, {" \t20", 19, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" gap " << c.gap);
        ScratchFolder folder;
        writeSegment(folder / "a.sac", rampSegment("GAP", 10, 0, 0));
        writeSegment(folder / "b.sac", rampSegment("GAP", 10, 0, 10 + c.gap));
        h.form.TxtMaxGapSize.setText(c.text);
        EXPECT_TRUE(h.run({folder.path()}));
        EXPECT_EQ(fileNames(folder.path()).size(), c.joined ? 1u : 2u);
    }
}

// A folder that vanished after it was listed ends the run through the failure path: its
// "Processing: " line is the last, the description names it in Label1 and after "Jundal" in
// the error log, and the folder list is kept for the next run.
TEST_F(MergeRunTest, VanishedFolderEndsTheRun) {
    std::string gone = dir / "gone", later = dir.mkdir("later");
    EXPECT_FALSE(h.run({gone, later}));
    EXPECT_EQ(h.log(), (std::vector<std::string>{"Processing: " + gone}));
    const std::string description = "cannot lock folder " + gone + ": No such file or directory";
    EXPECT_EQ(h.form.Label1.caption(), description);
    EXPECT_EQ(h.errorLog(), "Jundal" + description + " -> 2026.12.22 -> 10:30:15\r\n");
    EXPECT_EQ(h.form.List3.count(), 2);
    EXPECT_EQ(h.form.Form1.mousePointer(), MousePointer::Arrow);
}

// A read-only SAC file ends the run when its header is read for the ordering, before any
// file of its folder is joined.
TEST_F(MergeRunTest, ReadOnlySegmentStopsTheRunBeforeAnyJoin) {
    writeSegment(dir / "a.sac", rampSegment("RO", 5, 0, 0));
    writeSegment(dir / "b.sac", rampSegment("RO", 5, 5, 5));
    writeSegment(dir / "c.sac", rampSegment("RO", 5, 10, 10));
    auto before = fileBytes(dir / "a.sac");
    h.fs.rule = [&](const Call& c) -> std::optional<Fault> {
        if (c.op == Op::Open && c.path == dir / "c.sac" && c.mode == OpenMode::ReadWrite)
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };
    EXPECT_FALSE(h.run({dir.path()}));
    EXPECT_EQ(h.form.Label1.caption(),
              "cannot open " + dir / "c.sac" + " for reading and writing: Permission denied");
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "b.sac", "c.sac"}));
    EXPECT_EQ(fileBytes(dir / "a.sac"), before);
}

// A dry run only reads: every file, the journal's place included, is opened for reading
// (and each folder as a folder), and nothing is written, locked or removed, so that a folder the
// user may only read is previewed as its owner's run would go. A file refused for writing does not
// stop it.
TEST_F(MergeRunTest, DryRunOpensForReadingOnly) {
    const std::string sub = dir.mkdir("sub");
    for (const std::string& folder : {dir.path(), sub}) {
        writeSegment(folder + "/a.sac", rampSegment("RO", 5, 0, 0));
        writeSegment(folder + "/b.sac", rampSegment("RO", 5, 5, 5));
    }
    h.fs.rule = [&](const Call& c) -> std::optional<Fault> {
        if (c.op == Op::Open && c.mode != OpenMode::Read && c.mode != OpenMode::Folder)
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };
    h.form.List3.addItem(dir.path());
    h.form.List3.addItem(sub);
    MergeControls controls = h.form.controls();
    EXPECT_TRUE(JundalZ(controls, h.services, {true, nullptr})) << h.form.Label1.caption();
    int opens = 0;
    for (const Call& call : h.fs.calls) {
        opens += call.op == Op::Open && call.mode == OpenMode::Read;
        EXPECT_TRUE(call.op == Op::Open || call.op == Op::Read || call.op == Op::Stat ||
                    call.op == Op::Close || call.op == Op::List || call.op == Op::ResolveLinks)
            << opName(call.op) << " " << call.path;
        if (call.op == Op::Open) {
            EXPECT_TRUE(call.mode == OpenMode::Read || call.mode == OpenMode::Folder)
                << modeName(call.mode) << " " << call.path;
        }
    }
    EXPECT_GE(opens, 4);
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "b.sac", "sub"}));

    // The real run needs to write, and says so before it joins anything.
    EXPECT_FALSE(h.run({dir.path()}));
    EXPECT_NE(h.form.Label1.caption().find("Permission denied"), std::string::npos)
        << h.form.Label1.caption();
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "b.sac", "sub"}));
}

// The opens of a run: discovery opens each file once for its header; a segment a join
// takes is opened once more for its samples, by its name through the folder's handle; the
// merged trace is opened once, created, and flushed and closed through that handle.
TEST_F(MergeRunTest, EachFileIsOpenedOnlyForWhatItGives) {
    writeSegment(dir / "a.sac", rampSegment("ONE", 5, 0, 0));
    writeSegment(dir / "b.sac", rampSegment("ONE", 5, 5, 5));
    writeSegment(dir / "lone.sac", rampSegment("TWO", 5, 0, 0));
    ASSERT_TRUE(h.run({dir.path()})) << h.form.Label1.caption();
    std::map<std::string, int> opens;
    int staged = 0, stagedFlushes = 0;
    for (const Call& call : h.fs.calls) {
        const bool ofStaged = call.path.find(".merging") != std::string::npos;
        if (call.op == Op::Flush && ofStaged) ++stagedFlushes;
        if (call.op != Op::Open || call.mode == OpenMode::Folder) continue;
        if (ofStaged)
            ++staged;
        else
            ++opens[call.path.substr(dir.path().size() + 1)];
    }
    EXPECT_EQ(staged, 1);
    EXPECT_EQ(stagedFlushes, 1);
    EXPECT_EQ(opens["a.sac"], 2);
    EXPECT_EQ(opens["b.sac"], 2);
    EXPECT_EQ(opens["lone.sac"], 1) << "a segment nothing joins is only read for its header";
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{"a.sac", "lone.sac"}));
    EXPECT_EQ(readSegment(dir / "a.sac").samples.size(), 10u);
}

// A SAC file whose start names no valid time fails the run even when it is alone; a SAC
// file too short for its npts is left as it is when it never pairs.
TEST_F(MergeRunTest, StartTimesAreCheckedButUnpairedShortFilesAreLeftAlone) {
    auto spec = rampSegment("BAD", 5, 0, 0);
    spec.hour = 24;
    writeSegment(dir / "hour24.sac", spec);
    EXPECT_FALSE(h.run({dir.path()}));
    EXPECT_NE(h.form.Label1.caption().find("hour24.sac"), std::string::npos);
    EXPECT_NE(h.form.Label1.caption().find("is not a valid date and time"), std::string::npos);

    ScratchFolder other;
    SacHeaderRecord header = segmentHeader(rampSegment("SHORT", 5, 0, 0));
    header[sac::npts] = 500;
    writeSegment(other / "short.sac", header, std::vector<float>(5, 1.0f));
    writeSegment(other / "fine.sac", rampSegment("FINE", 5, 0, 0));
    auto before = fileBytes(other / "short.sac");
    EXPECT_TRUE(h.run({other.path()}));
    EXPECT_EQ(fileBytes(other / "short.sac"), before);
}

// Hidden files are never taken for segments and are left as they are, but for the staged
// traces an interrupted run of this user left, which go before the run stages its own.
TEST_F(MergeRunTest, HiddenFilesAreNeverSegments) {
    writeSegment(dir / "a.sac", rampSegment("HID", 5, 0, 0));
    writeSegment(dir / ".b.sac", rampSegment("HID", 5, 5, 5));
    writeSegment(dir / ".a.sac.0123456789abcdef.merging", rampSegment("HID", 10, 0, 0));
    writeSegment(dir / ".c.sac.merging", rampSegment("HID", 10, 0, 0));
    const auto hidden = fileBytes(dir / ".b.sac");
    EXPECT_TRUE(h.run({dir.path()}));
    EXPECT_EQ(readSegment(dir / "a.sac").samples.size(), 5u);
    EXPECT_EQ(fileNames(dir.path()),
              (std::vector<std::string>{".a.sac.0123456789abcdef.merging", ".b.sac",
                                        ".c.sac.merging", "a.sac"}))
        << "a run that stages nothing removes nothing";
    writeSegment(dir / "d.sac", rampSegment("HID", 5, 5, 5));
    EXPECT_TRUE(h.run({dir.path()}));
    EXPECT_EQ(readSegment(dir / "a.sac").samples.size(), 10u);
    EXPECT_EQ(fileBytes(dir / ".b.sac"), hidden);
    EXPECT_EQ(fileNames(dir.path()),
              (std::vector<std::string>{".b.sac", ".c.sac.merging", "a.sac"}));
}

// The window may process events during a run; a folder list changed then does not change
// the folders of the run already going.
TEST_F(MergeRunTest, FolderCountIsFixedWhenTheLoopStarts) {
    std::string a = dir.mkdir("a"), b = dir.mkdir("b");
    bool added = false;
    h.form.Form1.onEvents = [&] {
        if (!added) h.form.List3.addItem(b), added = true;
    };
    EXPECT_TRUE(h.run({a}));
    EXPECT_EQ(h.log(), (std::vector<std::string>{"Processing: " + a, "DONE..."}));
}

}  // namespace

namespace {

// A folder large enough to be read by several threads at once lists, orders and joins its
// files as one read in turn does: the same progress, status line and files.
TEST(LargeFolder, ReadBySeveralThreadsAsByOne) {
    ScratchFolder one, several;
    for (int k = 0; k < 700; ++k) {
        // Pairs of contiguous segments of 350 stations, named out of time order, with a
        // file of another kind now and then.
        const std::string station = "S" + std::to_string(k / 2);
        const std::string name = std::to_string((k * 7919) % 700) + ".sac";
        writeSegment(one / name, rampSegment(station, 4, float(k), (k % 2) * 4));
        if (k % 50 == 0) std::ofstream(one / ("notes" + std::to_string(k) + ".txt")) << "text";
    }
    copyTree(one.path(), several.path());

    MergeHarness inTurn;  // its file system records every call, so it is called in turn
    ASSERT_FALSE(inTurn.fs.concurrentCalls());
    ASSERT_TRUE(inTurn.run({one.path()}));

    MergeHarness atOnce;
    MergeServices direct{systemFileSystem(), atOnce.clock, atOnce.services.log};
    ASSERT_TRUE(systemFileSystem().concurrentCalls());
    atOnce.form.List3.addItem(several.path());
    MergeControls controls = atOnce.form.controls();
    ASSERT_TRUE(JundalZ(controls, direct));

    EXPECT_EQ(itemsOf(atOnce.form.List2).size(), 350u);
    std::vector<std::string> expected;
    for (const auto& path : itemsOf(inTurn.form.List2))
        expected.push_back(path.substr(one.path().size()));
    std::vector<std::string> got;
    for (const auto& path : itemsOf(atOnce.form.List2))
        got.push_back(path.substr(several.path().size()));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(atOnce.form.Label1.caption(), inTurn.form.Label1.caption());
    const auto names = fileNames(one.path());
    ASSERT_EQ(fileNames(several.path()), names);
    for (const auto& name : names) EXPECT_EQ(fileBytes(several / name), fileBytes(one / name));
}

}  // namespace
