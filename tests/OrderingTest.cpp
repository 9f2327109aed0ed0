// Segment ordering: List2 comes out with traces one after another and each trace's segments
// by start time, with every path given back whole.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "merge/Discovery.h"
#include "merge/MergeArithmetic.h"
#include "merge/NameOrder.h"
#include "merge/SegmentOrdering.h"
#include "os/Failure.h"
#include "testing/FaultyFileSystem.h"

namespace {

struct OrderingTest : ::testing::Test {
    MergeHarness h;
    ScratchFolder dir;
    MergeControls controls = h.form.controls();
    MergeRun run{controls, h.services, sharedSlots()};

    // Finds the folder's SAC files as a run does, then orders them.
    void discoverAndOrder() {
        run.currentFolder = dir.path();
        ASSERT_TRUE(Folder::open(h.fs, dir.path(), run.folder).ok());
        discoverSacFiles(run);
        orderSegments(run);
    }

    std::string write(const std::string& name, SegmentSpec spec) {
        std::string path = dir / name;
        writeSegment(path, spec);
        h.form.List2.addItem(path);
        return path;
    }
    std::vector<std::string> order() {
        discoverAndOrder();
        return itemsOf(h.form.List2);
    }
};

// Segments found late, early, middle come out early, middle, late; the sort keys are gone.
TEST_F(OrderingTest, SegmentsOfOneTraceFollowByStartTime) {
    auto late = write("a.sac", rampSegment("ST01", 10, 0, 7200));
    auto early = write("b.sac", rampSegment("ST01", 10, 0, 0));
    auto middle = write("c.sac", rampSegment("ST01", 10, 0, 3600));
    EXPECT_EQ(order(), (std::vector<std::string>{early, middle, late}));
    EXPECT_EQ(h.form.ListSort.count(), 0);
}

// Every segment of ST01 comes before every segment of ST02, whatever their start times.
TEST_F(OrderingTest, TracesFollowOneAnother) {
    auto b1 = write("1.sac", rampSegment("ST02", 10, 0, 0));
    auto a2 = write("2.sac", rampSegment("ST01", 10, 0, 9000));
    auto b2 = write("3.sac", rampSegment("ST02", 10, 0, 100));
    auto a1 = write("4.sac", rampSegment("ST01", 10, 0, 50));
    EXPECT_EQ(order(), (std::vector<std::string>{a1, a2, b1, b2}));
}

// Blanks and NUL characters are dropped from station and component: "AB\0..." with "BHZ  "
// and "A B" both key as ABBHZ, and segments that start in the same second follow in path order.
TEST_F(OrderingTest, KeyDropsBlanksAndNulsAndIgnoresMilliseconds) {
    SacHeaderRecord h1 = segmentHeader(rampSegment("AB", 4, 0));
    std::string nul = std::string("AB") + std::string(6, '\0');
    std::copy(nul.begin(), nul.end(), h1.texts.begin());
    EXPECT_EQ(stationComponentKey(h1), "ABBHZ");
    SacHeaderRecord h2 = segmentHeader(rampSegment("A B", 4, 0));
    EXPECT_EQ(stationComponentKey(h2), "ABBHZ");

    auto second = write("y.sac", rampSegment("ST", 4, 0, 10, 0));
    auto first = write("x.sac", rampSegment("ST", 4, 0, 10, 900));
    EXPECT_EQ(order(), (std::vector<std::string>{first, second}));
}

// Stations that differ only in letter case interleave by start time.
TEST_F(OrderingTest, LetterCaseIsIgnoredInTheKey) {
    auto upper1 = write("1.sac", rampSegment("ABC", 4, 0, 0));
    auto lower = write("2.sac", rampSegment("abc", 4, 0, 60));
    auto upper2 = write("3.sac", rampSegment("ABC", 4, 0, 120));
    EXPECT_EQ(order(), (std::vector<std::string>{upper1, lower, upper2}));
}

// A station name holding "!" does not cut the path that follows it in the key.
TEST_F(OrderingTest, ExclamationMarkInStationKeepsPathWhole) {
    auto odd = write("odd!name.sac", rampSegment("A!B", 4, 0, 0));
    auto plain = write("plain.sac", rampSegment("A!B", 4, 0, 60));
    EXPECT_EQ(order(), (std::vector<std::string>{odd, plain}));
}

// Many keys that agree in long stretches come out in the order of their whole texts: stations
// that differ in letter case or length or hold "!", segments of one second, and names that
// differ only in letter case.
TEST_F(OrderingTest, OrderIsThatOfTheWholeKeys) {
    const char* stations[] = {"AB", "ab", "ABC", "Ab!", "AB!"};
    const long long seconds[] = {0, 0, 60, 3600};
    const char* names[] = {"x", "X", "x!", "y"};
    std::vector<std::pair<std::string, std::string>> keyed;  // key, path
    int n = 0;
    for (const char* station : stations)
        for (long long second : seconds) {
            const std::string name = std::string(names[n % 4]) + std::to_string(n % 3) + ".sac";
            ++n;
            SegmentSpec spec = rampSegment(station, 4, 0, second);
            // A name taken already, in any case where names are not told apart by case, gets
            // a suffix, so that no file is written twice.
            std::string unique = name;
            while (pathExists(dir / unique)) unique += ".2";
            const std::string path = write(unique, spec);
            SacHeaderRecord header = segmentHeader(spec);
            keyed.emplace_back(stationComponentKey(header) +
                                   formatKeyTime(SegmentStartTime(header, path)) + "!" + path,
                               path);
        }
    // Segments of one station that start in the same second follow by name.
    for (int k = 0; k < 6; ++k) {
        SegmentSpec spec = rampSegment("SAME", 4, 0, 120);
        const std::string path =
            write(std::string(k % 2 ? "N" : "n") += std::to_string(k) + ".sac", spec);
        SacHeaderRecord header = segmentHeader(spec);
        keyed.emplace_back(stationComponentKey(header) +
                               formatKeyTime(SegmentStartTime(header, path)) + "!" + path,
                           path);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
    std::vector<std::string> expected;
    for (const auto& [key, path] : keyed) expected.push_back(path);
    EXPECT_EQ(order(), expected);
}

// A file that cannot be opened for reading and writing stops the ordering with a failure
// that names it; nothing is skipped.
TEST_F(OrderingTest, FileThatCannotBeOpenedForWritingFails) {
    write("a.sac", rampSegment("ST", 4, 0, 0));
    auto locked = write("b.sac", rampSegment("ST", 4, 0, 60));
    h.fs.rule = [&](const Call& c) -> std::optional<Fault> {
        if (c.op == Op::Open && c.path == locked && c.mode == OpenMode::ReadWrite)
            return Fault{std::errc::permission_denied};
        return std::nullopt;
    };
    try {
        discoverAndOrder();
        FAIL() << "expected a failure";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find(locked), std::string::npos) << f.what();
        EXPECT_NE(std::string(f.what()).find("Permission denied"), std::string::npos) << f.what();
    }
}

}  // namespace
