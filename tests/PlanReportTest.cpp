// The preview of a dry run: for plans the merge run makes on generated folders, the text
// names each output trace with its segments in order, every gap filled and overlap cut
// back, the npts and time spans, the files that stay and how far apart or of which other
// trace, where a run stops, and the summary; the tab-separated form gives the same joins
// one to a line and a line per folder with what the joins cannot say. A folder's text too
// long to be written whole goes out line by line, each naming its folder. Then the other
// output of merge-run: the result lines of a real run and the files it does not take.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "os/Paths.h"
#include "testing/FaultyFileSystem.h"
#include "tools/PlanReport.h"

namespace {

// A path as a tab-separated line gives it: backslashes (Windows' separators) doubled.
std::string field(const std::string& path) {
    std::string out;
    for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

struct Preview {
    std::string text;
    bool completed;
    PlanReport::Totals totals;
};

struct PlanReportTest : ::testing::Test {
    MergeHarness h;
    ScratchFolder dir;

    std::vector<std::string> writes;  // of the last preview, one by one

    // A dry run over the folder and the given sub-folders, previewed in the given form.
    Preview preview(PlanFormat format, const std::vector<std::string>& folders,
                    std::function<bool(const std::string&)> interrupted = {},
                    PlanReportOptions options = {}) {
        Preview result;
        writes.clear();
        PlanReport report(
            format,
            [&](const std::string& text) {
                result.text += text;
                writes.push_back(text);
            },
            interrupted, options);
        h.form.List3.clear();
        for (const std::string& folder : folders) h.form.List3.addItem(folder);
        MergeControls controls = h.form.controls();
        result.completed = JundalZ(controls, h.services, {true, &report});
        report.finish(result.completed ? std::nullopt
                                       : std::optional<std::string>(h.form.Label1.caption()));
        result.totals = report.totals();
        return result;
    }
};

// Gaps filled, an overlap cut back, a file too far from its predecessor, a lone file and a
// sub-folder whose segments join as a tree over two passes, each output in time order.
TEST_F(PlanReportTest, TextNamesEveryJoinAndEveryFileThatStays) {
    const std::string root = dir.path(), sub = dir.mkdir("sub");
    writeSegment(root + "/a.sac", rampSegment("GAP", 10, 0, 0));
    writeSegment(root + "/b.sac", rampSegment("GAP", 10, 0, 15));  // 5 samples after a
    writeSegment(root + "/c.sac", rampSegment("GAP", 10, 0, 22));  // overlaps b by 3
    writeSegment(root + "/far1.sac", rampSegment("FAR", 10, 0, 0, 250));
    writeSegment(root + "/far2.sac", rampSegment("FAR", 10, 0, 3600));
    writeSegment(root + "/lone.sac", rampSegment("LONE", 4, 0, 86400, 0, 0.5f));
    std::ofstream(root + "/notes.txt") << "not a seismogram\n";
    for (int k = 0; k < 4; ++k)
        writeSegment(sub + "/s" + std::to_string(k + 1) + ".sac",
                     rampSegment("SUB", 5, 0, 5 * k, 0, 1.0f));
    h.form.TxtMaxGapSize.setText("60");
    h.form.TxtGapFill.setText("2.5");

    const Preview p = preview(PlanFormat::Text, {root, sub});
    EXPECT_TRUE(p.completed);
    EXPECT_EQ(p.text,
              root +
                  ": 6 SAC files now, 4 after the merge\n"
                  "  far1.sac stays as it is: 10 samples, 2020-01-01 00:00:00.250 to "
                  "2020-01-01 00:00:09.250\n"
                  "  far2.sac stays as it is: 10 samples, 2020-01-01 01:00:00.000 to "
                  "2020-01-01 01:00:09.000\n"
                  "    apart from far1.sac: starts 3590 s after it ends\n"
                  "  a.sac will hold 32 samples, 2020-01-01 00:00:00.000 to "
                  "2020-01-01 00:00:31.000:\n"
                  "    a.sac: 10 samples\n"
                  "    b.sac: 10 samples, gap of 5 samples filled with 2.5\n"
                  "    c.sac: 10 samples, overlap of 3 samples cut back from the trace "
                  "before it\n"
                  "  lone.sac stays as it is: 4 samples, 2020-01-02 00:00:00.000 to "
                  "2020-01-02 00:00:01.500\n" +
                  sub +
                  ": 4 SAC files now, 1 after the merge\n"
                  "  s1.sac will hold 20 samples, 2020-01-01 00:00:00.000 to "
                  "2020-01-01 00:00:19.000:\n"
                  "    s1.sac: 5 samples\n"
                  "    s2.sac: 5 samples, no gap\n"
                  "    s3.sac: 5 samples, no gap\n"
                  "    s4.sac: 5 samples, no gap\n"
                  "Summary: 10 SAC files now, 5 after; 5 samples filled, 3 samples cut back.\n");
    EXPECT_EQ(p.totals.filesNow, 10);
    EXPECT_EQ(p.totals.filesAfter, 5);
}

// A file of another network, location code, sampling interval or offset b than the one
// before it of the same station and component says so, naming both values: blank and
// undefined codes by those words, codes that differ only in their padding whole.
TEST_F(PlanReportTest, FilesOfAnotherTraceSayWhichFieldKeepsThemApart) {
    const auto write = [&](const std::string& name, SegmentSpec spec, const std::string& network,
                           const std::string& location) {
        SacHeaderRecord header = segmentHeader(spec);
        setText(header, sac::knetwk, network);
        setText(header, sac::khole, location);
        writeSegment(dir / name, header, spec.samples);
    };
    const std::string undefined = "-12345";
    write("l00a.sac", rampSegment("LOC", 10, 0, 0), undefined, "00");
    write("l10a.sac", rampSegment("LOC", 10, 0, 1), undefined, "10");
    write("l00b.sac", rampSegment("LOC", 10, 0, 10), undefined, "00");
    write("l10b.sac", rampSegment("LOC", 10, 0, 11), undefined, "10");
    write("n1.sac", rampSegment("NET", 10, 0, 0), "XX", undefined);
    write("n2.sac", rampSegment("NET", 10, 0, 10), "YY", undefined);
    write("d1.sac", rampSegment("DLT", 100, 0, 0, 0, 0.01f), undefined, undefined);
    write("d2.sac", rampSegment("DLT", 50, 0, 1, 0, 0.02f), undefined, undefined);
    SegmentSpec trimmed = rampSegment("OFB", 10, 0, 0);
    write("b1.sac", trimmed, undefined, undefined);
    trimmed.b = 300;
    write("b2.sac", trimmed, undefined, undefined);
    SegmentSpec offset = rampSegment("MIX", 10, 0, 10);
    offset.b = 2.5f;
    write("m1.sac", rampSegment("MIX", 10, 0, 0), "XX", undefined);
    write("m2.sac", offset, "YY", undefined);
    write("k1.sac", rampSegment("BLK", 10, 0, 0), undefined, undefined);
    write("k2.sac", rampSegment("BLK", 10, 0, 10), undefined, "");
    write("p1.sac", rampSegment("PAD", 10, 0, 0), undefined, "00");
    write("p2.sac", rampSegment("PAD", 10, 0, 10), undefined, std::string("00\0\0\0\0\0\0", 8));
    h.form.TxtMaxGapSize.setText("60");

    const Preview p = preview(PlanFormat::Text, {dir.path()});
    EXPECT_TRUE(p.completed);
    EXPECT_EQ(
        p.text,
        dir.path() +
            ": 16 SAC files now, 14 after the merge\n"
            "  k1.sac stays as it is: 10 samples, 2020-01-01 00:00:00.000 to 2020-01-01 "
            "00:00:09.000\n"
            "  k2.sac stays as it is: 10 samples, 2020-01-01 00:00:10.000 to 2020-01-01 "
            "00:00:19.000\n"
            "    apart from k1.sac: another location code (blank, not undefined)\n"
            "  d1.sac stays as it is: 100 samples, 2020-01-01 00:00:00.000 to 2020-01-01 "
            "00:00:00.990\n"
            "  d2.sac stays as it is: 50 samples, 2020-01-01 00:00:01.000 to 2020-01-01 "
            "00:00:01.980\n"
            "    apart from d1.sac: another sampling interval (0.02 s, not 0.01 s)\n"
            "  l00a.sac will hold 20 samples, 2020-01-01 00:00:00.000 to 2020-01-01 00:00:19.000:\n"
            "    l00a.sac: 10 samples\n"
            "    l00b.sac: 10 samples, no gap\n"
            "  l10a.sac will hold 20 samples, 2020-01-01 00:00:01.000 to 2020-01-01 00:00:20.000:\n"
            "    l10a.sac: 10 samples\n"
            "    l10b.sac: 10 samples, no gap\n"
            "    apart from l00a.sac: another location code (10, not 00)\n"
            "  m1.sac stays as it is: 10 samples, 2020-01-01 00:00:00.000 to 2020-01-01 "
            "00:00:09.000\n"
            "  m2.sac stays as it is: 10 samples, 2020-01-01 00:00:10.000 to 2020-01-01 "
            "00:00:19.000\n"
            "    apart from m1.sac: another network code (YY, not XX), another offset b (2.5 s, "
            "not 0 s)\n"
            "  n1.sac stays as it is: 10 samples, 2020-01-01 00:00:00.000 to 2020-01-01 "
            "00:00:09.000\n"
            "  n2.sac stays as it is: 10 samples, 2020-01-01 00:00:10.000 to 2020-01-01 "
            "00:00:19.000\n"
            "    apart from n1.sac: another network code (YY, not XX)\n"
            "  b1.sac stays as it is: 10 samples, 2020-01-01 00:00:00.000 to 2020-01-01 "
            "00:00:09.000\n"
            "  b2.sac stays as it is: 10 samples, 2020-01-01 00:00:00.000 to 2020-01-01 "
            "00:00:09.000\n"
            "    apart from b1.sac: another offset b (300 s, not 0 s)\n"
            "  p1.sac stays as it is: 10 samples, 2020-01-01 00:00:00.000 to 2020-01-01 "
            "00:00:09.000\n"
            "  p2.sac stays as it is: 10 samples, 2020-01-01 00:00:10.000 to 2020-01-01 "
            "00:00:19.000\n"
            "    apart from p1.sac: another location code (\"00\\0\\0\\0\\0\\0\\0\", not \"00      "
            "\")\n"
            "Summary: 16 SAC files now, 14 after; 0 samples filled, 0 samples cut back.\n");
}

// With the mean level, a join of two untouched segments is filled with the level their
// headers give; a join onto a trace the plan itself makes gets its level only when it is
// carried out. The tab-separated form says so too, one line per join.
TEST_F(PlanReportTest, MeanLevelKnownFromHeadersOrOnlyWhenCarriedOut) {
    writeSegment(dir / "m1.sac", rampSegment("MEAN", 3, 1, 0));   // depmen 2
    writeSegment(dir / "m2.sac", rampSegment("MEAN", 3, 5, 5));   // depmen 6
    writeSegment(dir / "m3.sac", rampSegment("MEAN", 3, 9, 10));  // joins m1 + m2 in pass 2
    h.form.ChkFillVal.setValue(1);

    const Preview text = preview(PlanFormat::Text, {dir.path()});
    EXPECT_NE(text.text.find("    m2.sac: 3 samples, gap of 2 samples filled with the mean "
                             "level 4\n"
                             "    m3.sac: 3 samples, gap of 2 samples filled with the mean "
                             "level of the traces it joins\n"),
              std::string::npos)
        << text.text;

    const Preview tsv = preview(PlanFormat::Tsv, {dir.path()});
    const std::string output = field(dir.path()) + "\t" + field(dir / "m1.sac") +
                               "\t13\t2020-01-01T00:00:00.000\t2020-01-01T00:00:12.000\t" +
                               field(dir / "m1.sac");
    EXPECT_EQ(tsv.text, std::string(kPlanTsvHeading) + output + "\t" + field(dir / "m2.sac") +
                            "\t1\t2\t4\t3\t8\tjoin\n" + output + "\t" + field(dir / "m3.sac") +
                            "\t2\t2\tmean\t8\t13\tjoin\n" + field(dir.path()) +
                            std::string(12, '\t') + "ok\n");
}

// A tab-separated line keeps its columns whatever a path holds; an overlap has no fill.
// A folder without joins has its own line all the same, and the heading can be left out.
TEST_F(PlanReportTest, TabSeparatedLinesEscapeThePaths) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold neither tabs nor backslashes";
#endif
    writeSegment(dir / "one\tsegment.sac", rampSegment("TSV", 4, 0, 0));
    writeSegment(dir / "two\\segment.sac", rampSegment("TSV", 4, 0, 2));
    const Preview p = preview(PlanFormat::Tsv, {dir.path()});
    EXPECT_EQ(p.text, std::string(kPlanTsvHeading) + dir.path() + "\t" + dir.path() +
                          "/one\\tsegment.sac\t6\t" +
                          "2020-01-01T00:00:00.000\t2020-01-01T00:00:05.000\t" + dir.path() +
                          "/one\\tsegment.sac\t" + dir.path() +
                          "/two\\\\segment.sac\t1\t-2\t\t4\t6\tjoin\n" + dir.path() +
                          std::string(12, '\t') + "ok\n");
    ScratchFolder empty;
    const std::string emptyLine = empty.path() + std::string(12, '\t') + "ok\n";
    EXPECT_EQ(preview(PlanFormat::Tsv, {empty.path()}).text, kPlanTsvHeading + emptyLine);
    PlanReportOptions noHeading;
    noHeading.heading = false;
    EXPECT_EQ(preview(PlanFormat::Tsv, {empty.path()}, {}, noHeading).text, emptyLine);
}

// Where the run stops, the preview shows the joins carried out before the failure and says
// where and why; what the run never reaches is left out, and the summary counts up to there.
// A folder an earlier run left half committed is flagged, as the run completes that first.
TEST_F(PlanReportTest, FailureAndInterruptedMergeAreShown) {
    const std::string later = dir.mkdir("later");
    writeSegment(dir / "a1.sac", rampSegment("AOK", 4, 0, 0));
    writeSegment(dir / "a2.sac", rampSegment("AOK", 4, 0, 4));
    writeSegment(dir / "a3.sac", rampSegment("AOK", 4, 0, 1000));  // too far: stays
    writeSegment(dir / "z1.sac", rampSegment("ZERO", 4, 0, 0));
    writeSegment(dir / "z2.sac", rampSegment("ZERO", 0, 0, 10));  // no samples to join
    writeSegment(later + "/x.sac", rampSegment("LATER", 4, 0, 0));
    h.form.TxtMaxGapSize.setText("60");

    const Preview p = preview(PlanFormat::Text, {dir.path(), later},
                              [&](const std::string& folder) { return folder == dir.path(); });
    EXPECT_FALSE(p.completed);
    EXPECT_EQ(p.text, dir.path() +
                          ": 5 SAC files now; the run stops in it\n"
                          "  An earlier run was interrupted here: the run first completes its "
                          "merge, which this preview does not show.\n"
                          "  a1.sac will hold 8 samples, 2020-01-01 00:00:00.000 to "
                          "2020-01-01 00:00:07.000:\n"
                          "    a1.sac: 4 samples\n"
                          "    a2.sac: 4 samples, no gap\n"
                          "  The run stops here: cannot read the samples of " +
                          dir / "z2.sac" +
                          ": npts is 0, expected at least 1\n"
                          "Summary up to the failure: 5 SAC files now, 4 after; 0 samples "
                          "filled, 0 samples cut back.\n");
}

// The tab-separated form marks a folder the run would stop in, and one an earlier run left
// half committed, on the folder's own line; the joins before the failure are listed. Run
// folder by folder, as merge-run does, the folders after one that fails follow when asked
// to, and the summary counts the folders that would fail.
TEST_F(PlanReportTest, FoldersThatCannotBeForeseenAreMarked) {
    const std::string later = dir.mkdir("later");
    writeSegment(dir / "a1.sac", rampSegment("AOK", 4, 0, 0));
    writeSegment(dir / "a2.sac", rampSegment("AOK", 4, 0, 4));
    writeSegment(dir / "z1.sac", rampSegment("ZERO", 4, 0, 0));
    writeSegment(dir / "z2.sac", rampSegment("ZERO", 0, 0, 10));  // no samples to join
    writeSegment(later + "/x.sac", rampSegment("LATER", 4, 0, 0));
    h.form.TxtMaxGapSize.setText("60");
    const auto interrupted = [&](const std::string& folder) { return folder == dir.path(); };
    const std::string why =
        "cannot read the samples of " + dir / "z2.sac" + ": npts is 0, expected at least 1";

    const Preview tsv = preview(PlanFormat::Tsv, {dir.path(), later}, interrupted);
    EXPECT_FALSE(tsv.completed);
    EXPECT_EQ(tsv.text, std::string(kPlanTsvHeading) + field(dir.path()) + "\t" +
                            field(dir / "a1.sac") +
                            "\t8\t2020-01-01T00:00:00.000\t2020-01-01T00:00:07.000\t" +
                            field(dir / "a1.sac") + "\t" + field(dir / "a2.sac") +
                            "\t1\t0\t\t4\t8\tjoin\n" + field(dir.path()) + std::string(12, '\t') +
                            "interrupted; fails: " + field(why) + "\n");

    std::string text;
    PlanReport report(PlanFormat::Text, [&](const std::string& t) { text += t; });
    for (const std::string& folder : {dir.path(), later}) {
        h.form.List3.clear();
        h.form.List3.addItem(folder);
        MergeControls controls = h.form.controls();
        const bool completed = JundalZ(controls, h.services, {true, &report});
        report.endFolder(completed ? std::nullopt
                                   : std::optional<std::string>(h.form.Label1.caption()));
    }
    report.finish();
    EXPECT_NE(text.find("  The run stops here: " + why + "\n" + later +
                        ": 1 SAC files now, 1 after the merge\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nSummary: 5 SAC files now, 4 after; 0 samples filled, 0 samples cut "
                        "back; 1 folder would fail.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(report.totals().foldersFailing, 1);
}

// A folder's text goes out in one write while it fits the longest write that lands whole; a
// longer one goes out a line at a time, each line naming its folder, so that the lines of
// runs writing to one pipe can be told apart. Tab-separated lines name it anyway.
TEST_F(PlanReportTest, LongFolderTextGoesOutLineByLine) {
    for (int k = 0; k < 4; ++k)
        writeSegment(dir / ("s" + std::to_string(k) + ".sac"), rampSegment("LONG", 5, 0, 5 * k));
    writeSegment(dir / "lone.sac", rampSegment("LONE", 5, 0, 0));
    PlanReportOptions roomy;
    roomy.wholeWrite = 4096;
    const std::string whole = preview(PlanFormat::Text, {dir.path()}, {}, roomy).text;
    ASSERT_EQ(writes.size(), 2u);  // the folder, the summary
    const std::string block = writes[0];

    PlanReportOptions tight;
    tight.wholeWrite = block.size() - 1;
    preview(PlanFormat::Text, {dir.path()}, {}, tight);
    ASSERT_GT(writes.size(), 3u);
    std::string joined;
    const std::string prefix = dir.path() + ": ";
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const std::string& line = writes[k];
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        if (k + 1 == writes.size()) {  // the summary
            joined += line;
            continue;
        }
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        joined += k == 0 ? line : line.substr(prefix.size());
    }
    EXPECT_EQ(joined, whole);

    tight.wholeWrite = 100;
    const std::string tsv = preview(PlanFormat::Tsv, {dir.path()}, {}, tight).text;
    EXPECT_EQ(writes.size(), 5u);  // the heading, three joins, the folder
    for (const std::string& line : writes) EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

// Every file of a folder that is not taken for a SAC file is named with why, the ones a
// user may have meant to merge by default and all of them when asked.
TEST_F(PlanReportTest, FilesNotTakenAreNamedWithWhy) {
    writeSegment(dir / "good.sac", rampSegment("GOOD", 5, 0, 0));
    writeSegment(dir / "big.sac", rampSegment("BIG", 5, 0, 0));
    std::vector<unsigned char> bytes = fileBytes(dir / "big.sac");
    for (std::size_t k = 0; k + 4 <= bytes.size(); k += 4) {
        std::swap(bytes[k], bytes[k + 3]);
        std::swap(bytes[k + 1], bytes[k + 2]);
    }
    std::ofstream(pathFromUtf8(dir / "big.sac"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(pathFromUtf8(dir / "empty.sac"), std::ios::binary);
    std::ofstream(pathFromUtf8(dir / "garbage.sac"), std::ios::binary) << std::string(700, 'x');
    std::ofstream(pathFromUtf8(dir / "short.sac"), std::ios::binary) << std::string(100, 'x');
    std::ofstream(pathFromUtf8(dir / "notes.txt"), std::ios::binary) << "not a seismogram\n";
    writeSegment(dir / "locked.sac", rampSegment("LOCK", 5, 0, 0));
    h.fs.rule = [&](const Call& c) -> std::optional<Fault> {
        if (c.op == Op::Open && c.path == dir / "locked.sac")
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };
    struct Files final : RunObserver {
        std::vector<KnownFile> files;
        std::shared_ptr<const FolderNames> names;
        void planReady(const FolderPlan& plan) override {
            files = *plan.files;
            names = plan.names;
        }
    } seen;
    h.form.List3.addItem(dir.path());
    MergeControls controls = h.form.controls();
    ASSERT_TRUE(JundalZ(controls, h.services, {true, &seen}));
    const std::vector<NotTaken> notTaken =
        filesNotTaken(dir.path(), seen.files, h.clock.now().year);
    EXPECT_EQ(notTakenNote(dir.path(), notTaken, false),
              dir.path() +
                  ": 5 files not taken: big.sac (big-endian SAC), empty.sac (empty), "
                  "garbage.sac (no SAC header), locked.sac (cannot be read), short.sac (too "
                  "short for a SAC header)\n");
    EXPECT_NE(notTakenNote(dir.path(), notTaken, true)
                  .find(": 6 files not taken: big.sac (big-endian SAC), empty.sac (empty), "
                        "garbage.sac (no SAC header), locked.sac (cannot be read), notes.txt "
                        "(not SAC), short.sac"),
              std::string::npos);

    std::vector<NotTaken> many(7, NotTaken{"x.sac", "empty", true});
    many.push_back({"notes.txt", "not SAC", false});
    EXPECT_EQ(notTakenNote("/f", many, false),
              "/f: 7 files not taken: x.sac (empty), x.sac (empty), x.sac (empty), x.sac "
              "(empty), x.sac (empty), and 2 more (--verbose names them all)\n");
    EXPECT_EQ(notTakenNote("/f", {{"notes.txt", "not SAC", false}}, false), "");
}

// A segment that is a symbolic link is named as left as it is, and a segment kept apart from
// the one before it by their owners or readers says so.
TEST_F(PlanReportTest, LinksAndOwnersThatStayApartAreNamed) {
#ifdef _WIN32
    // Wine makes no symbolic link. A segment that more may read than the one before it has
    // another access list there.
    writeSegment(dir / "a.sac", rampSegment("PRV", 4, 0, 0));
    writeSegment(dir / "b.sac", rampSegment("PRV", 4, 0, 4));
    setOthersAccess(dir / "a.sac", 0);
    setOthersAccess(dir / "b.sac", 0044);
    const Preview p = preview(PlanFormat::Text, {dir.path()});
    EXPECT_TRUE(p.completed);
    EXPECT_EQ(p.text, dir.path() +
                          ": 2 SAC files now, 2 after the merge\n"
                          "  a.sac stays as it is: 4 samples, 2020-01-01 00:00:00.000 to "
                          "2020-01-01 00:00:03.000\n"
                          "  b.sac stays as it is: 4 samples, 2020-01-01 00:00:04.000 to "
                          "2020-01-01 00:00:07.000\n"
                          "    apart from a.sac: it has another access list than the file "
                          "before it, and a merge moves no data between owners\n"
                          "Summary: 2 SAC files now, 2 after; 0 samples filled, 0 samples cut "
                          "back.\n");
#else
    writeSegment(dir / "a.sac", rampSegment("PRV", 4, 0, 0));
    writeSegment(dir / "b.sac", rampSegment("PRV", 4, 0, 4));
    setPermissionsOf(dir / "b.sac", 0600);
    ScratchFolder elsewhere;
    writeSegment(elsewhere / "t.sac", rampSegment("PRV", 4, 0, 8));
    std::filesystem::create_symlink(elsewhere / "t.sac", dir / "c.sac");
    const Preview p = preview(PlanFormat::Text, {dir.path()});
    EXPECT_TRUE(p.completed);
    EXPECT_EQ(p.text, dir.path() +
                          ": 2 SAC files now, 2 after the merge\n"
                          "  a.sac stays as it is: 4 samples, 2020-01-01 00:00:00.000 to "
                          "2020-01-01 00:00:03.000\n"
                          "  b.sac stays as it is: 4 samples, 2020-01-01 00:00:04.000 to "
                          "2020-01-01 00:00:07.000\n"
                          "    apart from a.sac: the file before it may be read by users who "
                          "may not read it, and a merge moves no data between owners\n"
                          "  c.sac: a symbolic link: left as it is\n"
                          "Summary: 2 SAC files now, 2 after; 0 samples filled, 0 samples cut "
                          "back.\n");
#endif
}

// Names in the text are shown with their control characters escaped, so that no name sends
// the terminal a control sequence or forges a line of the plan.
TEST_F(PlanReportTest, TextShowsControlCharactersInNamesEscaped) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no control characters";
#else
    const std::string forged = "x\x1b[2J\n  y.sac will hold 1 samples.sac";
    writeSegment(dir / forged, rampSegment("ESC", 4, 0, 0));
    writeSegment(dir / "z.sac", rampSegment("ESC", 4, 0, 4));
    const Preview p = preview(PlanFormat::Text, {dir.path()});
    EXPECT_EQ(p.text.find('\x1b'), std::string::npos);
    EXPECT_NE(p.text.find("    x\\x1b[2J\\n  y.sac will hold 1 samples.sac: 4 samples\n"),
              std::string::npos)
        << p.text;
    EXPECT_EQ(std::count(p.text.begin(), p.text.end(), '\n'), 5) << p.text;
#endif
}

// Times, numbers and fields as the preview writes them.
TEST(PlanReportFormatTest, TimesNumbersAndFields) {
    struct TimeCase {
        std::int64_t ms;
        const char* text;
    } times[] = {
        {0, "1970-01-01 00:00:00.000"},
        {951782400000 + 86399999, "2000-02-29 23:59:59.999"},
        {-1, "1969-12-31 23:59:59.999"},
        {4102444800000, "2100-01-01 00:00:00.000"},
    };
    for (const TimeCase& c : times) EXPECT_EQ(formatMilliseconds(c.ms), c.text) << c.ms;
    EXPECT_EQ(formatMilliseconds(1500, 'T'), "1970-01-01T00:00:01.500");

    EXPECT_EQ(shortestText(0.1f), "0.1");
    EXPECT_EQ(shortestText(-1.0f), "-1");
    EXPECT_EQ(shortestText(1e-7f), "1e-07");
    EXPECT_EQ(shortestText(-0.0f), "-0");

    EXPECT_EQ(tsvField("plain name.sac"), "plain name.sac");
    EXPECT_EQ(tsvField("a\tb\nc\rd\\e"), "a\\tb\\nc\\rd\\\\e");
}

// The lines a real run ends its folders and itself with.
TEST(PlanReportFormatTest, ResultLines) {
    PlanReport::Totals counts;
    counts.filesNow = 14;
    counts.filesAfter = 4;
    counts.samplesFilled = 3000;
    counts.samplesCutBack = 1;
    EXPECT_EQ(mergedLine("/d", counts),
              "/d: merged: 14 SAC files before, 4 after; 3000 samples filled, 1 sample cut "
              "back.\n");
    EXPECT_EQ(failedLine("/d", "cannot list folder /d"), "/d: failed: cannot list folder /d\n");
    struct Case {
        int folders, merged, failed;
        const char* text;
    } cases[] = {
        {3, 3, 0, "Summary: 3 of 3 folders merged; "},
        {3, 2, 1, "Summary: 2 of 3 folders merged, 1 failed; "},
        {20, 3, 1, "Summary: 3 of 20 folders merged, 1 failed, 16 not reached; "},
        {1, 0, 0, "Summary: 0 of 1 folder merged, 1 not reached; "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runSummary(c.folders, c.merged, c.failed, counts),
                  c.text + std::string("14 SAC files before, 4 after; 3000 samples filled, 1 "
                                       "sample cut back.\n"));
}

}  // namespace
