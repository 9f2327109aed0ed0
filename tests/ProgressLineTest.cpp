// The progress line, on a fake clock and terminal: silent for the first second, then
// redrawn in place at most four times a second with the folder's turn, files and bytes done,
// the time elapsed and left; cut to the terminal's width, taken away for other output and
// at the end.

#include <gtest/gtest.h>

#include <vector>

#include "tools/ProgressLine.h"

namespace {

using namespace std::chrono_literals;

struct ProgressLineTest : ::testing::Test {
    ProgressLine::TimePoint now{};
    int width = 120;
    std::vector<std::string> written;
    ProgressLine line{[this] { return now; }, [this] { return width; },
                      [this](const std::string& text) { written.push_back(text); }};

    static std::string drawn(const std::string& text) { return "\r" + text + "\033[K"; }
};

// A folder of four SAC files and a notes file; files 0 and 1 join, 2 and 3 stay.
struct FourFiles {
    std::vector<KnownFile> files;
    FolderPlan plan;
    FourFiles() {
        for (int k = 0; k < 5; ++k) {
            KnownFile& file = files.emplace_back();
            file.sac = k < 4;
            file.header[sac::npts] = 92;  // 1000 bytes with its header
        }
        files[1].absorbed = true;
        files[0].joinedInPlan = true;
        PlannedJoin join;
        join.into = 0;
        join.absorbed = 1;
        plan = {"/data", &files, {join}};
    }
};

// A run that ends within a second shows nothing; later redraws come 250 ms apart at least.
TEST_F(ProgressLineTest, QuietForTheFirstSecondThenAtMostFourTimesASecond) {
    line.folderStarted(0, 2, "/data/a");
    now += 900ms;
    line.tick();
    EXPECT_TRUE(written.empty());

    now += 100ms;
    line.tick();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], drawn("folder 1 of 2: finding the SAC files, 0:01 elapsed"));

    now += 249ms;
    line.tick();
    line.folderDiscovered(4, 4000);
    EXPECT_EQ(written.size(), 1u);
    now += 1ms;
    line.tick();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], drawn("folder 1 of 2: 0 of 4 files, 0 B of 4.0 kB, 0:01 elapsed"));
}

// Files no join touches are done once the plan is known, joined ones as their trace is
// committed; the time left assumes the folders take equal shares.
TEST_F(ProgressLineTest, CountsWhatIsDoneAndEstimatesTheRest) {
    FourFiles folder;
    line.folderStarted(1, 4, "/data/b");
    line.folderDiscovered(4, 4000);
    line.planReady(folder.plan);
    now += 10s;
    line.tick();
    // 1.5 of 4 folders in 10 s: 2.5 more take about 17 s.
    EXPECT_EQ(line.text(),
              "folder 2 of 4: 2 of 4 files, 2.0 kB of 4.0 kB, 0:10 elapsed, "
              "about 0:17 left");
    line.traceCommitted(2, 2000);
    now += 2s;
    EXPECT_EQ(line.text(),
              "folder 2 of 4: 4 of 4 files, 4.0 kB of 4.0 kB, 0:12 elapsed, "
              "about 0:12 left");
    // Counts never pass the folder's totals, whatever a later part of a plan repeats.
    line.planReady(folder.plan);
    line.traceCommitted(2, 2000);
    EXPECT_EQ(line.text(),
              "folder 2 of 4: 4 of 4 files, 4.0 kB of 4.0 kB, 0:12 elapsed, "
              "about 0:12 left");
    line.folderStarted(2, 4, "/data/c");
    line.folderDiscovered(0, 0);
    EXPECT_EQ(line.text(),
              "folder 3 of 4: 0 of 0 files, 0 B of 0 B, 0:12 elapsed, "
              "about 0:04 left");
}

// A line longer than the terminal is cut one column short of its width, so that it never
// wraps; with no width known, 80 columns are assumed.
TEST_F(ProgressLineTest, LineFitsTheTerminal) {
    line.folderStarted(0, 1, "/data");
    width = 20;
    now += 1s;
    line.tick();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], drawn("folder 1 of 1: find"));
    width = 0;
    now += 1s;
    line.folderStarted(0, 1, "/data");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], drawn("folder 1 of 1: finding the SAC files, 0:02 elapsed"));
}

// Other output takes the line away and puts it back as it was below; at the end it goes for
// good. A line never drawn is never taken away or put back.
TEST_F(ProgressLineTest, TakenAwayForOtherOutputAndAtTheEnd) {
    line.clear();
    line.restore();
    line.finish();
    EXPECT_TRUE(written.empty());

    ProgressLine other{[this] { return now; }, [this] { return width; },
                       [this](const std::string& text) { written.push_back(text); }};
    now += 2s;
    other.tick();
    now += 1s;
    other.clear();
    other.clear();
    other.restore();
    other.restore();
    other.tick();
    other.finish();
    now += 1s;
    other.tick();
    other.restore();
    const std::string two = drawn("folder 1 of 1: finding the SAC files, 0:02 elapsed");
    const std::string three = drawn("folder 1 of 1: finding the SAC files, 0:03 elapsed");
    EXPECT_EQ(written, (std::vector<std::string>{two, "\r\033[K", two, three, "\r\033[K"}));
}

// Sizes in units of 1000 with one decimal, durations in minutes or hours and seconds.
TEST(ProgressLineFormatTest, BytesAndDurations) {
    struct {
        std::uint64_t bytes;
        const char* text;
    } bytes[] = {{0, "0 B"},
                 {999, "999 B"},
                 {1000, "1.0 kB"},
                 {1550, "1.6 kB"},
                 {999949, "999.9 kB"},
                 {999950, "1.0 MB"},
                 {4'200'000'000, "4.2 GB"},
                 {~std::uint64_t{0}, "18.4 EB"}};
    for (const auto& c : bytes) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;

    using std::chrono::seconds;
    EXPECT_EQ(formatDuration(seconds(0)), "0:00");
    EXPECT_EQ(formatDuration(seconds(59)), "0:59");
    EXPECT_EQ(formatDuration(seconds(754)), "12:34");
    EXPECT_EQ(formatDuration(seconds(3723)), "1:02:03");
    EXPECT_EQ(formatDuration(seconds(-5)), "0:00");
}

}  // namespace
