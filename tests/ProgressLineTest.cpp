// The progress line, on a fake clock and terminal: silent for the first second, then
// redrawn in place at most four times a second with the folder's turn and name, files and
// bytes done (moving with what the run reads), the time elapsed and left; shortened to the
// terminal's width, the folder's name first; taken away for other output and at the end.
// Then merge-run itself on a pseudo-terminal: the line drawn on a timer, never in the way of
// other output, never wider than the terminal, absent on a dumb terminal, and gone with a
// word on what happens next when the run is interrupted.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ScratchTree.h"
#include "TestSupport.h"
#include "tools/DriverStreams.h"
#include "tools/ProgressLine.h"

#ifndef _WIN32
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#endif

namespace {

using namespace std::chrono_literals;

struct ProgressLineTest : ::testing::Test {
    ProgressLine::TimePoint now{};
    int width = 120;
    Activity read;
    std::vector<std::string> written;
    ProgressLine line{[this] { return now; }, [this] { return width; },
                      [this](const std::string& text) { written.push_back(text); },
                      [this] { return read; }};

    static std::string drawn(const std::string& text) { return "\r" + text + "\033[K"; }
    // The line with room for all of it.
    std::string whole() const { return line.fitted(std::numeric_limits<int>::max()); }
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
        plan = {"/data", &files, {join}, {}};
    }
};

// A run that ends within a second shows nothing; later redraws come 250 ms apart at least,
// and only when the line reads differently.
TEST_F(ProgressLineTest, QuietForTheFirstSecondThenAtMostFourTimesASecond) {
    line.folderStarted(0, 2, "/data/a");
    now += 900ms;
    line.tick();
    EXPECT_TRUE(written.empty());

    now += 100ms;
    line.tick();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], drawn("folder 1 of 2 (/data/a): finding the SAC files, 0:01 elapsed"));

    now += 249ms;
    line.tick();
    line.folderDiscovered(4, 4000);
    EXPECT_EQ(written.size(), 1u);
    now += 1ms;
    line.tick();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1],
              drawn("folder 1 of 2 (/data/a): 0 of 4 files, 0 B of 4.0 kB, 0:01 elapsed"));
    now += 300ms;
    line.tick();
    EXPECT_EQ(written.size(), 2u) << "redrawn though nothing changed";
}

// Files no join touches are done once the plan is known, joined ones as their trace is
// committed, and between those events the counts move with what the run reads; they never
// pass the totals or go back. The time left assumes the folders take equal shares.
TEST_F(ProgressLineTest, CountsWhatIsDoneAndEstimatesTheRest) {
    FourFiles folder;
    line.folderStarted(1, 4, "/data/b");
    read = {3, 1896, 10};
    EXPECT_EQ(whole(),
              "folder 2 of 4 (/data/b): finding the SAC files, 3 of 10 read, 0:00 elapsed");
    line.folderDiscovered(4, 4000);
    line.planReady(folder.plan);
    now += 10s;
    // 1.5 of 4 folders in 10 s: 2.5 more take about 17 s.
    EXPECT_EQ(whole(),
              "folder 2 of 4 (/data/b): 2 of 4 files, 2.0 kB of 4.0 kB, 0:10 elapsed, "
              "about 0:17 left");
    read = {4, 2396, 10};  // a segment of the joined trace read, half of it
    EXPECT_EQ(whole(),
              "folder 2 of 4 (/data/b): 3 of 4 files, 2.5 kB of 4.0 kB, 0:10 elapsed, "
              "about 0:15 left");
    read = {9, 9000, 10};  // its read-back, say: no more than the folder holds
    EXPECT_EQ(whole(),
              "folder 2 of 4 (/data/b): 4 of 4 files, 4.0 kB of 4.0 kB, 0:10 elapsed, "
              "about 0:10 left");
    line.traceCommitted(2, 2000);
    now += 2s;
    EXPECT_EQ(whole(),
              "folder 2 of 4 (/data/b): 4 of 4 files, 4.0 kB of 4.0 kB, 0:12 elapsed, "
              "about 0:12 left");
    // Counts never pass the folder's totals, whatever a later part of a plan repeats.
    line.planReady(folder.plan);
    line.traceCommitted(2, 2000);
    EXPECT_EQ(whole(),
              "folder 2 of 4 (/data/b): 4 of 4 files, 4.0 kB of 4.0 kB, 0:12 elapsed, "
              "about 0:12 left");
    line.folderStarted(2, 4, "/data/c");
    line.folderDiscovered(0, 0);
    EXPECT_EQ(whole(),
              "folder 3 of 4 (/data/c): 0 of 0 files, 0 B of 0 B, 0:12 elapsed, "
              "about 0:04 left");
}

// The line stays one column short of the terminal's width, so that it never wraps: the
// folder's name is shortened from its start first, then it goes, then the time elapsed,
// the bytes, and last the long words; the time left stays as long as anything can. With no
// width known, 80 columns are assumed. Wide characters take two columns.
TEST_F(ProgressLineTest, LineFitsTheTerminal) {
    FourFiles folder;
    line.folderStarted(0, 3, "/archive/station-ALPHA/day-100");
    line.folderDiscovered(4, 4000);
    line.planReady(folder.plan);
    now += 10s;
    struct Case {
        int columns;
        const char* text;
    } cases[] = {
        {200,
         "folder 1 of 3 (/archive/station-ALPHA/day-100): 2 of 4 files, 2.0 kB of 4.0 kB, "
         "0:10 elapsed, about 0:50 left"},
        {100,
         "folder 1 of 3 (...tion-ALPHA/day-100): 2 of 4 files, 2.0 kB of 4.0 kB, 0:10 elapsed, "
         "about 0:50 left"},
        {90,
         "folder 1 of 3 (.../day-100): 2 of 4 files, 2.0 kB of 4.0 kB, 0:10 elapsed, "
         "about 0:50 left"},
        {89, "folder 1 of 3: 2 of 4 files, 2.0 kB of 4.0 kB, 0:10 elapsed, about 0:50 left"},
        {62, "folder 1 of 3: 2 of 4 files, 2.0 kB of 4.0 kB, about 0:50 left"},
        {61, "folder 1 of 3: 2 of 4 files, about 0:50 left"},
        {39, "1/3: 2/4 files, 0:50 left"},
        {12, "1/3: 2/4 fil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.fitted(c.columns), c.text) << c.columns;
        EXPECT_LE(displayColumns(line.fitted(c.columns)), c.columns);
    }
    for (int columns = 1; columns < 200; ++columns)
        EXPECT_LE(displayColumns(line.fitted(columns)), columns) << columns;

    width = 40;
    now += 1s;
    line.tick();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], drawn("1/3: 2/4 files, 0:55 left"));
    width = 0;
    now += 1s;
    line.folderStarted(0, 1, "/data");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], drawn("folder 1 of 1 (/data): finding the SAC files, 0:12 elapsed"));

    EXPECT_EQ(displayColumns("観測 2"), 6);
    EXPECT_EQ(displayColumns("Станция Ω"), 9);
    line.folderStarted(0, 1, "/データ/観測点/二〇二四年");
    EXPECT_EQ(line.fitted(73),
              "folder 1 of 1 (...観測点/二〇二四年): finding the SAC files, 0:12 elapsed");
}

// Other output takes the line away; restore() puts it back at once, or the next tick due
// does. At the end it goes for good. A line never drawn is never taken away or put back.
// After the terminal narrowed, the rows the old line now takes are all cleared.
TEST_F(ProgressLineTest, TakenAwayForOtherOutputAndAtTheEnd) {
    line.clear();
    line.restore();
    line.finish();
    EXPECT_TRUE(written.empty());

    ProgressLine other{[this] { return now; }, [this] { return width; },
                       [this](const std::string& text) { written.push_back(text); }};
    now += 2s;
    other.tick();
    EXPECT_TRUE(written.empty()) << "drawn before any folder's turn began";
    other.folderStarted(0, 1, "");
    now += 1s;
    other.clear();
    other.clear();
    other.restore();
    other.restore();
    other.clear();
    other.tick();  // too soon after the clear
    now += 250ms;
    other.tick();
    other.finish();
    now += 1s;
    other.tick();
    other.restore();
    const std::string two = drawn("folder 1 of 1: finding the SAC files, 0:02 elapsed");
    const std::string three = drawn("folder 1 of 1: finding the SAC files, 0:03 elapsed");
    EXPECT_EQ(written,
              (std::vector<std::string>{two, "\r\033[K", three, "\r\033[K", three, "\r\033[K"}));

    written.clear();
    ProgressLine narrowed{[this] { return now; }, [this] { return width; },
                          [this](const std::string& text) { written.push_back(text); }};
    narrowed.folderStarted(0, 1, "/a/rather/long/name/of/a/folder");
    now += 2s;
    narrowed.tick();
    ASSERT_EQ(written.size(), 1u);
    const int columns = displayColumns(written[0]) - 4;  // "\r" and "\033[K" take none
    EXPECT_EQ(columns, 82);
    width = 30;
    now += 1s;
    narrowed.tick();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], "\r\033[2A" + narrowed.fitted(29) + "\033[J");
}

// The ticker redraws the line while the run tells nothing, as often as what it counts moves.
TEST(ProgressTicker, RedrawsWithoutEvents) {
    std::mutex mutex;
    std::vector<std::string> drawn;
    DriverStreams streams(
        [&](StandardStream stream, const std::string& text) {
            const std::lock_guard<std::mutex> hold(mutex);
            if (stream == StandardStream::Error) drawn.push_back(text);
            return std::errc{};
        },
        StreamKind::File);
    std::atomic<std::int64_t> read{0};
    streams.showProgress(
        std::chrono::steady_clock::now, [] { return 100; },
        [&] {
            return Activity{++read, 0, 1'000'000};
        },
        0ms);
    streams.withProgress([](ProgressLine& line) { line.folderStarted(0, 1, "/data"); });
    const std::size_t atStart = drawn.size();
    {
        Ticker ticker(ProgressLine::kRedrawInterval / 2,
                      [&] { streams.withProgress([](ProgressLine& line) { line.tick(); }); });
        for (int wait = 0; wait < 100; ++wait) {
            {
                const std::lock_guard<std::mutex> hold(mutex);
                if (drawn.size() >= atStart + 3) break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    const std::lock_guard<std::mutex> hold(mutex);
    ASSERT_GE(drawn.size(), atStart + 3) << "the ticker did not redraw";
    for (std::size_t k = 1; k < drawn.size(); ++k) {
        EXPECT_NE(drawn[k], drawn[k - 1]);
        EXPECT_NE(drawn[k].find(" read"), std::string::npos) << drawn[k];
    }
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

#ifndef _WIN32

// What a terminal shows of what was written to it: rows of text, with the cursor moved by
// "\r", "\n", "\033[nA" and lines cleared by "\033[K" and "\033[J"; a row wraps at the width.
struct Screen {
    explicit Screen(int columns) : width(columns) {}
    int width;
    std::vector<std::string> rows{""};
    std::size_t row = 0, column = 0;

    void feed(const std::string& bytes) {
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            const char c = bytes[k];
            if (c == '\r') {
                column = 0;
            } else if (c == '\n') {
                if (++row == rows.size()) rows.emplace_back();
            } else if (c == '\033' && k + 1 < bytes.size() && bytes[k + 1] == '[') {
                std::size_t end = k + 2;
                while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
                    ++end;
                const int n = end > k + 2 ? std::stoi(bytes.substr(k + 2, end - k - 2)) : 1;
                const char code = end < bytes.size() ? bytes[end] : '?';
                if (code == 'K' || code == 'J')
                    rows[row].resize(std::min(rows[row].size(), column));
                if (code == 'J') rows.resize(row + 1);
                if (code == 'A') row -= std::min<std::size_t>(row, std::size_t(n));
                k = end;
            } else {
                if (column == std::size_t(width)) {
                    column = 0;
                    if (++row == rows.size()) rows.emplace_back();
                }
                if (rows[row].size() < column) rows[row].resize(column, ' ');
                if (rows[row].size() == column)
                    rows[row] += c;
                else
                    rows[row][column] = c;
                ++column;
            }
        }
    }
    // The rows that hold anything, as lines.
    std::vector<std::string> lines() const {
        std::vector<std::string> shown;
        for (const std::string& text : rows)
            if (!text.empty()) shown.push_back(text);
        return shown;
    }
};

struct TerminalRun {
    int status = -1;      // exit status, or 128 and the signal
    std::string written;  // all that reached the terminal
};

// Runs merge-run on a pseudo-terminal of the given width (standard output and error both
// on it), with TERM set; onOutput sees what has come so far and may signal the run.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, int columns, const char* term,
                          const std::function<void(const std::string&, pid_t)>& onOutput = {}) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 50;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) throw std::runtime_error("no pseudo-terminal");
    if (child == 0) {
        ::setenv("TERM", term, 1);
        std::vector<char*> argv;
        static std::string program = SACMERGE_MERGE_RUN;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the child has closed the terminal
        run.written.append(buffer, static_cast<std::size_t>(got));
        if (onOutput) onOutput(run.written, child);
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// What the terminal's draws of the progress line said, in order: each "\r", perhaps a move
// up, the text and "\033[K" or "\033[J".
std::vector<std::string> progressDraws(const std::string& written) {
    std::vector<std::string> draws;
    for (std::size_t at = written.find('\r'); at != std::string::npos;) {
        const std::size_t next = written.find('\r', at + 1);
        std::string piece =
            written.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        at = next;
        if (piece.rfind("\033[", 0) == 0 && piece.find('A') != std::string::npos &&
            piece.find('A') < 6)
            piece.erase(0, piece.find('A') + 1);
        const std::size_t end = piece.find("\033[");
        if (end == std::string::npos || end == 0 || piece.find('\n') < end) continue;
        if (piece.compare(end, 3, "\033[K") == 0 || piece.compare(end, 3, "\033[J") == 0)
            draws.push_back(piece.substr(0, end));
    }
    return draws;
}

// Several station folders of generated segments.
std::vector<std::string> writeStations(const ScratchFolder& dir, int count) {
    std::vector<std::string> stations;
    for (int k = 0; k < count; ++k) {
        stations.push_back(dir.mkdir("station-" + std::to_string(k)));
        writeScratchTree(stations.back());
    }
    return stations;
}

// With --progress the line shows from the start; it is taken away before each piece of
// the preview reaches the terminal and at the end, so that the terminal shows exactly what
// the run prints elsewhere; every draw fits one row of the terminal.
TEST(ProgressOnTerminal, NeverInTheWayAndNeverWider) {
    ScratchFolder dir;
    std::vector<std::string> arguments = {"--dry-run", "--progress"};
    for (const std::string& station : writeStations(dir, 6)) arguments.push_back(station);
    std::vector<std::string> command{SACMERGE_MERGE_RUN, "--dry-run"};
    command.insert(command.end(), arguments.begin() + 2, arguments.end());
    const ProcessOutcome elsewhere = runProcess(command);
    ASSERT_EQ(elsewhere.exitStatus, 0) << elsewhere.output;
    std::vector<std::string> expected;
    std::istringstream lines(elsewhere.output);
    for (std::string text; std::getline(lines, text);)
        if (!text.empty()) expected.push_back(text);

    for (const int columns : {250, 40}) {
        SCOPED_TRACE(columns);
        const TerminalRun run = runOnTerminal(arguments, columns, "xterm");
        EXPECT_EQ(run.status, 0) << run.written;
        const std::vector<std::string> draws = progressDraws(run.written);
        EXPECT_GE(draws.size(), 6u) << run.written;
        for (const std::string& draw : draws) EXPECT_LT(displayColumns(draw), columns) << draw;
        if (columns < 250) continue;
        Screen screen(columns);
        screen.feed(run.written);
        std::vector<std::string> shown = screen.lines();
        // The terminal also shows the settings the run goes with.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().rfind("merge-run ", 0), 0u) << shown.front();
        shown.erase(shown.begin());
        EXPECT_EQ(shown, expected);
    }
}

// A dumb terminal gets no control sequence at all, and no progress line.
TEST(ProgressOnTerminal, NoneForADumbTerminal) {
    ScratchFolder dir;
    writeScratchTree(dir.path());
    const TerminalRun run = runOnTerminal({"--dry-run", dir.path()}, 80, "dumb");
    EXPECT_EQ(run.status, 0) << run.written;
    EXPECT_EQ(run.written.find('\033'), std::string::npos) << run.written;
    EXPECT_NE(run.written.find("Summary: "), std::string::npos) << run.written;
}

// Ctrl-C takes the line away at once; the run stops where nothing is half done, says so
// and what the next run does, and exits with 130. The next run merges what is left.
TEST(ProgressOnTerminal, InterruptedRunSaysWhatComesNext) {
    ScratchFolder dir;
    const std::vector<std::string> stations = writeStations(dir, 30);
    const std::vector<std::string> unmerged = fileNames(stations.front());
    std::vector<std::string> arguments = {"--progress", "--fill", kScratchFill};
    arguments.insert(arguments.end(), stations.begin(), stations.end());
    bool sent = false;
    const TerminalRun run =
        runOnTerminal(arguments, 200, "xterm", [&](const std::string& written, pid_t child) {
            if (!sent && written.find("folder 1 of ") != std::string::npos) {
                ::kill(child, SIGINT);
                sent = true;
            }
        });
    ASSERT_TRUE(sent) << run.written;
    EXPECT_EQ(run.status, 130) << run.written;
    Screen screen(200);
    screen.feed(run.written);
    const std::vector<std::string> shown = screen.lines();
    ASSERT_GE(shown.size(), 2u);
    for (const std::string& text : shown)
        EXPECT_EQ(text.find("folder 1 of "), std::string::npos) << "left on the screen: " << text;
    // The notice comes at once; the folder under way may still end with its result line.
    const auto notice = std::find_if(shown.begin(), shown.end() - 1, [](const std::string& text) {
        return text.rfind("merge-run: interrupted: the run stops where nothing is half done", 0) ==
               0;
    });
    EXPECT_NE(notice, shown.end() - 1) << run.written;
    // In a folder, or between two.
    EXPECT_TRUE(shown.back().rfind("merge-run: interrupted in " + dir.path(), 0) == 0 ||
                shown.back().rfind("merge-run: interrupted before " + dir.path(), 0) == 0)
        << shown.back();
    EXPECT_NE(shown.back().find(": the traces merged so far are kept, and the next run merges "
                                "what is left"),
              std::string::npos)
        << shown.back();
    int untouched = 0;
    for (const std::string& station : stations) {
        EXPECT_EQ(checkScratchTree(station, false), std::vector<std::string>{}) << station;
        untouched += fileNames(station) == unmerged;
    }
    EXPECT_GT(untouched, 0) << "the run was not stopped before its end";

    std::vector<std::string> again{SACMERGE_MERGE_RUN, "--fill", kScratchFill};
    again.insert(again.end(), stations.begin(), stations.end());
    const ProcessOutcome next = runProcess(again);
    EXPECT_EQ(next.exitStatus, 0) << next.output;
    for (const std::string& station : stations) {
        EXPECT_EQ(checkScratchTree(station, false), std::vector<std::string>{}) << station;
        EXPECT_EQ(fileNames(station), fileNames(stations.back())) << station;
        EXPECT_NE(fileNames(station), unmerged) << station;
    }
}

#endif

}  // namespace
