#pragma once
// The progress line of a long merge run on a terminal: the folder's turn of all and its
// name, the files and bytes of the folder done, the time elapsed and an estimate of the
// time left, redrawn in place a few times a second and taken away when the run ends. A run
// that ends within a second shows nothing. The line never reaches the terminal's last
// column: the folder's name is shortened first, then the details go, the time left last.
// The clock, the terminal's width, the counts of what the run has read and the writer are
// passed in, so that the line can be tested without a terminal.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "merge/MergePlan.h"

// What the run has read so far, counted as it reads: the files it opened, the bytes it read
// from them, and the files of the last folder it listed.
struct Activity {
    std::int64_t files = 0;
    std::uint64_t bytes = 0;
    std::int64_t listedFiles = 0;
};

class ProgressLine final : public RunObserver {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;
    using Width = std::function<int()>;  // columns, 0 or less when unknown
    using Write = std::function<void(const std::string&)>;
    using Counts = std::function<Activity()>;

    static constexpr std::chrono::milliseconds kQuietStart{1000};
    static constexpr std::chrono::milliseconds kRedrawInterval{250};

    // quietStart: how long a run goes before the line first shows.
    ProgressLine(Now now, Width width, Write write, Counts counts = {},
                 std::chrono::milliseconds quietStart = kQuietStart);

    void folderStarted(int index, int count, const std::string& folder) override;
    void folderDiscovered(int files, std::uint64_t bytes) override;
    void planReady(const FolderPlan& plan) override;
    void traceCommitted(int segments, std::uint64_t bytesRead) override;

    // Redraws the line when it is due and reads differently; called on a timer and as the
    // run goes.
    void tick();
    // Takes the line off the terminal so that other output can be written there. restore()
    // puts it back at once; otherwise the next tick due puts it back.
    void clear();
    void restore();
    // Takes the line off for good.
    void finish();

    // The line as it reads now, cut to fit the given columns.
    std::string fitted(int columns) const;

  private:
    void draw(const std::string& line, int width);

    Now now_;
    Width width_;
    Write write_;
    Counts counts_;
    std::chrono::milliseconds quietStart_;
    TimePoint start_;
    std::optional<TimePoint> lastDraw_;
    std::string drawn_;   // the line on the terminal, as cut to its width
    int drawnWidth_ = 0;  // the terminal's width when it was drawn
    bool shown_ = false, cleared_ = false, finished_ = false;
    int folderIndex_ = 0, folderCount_ = 0;
    std::string folder_;
    bool discovered_ = false;
    std::int64_t filesTotal_ = 0, filesDone_ = 0;
    std::uint64_t bytesTotal_ = 0, bytesDone_ = 0;
    // What had been read when the counts above were last told; what was read since is the
    // work under way.
    Activity since_;
    mutable std::int64_t filesShown_ = 0;
    mutable std::uint64_t bytesShown_ = 0;
};

// "512 B", "1.5 kB", "2.0 MB", "1.2 GB" (units of 1000).
std::string formatBytes(std::uint64_t bytes);
// "0:05", "12:34", "1:02:03".
std::string formatDuration(std::chrono::seconds duration);
// The columns a UTF-8 text takes on a terminal: one per character, two for the wide
// characters of East Asian scripts.
int displayColumns(const std::string& text);
