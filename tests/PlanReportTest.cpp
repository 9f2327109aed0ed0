// The preview of a dry run: for plans the merge run makes on generated folders, the text
// names each output trace with its segments in order, every gap filled and overlap cut
// back, the npts and time spans, the files that stay and how far apart, where a run stops,
// and the summary; the tab-separated form gives the same joins one to a line.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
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

    // A dry run over the folder and the given sub-folders, previewed in the given form.
    Preview preview(PlanFormat format, const std::vector<std::string>& folders,
                    std::function<bool(const std::string&)> interrupted = {}) {
        Preview result;
        PlanReport report(
            format, [&](const std::string& text) { result.text += text; }, interrupted);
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
                            "\t1\t2\t4\t3\t8\n" + output + "\t" + field(dir / "m3.sac") +
                            "\t2\t2\tmean\t8\t13\n");
}

// A tab-separated line keeps its columns whatever a path holds; an overlap has no fill.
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
                          "/two\\\\segment.sac\t1\t-2\t\t4\t6\n");
    // A folder without joins still gives the heading, so a script always finds it.
    ScratchFolder empty;
    EXPECT_EQ(preview(PlanFormat::Tsv, {empty.path()}).text, kPlanTsvHeading);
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
                          ": 5 SAC files now, 4 after the merge\n"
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

// A segment that is a symbolic link is named as left as it is, and a segment kept apart from
// the one before it by their owners or readers says so.
TEST_F(PlanReportTest, LinksAndOwnersThatStayApartAreNamed) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic link, and Windows files have no mode bits";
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

}  // namespace
