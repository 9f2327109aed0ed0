#pragma once
// merge-run's standard output and error. Each text handed over is written whole, in one
// write where the system takes it so, so that lines of runs writing to the same pipe or
// file never tear. The progress line on standard error is taken off before anything else
// is written to the terminal it is on, and put back after. A write that fails is kept: the
// stream takes no more, and the run asks to stop at its next safe point. Texts may come
// from several threads.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "os/Terminal.h"
#include "tools/ProgressLine.h"

class DriverStreams {
  public:
    using Write = std::function<std::errc(StandardStream, const std::string&)>;
    // outputKind tells where standard output goes; output to a terminal or a pipe (which may
    // lead to the terminal, as through tee) takes the progress line off first.
    DriverStreams(Write write, StreamKind outputKind);

    void out(const std::string& text);
    void err(const std::string& text);

    // The progress line, drawn on standard error; every call to it goes through here.
    void showProgress(ProgressLine::Now now, ProgressLine::Width width, ProgressLine::Counts counts,
                      std::chrono::milliseconds quietStart = ProgressLine::kQuietStart);
    void withProgress(const std::function<void(ProgressLine&)>& call);

    // The first failed write: which stream and why; empty while every write went through.
    std::optional<std::string> failure() const;
    bool failed() const;

  private:
    void writeLocked(StandardStream stream, const std::string& text);

    Write write_;
    StreamKind outputKind_;
    mutable std::mutex mutex_;
    std::optional<ProgressLine> progress_;
    bool outputFailed_ = false, errorFailed_ = false;
    std::optional<std::string> failure_;
};

// Calls a function every period on a thread of its own until it is destroyed: what redraws
// the progress line while the run is busy reading or writing and tells nothing.
class Ticker {
  public:
    Ticker(std::chrono::milliseconds period, std::function<void()> tick);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool end_ = false;
    std::thread thread_;
};
