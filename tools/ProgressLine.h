#pragma once
// The progress line of a long merge run on a terminal: the folder's turn of all, the files
// and bytes of the folder done, the time elapsed and an estimate of the time left, redrawn
// in place at most a few times a second and taken away when the run ends. A run that ends
// within a second shows nothing. The clock, the terminal's width and the writer are passed
// in, so that the line can be tested without a terminal.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "merge/MergePlan.h"

class ProgressLine final : public RunObserver {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;
    using Width = std::function<int()>;  // columns, 0 or less when unknown
    using Write = std::function<void(const std::string&)>;

    static constexpr std::chrono::milliseconds kQuietStart{1000};
    static constexpr std::chrono::milliseconds kRedrawInterval{250};

    ProgressLine(Now now, Width width, Write write);

    void folderStarted(int index, int count, const std::string& folder) override;
    void folderDiscovered(int files, std::uint64_t bytes) override;
    void planReady(const FolderPlan& plan) override;
    void traceCommitted(int segments, std::uint64_t bytesRead) override;

    // Redraws the line when it is due; called often while the run works.
    void tick();
    // Takes the line off the terminal so that other output can be written there, and puts
    // it back as it was below that output.
    void clear();
    void restore();
    // Takes the line off for good.
    void finish();

    // The line as it reads now, before it is cut to the terminal's width.
    std::string text() const;

  private:
    Now now_;
    Width width_;
    Write write_;
    TimePoint start_;
    std::optional<TimePoint> lastDraw_;
    std::string drawn_;  // the line on the terminal, as cut to its width
    bool shown_ = false, cleared_ = false, finished_ = false;
    int folderIndex_ = 0, folderCount_ = 0;
    bool discovered_ = false;
    std::int64_t filesTotal_ = 0, filesDone_ = 0;
    std::uint64_t bytesTotal_ = 0, bytesDone_ = 0;
};

// "512 B", "1.5 kB", "2.0 MB", "1.2 GB" (units of 1000).
std::string formatBytes(std::uint64_t bytes);
// "0:05", "12:34", "1:02:03".
std::string formatDuration(std::chrono::seconds duration);
